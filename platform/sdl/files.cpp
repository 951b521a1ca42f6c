// The DOS file calls: the POSIX files shared by every platform on this
// system. Opening the video notes its name for the window's title.
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe::platform {

FileHandle fileOpen(const char* path, FileAccess access, uint16_t* error) {
    const FileHandle handle = posix::posixFileOpen(path, access, error);
    if (handle != 0 && path != nullptr) sdl::noteOpenedFile(path);
    return handle;
}

const char* fileErrorText() { return posix::posixFileErrorText(); }

bool fileIdentity(FileHandle handle, FileIdentity* identity) { return posix::posixFileIdentity(handle, identity); }

bool fileClose(FileHandle handle) { return posix::posixFileClose(handle); }

bool fileSeek(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* newPosition) {
    return posix::posixFileSeek(handle, offset, origin, newPosition);
}

bool fileRead(FileHandle handle, void* dest, uint16_t count, uint16_t* done) {
    return posix::posixFileRead(handle, dest, count, done);
}

bool fileWrite(FileHandle handle, const void* source, uint16_t count, uint16_t* done) {
    return posix::posixFileWrite(handle, source, count, done);
}

}  // namespace zoe::platform

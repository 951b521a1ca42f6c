// The DOS file calls served straight by the POSIX files, for a platform that
// adds nothing of its own to them (the web platform, over the page's
// in-memory file system). Built into zoetron_plain, which only such a
// platform links.
#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace zoe::platform {

FileHandle fileOpen(const char* path, FileAccess access, uint16_t* error) {
    return posix::posixFileOpen(path, access, error);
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

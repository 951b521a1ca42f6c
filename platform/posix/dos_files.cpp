// The DOS file calls but the open, served straight by the POSIX files, for
// every platform over them (the window and the page). Built into
// zoetron_dos_files; the open is the platform's own (the window notes the
// name it opened for its title), or the plain one in dos_open.cpp.
#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace zoe::platform {

const char* fileErrorText() { return posix::posixFileErrorText(); }

bool fileIdentity(FileHandle handle, FileIdentity* identity) {
    return posix::posixFileIdentity(handle, identity);
}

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

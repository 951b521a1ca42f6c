// The DOS open and the lock: the POSIX files shared by every platform on
// this system (the other file calls are zoetron_dos_files'). Opening the
// video notes its name for the window's title.
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe::platform {

FileHandle fileOpen(const char* path, FileAccess access, uint16_t* error) {
    const FileHandle handle = posix::posixFileOpen(path, access, error);
    if (handle != 0 && path != nullptr) sdl::noteOpenedFile(path);
    return handle;
}

bool fileLock(FileHandle handle) { return posix::posixFileLock(handle); }

}  // namespace zoe::platform

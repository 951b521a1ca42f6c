// The DOS open served straight by the POSIX files, for a platform that adds
// nothing of its own to it (the web platform, over the page's in-memory file
// system). Built into zoetron_plain, which only such a platform links.
#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace zoe::platform {

FileHandle fileOpen(const char* path, FileAccess access, uint16_t* error) {
    return posix::posixFileOpen(path, access, error);
}

}  // namespace zoe::platform

// The file lock of the page's player. Its files live in the page's in-memory
// file system, which only this player uses: no other holder can have a lock.
#include "platform/platform.h"

namespace zoe::platform {

bool fileLock(FileHandle) { return true; }

}  // namespace zoe::platform

// The DOS file calls over POSIX files, shared by every platform on this
// system. Each platform's fileOpen, fileClose, fileSeek, fileRead and
// fileWrite serve its own files (if any) and pass the rest to these.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zoe::posix {

// Handles given out by these calls lie in this range; a platform that keeps
// files of its own gives them handles outside it.
constexpr platform::FileHandle kFirstHandle = 5;  // 0-4 are DOS's own devices
constexpr platform::FileHandle kLastHandle = 0x3FFF;

// Opens an existing regular file: the exact name first, then, when no such
// file exists, the first name (in byte order) in the same folder whose last
// component matches case-insensitively. Errors as platform::fileOpen gives
// them: kErrorFileNotFound, kErrorAccessDenied (exists but cannot be opened
// with that access, or is not a regular file), kErrorTooManyFiles. The open
// never waits: a FIFO or device is refused at once.
platform::FileHandle posixFileOpen(const char* path, platform::FileAccess access, uint16_t* error);
bool posixFileClose(platform::FileHandle handle);
bool posixFileSeek(platform::FileHandle handle, int32_t offset, platform::SeekOrigin origin,
                   uint32_t* newPosition);
bool posixFileRead(platform::FileHandle handle, void* dest, uint16_t count, uint16_t* done);
bool posixFileWrite(platform::FileHandle handle, const void* source, uint16_t count,
                    uint16_t* done);
// The system's reason for the last of these calls that failed, as
// platform::fileErrorText gives it.
const char* posixFileErrorText();
// The device and inode numbers of the open file, as platform::fileIdentity
// gives them.
bool posixFileIdentity(platform::FileHandle handle, platform::FileIdentity* identity);
// An advisory write lock on the whole open file (an open file description's
// own lock where the system has them, else a process's), as
// platform::fileLock takes it.
bool posixFileLock(platform::FileHandle handle);

// True when the process runs with the rights of the superuser, for whom file
// permission bits do not stop an open.
bool runningAsRoot();

}  // namespace zoe::posix

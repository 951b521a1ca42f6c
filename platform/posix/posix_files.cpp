// DOS file calls over POSIX descriptors, with the case-insensitive lookup of
// names copied from DOS media.
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zoe::posix {
namespace {

using platform::FileAccess;
using platform::FileHandle;
using platform::SeekOrigin;

// Descriptor of each handle, -1 when the handle is free.
std::vector<int> descriptors;

int descriptorOf(FileHandle handle) {
    if (handle < kFirstHandle || handle > kLastHandle) return -1;
    const size_t slot = handle - kFirstHandle;
    return slot < descriptors.size() ? descriptors[slot] : -1;
}

// A failure that errno does not name: the file exists but is neither a
// regular file nor a folder (a device, a FIFO, a socket).
constexpr int kNotRegular = -1;
// Nor this: another holder has a lock on the file.
constexpr int kLockHeld = -2;

// The system's words for the last failure: a text of its own for the common
// reasons, strerror's otherwise (with a lower-case first letter).
const char* errorText = "";
char errorBuffer[128];

void noteFailure(int err) {
    switch (err) {
        case 0: errorText = ""; return;
        case kNotRegular: errorText = "not a regular file"; return;
        case ENOENT: errorText = "no such file"; return;
        case kLockHeld: errorText = "another program holds a lock on it"; return;
        default: break;
    }
    std::snprintf(errorBuffer, sizeof errorBuffer, "%s", std::strerror(err));
    if (errorBuffer[0] >= 'A' && errorBuffer[0] <= 'Z')
        errorBuffer[0] = static_cast<char>(errorBuffer[0] - 'A' + 'a');
    errorText = errorBuffer;
}

uint16_t dosErrorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return platform::kErrorFileNotFound;
        case EMFILE:
        case ENFILE: return platform::kErrorTooManyFiles;
        default: return platform::kErrorAccessDenied;
    }
}

// Opens `path` as a regular file; the descriptor, or -1 with the reason
// (errno, or kNotRegular) through `failure`. The open does not wait: a FIFO
// or a device that would block is opened without blocking, found not to be
// a regular file and closed again.
int openRegular(const std::string& path, FileAccess access, int* failure) {
    const int flags =
        (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *failure = errno;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *failure = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        // DOS answers "access denied" for a directory or a device.
        *failure = S_ISDIR(info.st_mode) ? EISDIR : kNotRegular;
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        *failure = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The name in the folder of `path` whose last component equals it but for
// case; empty when there is none. Among several, the first in byte order, so
// that the choice does not depend on the order of the folder's entries.
std::string caseInsensitiveMatch(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) return {};
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, leaf.c_str()) != 0) continue;
        if (best.empty() || std::string(entry->d_name) < best) best = entry->d_name;
    }
    ::closedir(dir);
    if (best.empty()) return {};
    return slash == std::string::npos ? best : folder + best;
}

}  // namespace

FileHandle posixFileOpen(const char* path, FileAccess access, uint16_t* error) {
    noteFailure(0);
    auto fail = [error](int err) -> FileHandle {
        noteFailure(err);
        if (error != nullptr) *error = dosErrorOf(err);
        return 0;
    };
    if (path == nullptr || path[0] == '\0') return fail(ENOENT);

    size_t slot = 0;
    while (slot < descriptors.size() && descriptors[slot] >= 0) ++slot;
    if (slot > static_cast<size_t>(kLastHandle - kFirstHandle)) return fail(EMFILE);

    std::string name = path;
    int failure = 0;
    int fd = openRegular(name, access, &failure);
    if (fd < 0 && failure == ENOENT) {
        const std::string other = caseInsensitiveMatch(name);
        if (other.empty()) return fail(ENOENT);
        fd = openRegular(other, access, &failure);
    }
    if (fd < 0) return fail(failure);

    if (slot == descriptors.size()) descriptors.push_back(-1);
    descriptors[slot] = fd;
    return static_cast<FileHandle>(kFirstHandle + slot);
}

bool posixFileClose(FileHandle handle) {
    noteFailure(0);
    const int fd = descriptorOf(handle);
    if (fd < 0) {
        noteFailure(EBADF);
        return false;
    }
    descriptors[handle - kFirstHandle] = -1;
    if (::close(fd) == 0) return true;
    noteFailure(errno);
    return false;
}

bool posixFileSeek(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* newPosition) {
    noteFailure(0);
    const int fd = descriptorOf(handle);
    if (fd < 0) {
        noteFailure(EBADF);
        return false;
    }
    const int whence = origin == SeekOrigin::Start     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    // DOS keeps a 32-bit position.
    if (at < 0 || at > static_cast<off_t>(UINT32_MAX)) {
        noteFailure(at < 0 ? errno : EOVERFLOW);
        return false;
    }
    if (newPosition != nullptr) *newPosition = static_cast<uint32_t>(at);
    return true;
}

bool posixFileRead(FileHandle handle, void* dest, uint16_t count, uint16_t* done) {
    noteFailure(0);
    const int fd = descriptorOf(handle);
    if (done != nullptr) *done = 0;
    if (fd < 0) {
        noteFailure(EBADF);
        return false;
    }
    auto* out = static_cast<uint8_t*>(dest);
    uint16_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd, out + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            noteFailure(errno);
            if (done != nullptr) *done = total;
            return false;
        }
        if (got == 0) break;  // end of file: a short read
        total = static_cast<uint16_t>(total + got);
    }
    if (done != nullptr) *done = total;
    return true;
}

bool posixFileWrite(FileHandle handle, const void* source, uint16_t count, uint16_t* done) {
    noteFailure(0);
    const int fd = descriptorOf(handle);
    if (done != nullptr) *done = 0;
    if (fd < 0) {
        noteFailure(EBADF);
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    uint16_t total = 0;
    while (total < count) {
        const ssize_t put = ::write(fd, in + total, count - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            noteFailure(put < 0 ? errno : ENOSPC);
            if (done != nullptr) *done = total;
            return false;
        }
        total = static_cast<uint16_t>(total + put);
    }
    if (done != nullptr) *done = total;
    return true;
}

const char* posixFileErrorText() { return errorText; }

bool posixFileIdentity(FileHandle handle, platform::FileIdentity* identity) {
    noteFailure(0);
    const int fd = descriptorOf(handle);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        noteFailure(fd < 0 ? EBADF : errno);
        return false;
    }
    identity->volume = static_cast<uint64_t>(info.st_dev);
    identity->file = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool posixFileLock(FileHandle handle) {
    noteFailure(0);
    const int fd = descriptorOf(handle);
    if (fd < 0) {
        noteFailure(EBADF);
        return false;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;  // to the end, however far it grows
#ifdef F_OFD_SETLK
    // Held by this open of the file: another open of it, in this process or
    // another, is refused, and closing some other descriptor releases nothing.
    int done = ::fcntl(fd, F_OFD_SETLK, &whole);
    if (done != 0 && errno == EINVAL) done = ::fcntl(fd, F_SETLK, &whole);
#else
    const int done = ::fcntl(fd, F_SETLK, &whole);
#endif
    if (done == 0) return true;
    noteFailure(errno == EAGAIN || errno == EACCES ? kLockHeld : errno);
    return false;
}

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace zoe::posix

/*
 * Helps tools create a new file next to a given path, tell what a path names, and read an input
 * that may be a pipe. copyStream opens its source through openStream and passes it on in blocks of
 * up to 64 KiB to a file the caller keeps open, with the outcome in the returned StreamCopy.
 */
#include "platform/posix/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

namespace zoe::posix {

std::FILE* createFileBeside(const std::string& path, const char* mark, std::string& name) {
    std::random_device random;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        name = path + mark + std::to_string(random() % 100000000);
        errno = 0;
        file = std::fopen(name.c_str(), "wbx");
        // Mode x refuses a name that exists, so nothing is overwritten; only that clash earns
        // another random number, up to 16 tries.
        if (file == nullptr && errno != EEXIST) break;
    }
    if (file == nullptr) name.clear();
    return file;
}

FileKind fileKind(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return FileKind::Missing;
    if (S_ISREG(info.st_mode)) return FileKind::Regular;
    if (S_ISDIR(info.st_mode)) return FileKind::Folder;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FileKind::Device;
    return FileKind::Stream;
}

std::FILE* openStream(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; the flag is cleared afterwards
    // so that reads wait for data.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        // close may change errno, which copyStream reads after a null return.
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return file;
}

StreamCopy copyStream(const std::string& path, std::FILE* to, uint64_t limit) {
    StreamCopy copy;
    std::FILE* from = openStream(path);
    if (from == nullptr) {
        copy.error = errno != 0 ? errno : EIO;
        return copy;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        errno = 0;
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
        if (got == 0) {
            // A FIFO whose writer has not opened its end yet answers EAGAIN:
            // no data, the end of the input.
            if (std::ferror(from) && errno != EAGAIN) copy.error = errno != 0 ? errno : EIO;
            break;
        }
        // Subtracting avoids overflow in a sum. With a limit of 100000 and 65536 bytes copied,
        // 34464 remain, so another full block is refused whole.
        if (got > limit - copy.bytes) {
            copy.tooLong = true;
            break;
        }
        errno = 0;
        if (std::fwrite(buffer.data(), 1, got, to) != got) {
            copy.error = errno != 0 ? errno : EIO;
            break;
        }
        copy.bytes += got;
    }
    std::fclose(from);
    return copy;
}

}  // namespace zoe::posix

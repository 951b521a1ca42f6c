/*
 * Turns a named input into a path that the picture and sound readers can open, and tells picture
 * types apart by content. A regular file is read in place; a pipe is drained into a scratch file,
 * and the handle held in the InputFile keeps its /dev/fd path usable. The type checks and readers
 * therefore run between a successful takeInput and releaseInput. Messages must go through
 * namedAsGiven before the release too, since it needs the path and handle still set.
 */
#include "intake.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output.h"
#include "platform/posix/tool_files.h"

namespace zoe::zoemak {

bool takeInput(InputFile& input, const std::string& name, uint64_t limit, const std::string& what,
               std::string& error) {
    releaseInput(input);
    input.name = name;
    input.path = name;
    switch (zoe::posix::fileKind(name)) {
        case zoe::posix::FileKind::Regular: {
            std::error_code failure;
            // A size that cannot be read is no refusal here: the reader that opens the file meets
            // the error itself.
            if (std::filesystem::file_size(name, failure) != 0 || failure) return true;
            error = "'" + name + "' is empty";
            return false;
        }
        case zoe::posix::FileKind::Missing: {
            // The open is tried for the reason it leaves in errno.
            errno = 0;
            std::FILE* file = std::fopen(name.c_str(), "rb");
            if (file != nullptr) {  // seen in the meantime: read it as it comes
                std::fclose(file);
                return true;
            }
            error = "cannot read '" + name + "': " + systemReason(errno);
            return false;
        }
        case zoe::posix::FileKind::Folder: error = "'" + name + "' is a folder"; return false;
        case zoe::posix::FileKind::Device:
            error = "'" + name + "' is a device, not " + what;
            return false;
        case zoe::posix::FileKind::Stream: break;
    }
    input.copy = openScratch("'" + name + "'", error);
    if (input.copy == nullptr) return false;
    const zoe::posix::StreamCopy copied = zoe::posix::copyStream(name, input.copy, limit);
    if (copied.tooLong) {
        error = "'" + name + "' gives more than " + std::to_string(limit >> 20) +
                " MiB through the pipe, more than zoemak takes for " + what;
    } else if (copied.error != 0) {
        error = "cannot read '" + name + "': " + systemReason(copied.error);
    } else if (copied.bytes == 0) {
        error = "'" + name + "' is empty (nothing was writing to it when zoemak read it)";
    } else if (std::fflush(input.copy) != 0) {
        error = "cannot keep '" + name + "' in a scratch file: " + systemReason(errno);
    } else {
        // The copy is read by name, as a file of its own, from its start.
        input.path = "/dev/fd/" + std::to_string(fileno(input.copy));
        return true;
    }
    // Each failed copy ends here, so the caller gets an emptied InputFile and the message already
    // built.
    releaseInput(input);
    return false;
}

void releaseInput(InputFile& input) {
    if (input.copy != nullptr) std::fclose(input.copy);
    // The reset clears the closed handle, so a second release does nothing.
    input = InputFile{};
}

PictureType pictureType(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return PictureType::Other;
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A failed read also counts as empty.
    if (got == 0) return PictureType::Empty;
    if (got == 8 && std::memcmp(head, kPng, 8) == 0) return PictureType::Png;
    if (got >= 4 && std::memcmp(head, "GIF8", 4) == 0) return PictureType::Gif;
    return PictureType::Other;
}

bool isAnimatedPng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool animated = false;
    // The chunks after the signature, up to the first picture data: an
    // animated PNG has its animation control there.
    if (std::fseek(file, 8, SEEK_SET) == 0) {
        unsigned char head[8];
        // Each chunk starts with a 4-byte length and a 4-byte type; at most 64 are looked at.
        for (int chunk = 0; chunk < 64 && std::fread(head, 1, 8, file) == 8; ++chunk) {
            if (std::memcmp(head + 4, "acTL", 4) == 0) animated = true;
            if (animated || std::memcmp(head + 4, "IDAT", 4) == 0) break;
            // Big-endian: bytes 0, 0, 0, 13 give 13, and the seek of 17 passes the data and its
            // 4-byte CRC.
            const long length =
                static_cast<long>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
            if (length < 0 || std::fseek(file, length + 4, SEEK_CUR) != 0) break;
        }
    }
    std::fclose(file);
    return animated;
}

std::string namedAsGiven(std::string message, const InputFile& input) {
    if (input.copy == nullptr || input.path.empty()) return message;
    // The search resumes after the inserted name, so a name that itself contains the path cannot
    // loop forever.
    for (size_t at = message.find(input.path); at != std::string::npos;
         at = message.find(input.path, at + input.name.size()))
        message.replace(at, input.path.size(), input.name);
    return message;
}

}  // namespace zoe::zoemak

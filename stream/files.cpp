// File services over the DOS file calls: open with size, close, seek, reads
// and writes in pieces of at most 32768 bytes, and whole-file loading.
#include "stream/files.h"

#include <algorithm>

namespace zoe {
namespace {

// Opens `path` with `access`, takes its size by seeking to the end and seeks
// back to the start. A file whose size cannot be taken is closed again.
FileHandle openWithSize(const char* path, platform::FileAccess access, uint32_t* size,
                        uint16_t* error) {
    const FileHandle handle = platform::fileOpen(path, access, error);
    if (handle == 0) return 0;
    uint32_t end = 0;
    uint32_t start = 0;
    if (!platform::fileSeek(handle, 0, platform::SeekOrigin::End, &end) ||
        !platform::fileSeek(handle, 0, platform::SeekOrigin::Start, &start)) {
        // The end of an open regular file is out of reach only past the
        // 32-bit position.
        platform::fileClose(handle);
        if (error != nullptr) *error = kErrorFileTooLarge;
        return 0;
    }
    if (size != nullptr) *size = end;
    return handle;
}

}  // namespace

FileHandle openFile(const char* path, uint32_t* size, uint16_t* error) {
    return openWithSize(path, platform::FileAccess::ReadWrite, size, error);
}

FileHandle openFileReadOnly(const char* path, uint32_t* size, uint16_t* error) {
    return openWithSize(path, platform::FileAccess::ReadOnly, size, error);
}

bool closeFile(FileHandle handle) { return platform::fileClose(handle); }

static_assert(kMostFileBytes == 4294967295u, "the reason of kErrorFileTooLarge names the limit");

const char* fileErrorReason(uint16_t dosError) {
    if (dosError == kErrorFileTooLarge)
        return "the file is 4 GiB or larger; the player reads files of at most 4294967295 bytes";
    const char* text = platform::fileErrorText();
    if (text != nullptr && text[0] != '\0') return text;
    switch (dosError) {
        case platform::kErrorFileNotFound: return "no such file";
        case platform::kErrorTooManyFiles: return "too many open files";
        case platform::kErrorAccessDenied: return "access denied";
        case platform::kErrorInvalidHandle: return "invalid handle";
        case platform::kErrorNotEnoughMemory: return "too little memory";
        default: return "the system gives no reason";
    }
}

uint32_t seekFile(FileHandle handle, uint32_t offset) {
    uint32_t at = 0;
    if (!platform::fileSeek(handle, static_cast<int32_t>(offset), platform::SeekOrigin::Start,
                            &at)) {
        return 0;
    }
    return at;
}

bool readFile(FileHandle handle, void* dest, uint32_t count) {
    auto* out = static_cast<uint8_t*>(dest);
    while (count > 0) {
        const auto piece = static_cast<uint16_t>(std::min(count, kFilePiece));
        uint16_t done = 0;
        if (!platform::fileRead(handle, out, piece, &done) || done != piece) return false;
        out += piece;
        count -= piece;
    }
    return true;
}

bool writeFile(FileHandle handle, const void* source, uint32_t count) {
    const auto* in = static_cast<const uint8_t*>(source);
    while (count > 0) {
        const auto piece = static_cast<uint16_t>(std::min(count, kFilePiece));
        uint16_t done = 0;
        if (!platform::fileWrite(handle, in, piece, &done) || done != piece) return false;
        in += piece;
        count -= piece;
    }
    return true;
}

uint8_t* loadFile(const char* path, uint32_t* size) {
    uint32_t fileSize = 0;
    const FileHandle handle =
        openWithSize(path, platform::FileAccess::ReadOnly, &fileSize, nullptr);
    if (handle == 0) return nullptr;
    if (size != nullptr) *size = fileSize;
    auto* block = static_cast<uint8_t*>(platform::allocateBlock(fileSize));
    if (block == nullptr) {
        platform::fileClose(handle);
        return nullptr;
    }
    // Pieces of 32768 until one comes back short. A piece never asks for more
    // than the block has left, so a file that grew since its size was taken
    // cannot run past the block.
    uint32_t filled = 0;
    while (filled < fileSize) {
        const auto piece = static_cast<uint16_t>(std::min(fileSize - filled, kFilePiece));
        uint16_t done = 0;
        if (!platform::fileRead(handle, block + filled, piece, &done)) break;
        filled += done;
        if (done < kFilePiece) break;
    }
    platform::fileClose(handle);
    return block;
}

}  // namespace zoe

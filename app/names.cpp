/*
 * Builds path strings by measuring both parts, allocating one block of the exact size and copying
 * into it. joinName and nameBeside differ in how much of the head they pass to joinParts, while
 * videoFileName chooses between two candidates by probing the disk. The caller owns each block
 * returned, and a null from the allocation is passed up as failure.
 */
#include "app/names.h"

#include <cstring>

#include "platform/platform.h"

namespace zoe {

namespace {

constexpr const char* kVideoExtension = ".ZTR";

bool endsWithIgnoringCase(const char* name, const char* ending) {
    const size_t nameLength = std::strlen(name);
    const size_t endingLength = std::strlen(ending);
    if (nameLength < endingLength) return false;
    const char* tail = name + nameLength - endingLength;
    for (size_t i = 0; i < endingLength; ++i) {
        auto upper = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        };
        if (upper(tail[i]) != upper(ending[i])) return false;
    }
    return true;
}

// False only when the platform reports that no file of that name exists.
bool fileExists(const char* path) {
    uint16_t error = 0;
    const platform::FileHandle handle =
        platform::fileOpen(path, platform::FileAccess::ReadOnly, &error);
    if (handle != 0) {
        platform::fileClose(handle);
        return true;
    }
    return error != platform::kErrorFileNotFound;
}

// The first `headLength` bytes of head, then tail and a terminating zero, in
// a new heap block.
char* joinParts(const char* head, size_t headLength, const char* tail) {
    const size_t tailLength = std::strlen(tail);
    // Summed in 64 bits because allocateBlock takes 32: a wrapped sum would give a block too small
    // for the copies.
    const uint64_t size = static_cast<uint64_t>(headLength) + tailLength + 1;
    if (size > UINT32_MAX) return nullptr;
    char* joined = static_cast<char*>(platform::allocateBlock(static_cast<uint32_t>(size)));
    if (joined == nullptr) return nullptr;
    std::memcpy(joined, head, headLength);
    std::memcpy(joined + headLength, tail, tailLength + 1);
    return joined;
}

}  // namespace

char* joinName(const char* name, const char* extension) {
    return joinParts(name, std::strlen(name), extension);
}

char* videoFileName(const char* name) {
    char* appended = joinName(name, kVideoExtension);
    if (appended == nullptr) return nullptr;
    // The disk is probed only when the name already ends in .ZTR: "a.ztr" stands as given if
    // "a.ztr.ZTR" is missing and "a.ztr" exists.
    if (!endsWithIgnoringCase(name, kVideoExtension) || fileExists(appended) || !fileExists(name)) {
        return appended;
    }
    platform::releaseBlock(appended);
    return joinName(name, "");
}

char* nameBeside(const char* path, const char* name) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return nullptr;
    // The + 1 keeps the slash: "v/a.ZTR" with "TV" copies two bytes of path and gives "v/TV".
    return joinParts(path, static_cast<size_t>(slash - path) + 1, name);
}

}  // namespace zoe

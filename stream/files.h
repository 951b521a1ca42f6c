// File services over the platform's DOS calls, and whole-file loading.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zoe {

using platform::FileHandle;

// Every transfer goes to the platform in pieces of at most this many bytes.
constexpr uint32_t kFilePiece = 32768;

// Not a DOS error: the file is 4 GiB or larger, so that its end lies past the
// 32-bit file position of the DOS calls and its size cannot be taken.
constexpr uint16_t kErrorFileTooLarge = 0x100;
// The largest file the calls can take the size of.
constexpr uint32_t kMostFileBytes = UINT32_MAX;

// Opens an existing file for reading and writing, takes its size by seeking
// to its end (stored through `size` when given) and seeks back to the start.
// Returns the handle, or 0. The DOS error of a failed open goes through
// `error` when given (kErrorFileTooLarge for a file whose size cannot be
// taken).
FileHandle openFile(const char* path, uint32_t* size, uint16_t* error = nullptr);
// The same, opened for reading only.
FileHandle openFileReadOnly(const char* path, uint32_t* size, uint16_t* error = nullptr);
bool closeFile(FileHandle handle);
// Why the file call that just failed with the DOS error `dosError` did so:
// the platform's own words when it gives them, else the DOS error's.
const char* fileErrorReason(uint16_t dosError);
// The new position, or 0 on failure.
uint32_t seekFile(FileHandle handle, uint32_t offset);
// True when all `count` bytes were transferred, in pieces of at most 32768.
bool readFile(FileHandle handle, void* dest, uint32_t count);
bool writeFile(FileHandle handle, const void* source, uint32_t count);
// The whole file in a newly allocated heap block (release it with
// platform::releaseBlock), its size through `size`; nullptr on failure or for
// an empty file.
uint8_t* loadFile(const char* path, uint32_t* size);

}  // namespace zoe

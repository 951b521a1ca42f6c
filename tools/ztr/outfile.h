// Output files that appear whole or not at all: each is written under a
// temporary name in its folder and renamed to its own name only once every
// byte was written and the file closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zoe::ztr {

struct OutputFile {
    std::string path;       // the name it gets when complete
    std::string temporary;  // where it is written meanwhile
    std::FILE* file = nullptr;
    bool failed = false;
    std::string error;  // the first failure, with the system's reason
};

// Creates the temporary file beside `path`; false (with the reason in
// `out->error`) when it cannot be made.
bool beginOutput(OutputFile* out, const std::string& path);
// Appends `count` bytes; false once any write has failed.
bool writeOutput(OutputFile* out, const void* bytes, size_t count);
// Writes `count` bytes at `offset` from the start, then goes back to the end.
bool rewriteOutput(OutputFile* out, long offset, const void* bytes, size_t count);
// Closes the file and renames it into place, replacing a file of that name;
// on any failure removes the temporary file and returns false.
bool finishOutput(OutputFile* out);
// Closes and removes the temporary file (nothing is renamed).
void abandonOutput(OutputFile* out);

// A whole file written this way from bytes in memory.
bool writeWholeOutput(const std::string& path, const void* bytes, size_t count, std::string* error);

}  // namespace zoe::ztr

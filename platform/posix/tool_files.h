// The file facts the tools ask of the system: new files that never replace
// another, what kind of file a name leads to, and copying a pipe without
// waiting on one that has no writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zoe::posix {

// Creates a new file beside `path`, named `path`, then `mark`, then a random
// number, opened exclusively for writing ("wbx"): never an existing file, so
// that two writers never share one and no link is followed. Its name goes in
// `name`. Null (errno set) when no such file can be made.
std::FILE* createFileBeside(const std::string& path, const char* mark, std::string& name);

enum class FileKind : uint8_t {
    Missing,  // no such file, or it cannot be looked at
    Regular,
    Folder,
    Stream,  // a FIFO, pipe or socket: read once, in order
    Device,  // a character or block device
};
// What `path` leads to, links followed.
FileKind fileKind(const std::string& path);

// Opens the stream `path` leads to for reading without waiting for a writer;
// reads then wait for data, and a FIFO that no one writes reads as empty.
// Null (errno set) when it cannot be opened.
std::FILE* openStream(const std::string& path);

// The outcome of copyStream.
struct StreamCopy {
    uint64_t bytes = 0;    // copied
    bool tooLong = false;  // the stream holds more than the limit
    int error = 0;         // errno of a failed open, read or write; 0 when none
};
// Copies the stream `path` leads to into `to`, at most `limit` bytes (the
// reading stops once one more arrives), opened as openStream opens it.
StreamCopy copyStream(const std::string& path, std::FILE* to, uint64_t limit);

}  // namespace zoe::posix

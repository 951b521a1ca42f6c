// The files the compressor reads, as it reads them: a regular file where it
// is, a FIFO or pipe (such as the shell's <(...)) copied first into a
// scratch file of bounded size that no name leads to, a device refused; and
// a picture's type found from its first bytes, never from its name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zoe::zoemak {

struct InputFile {
    std::string name;  // as given, as messages name it
    std::string path;  // where it is read: the name, or the scratch copy
    std::FILE* copy = nullptr;
};

// The most bytes copied from a pipe, by what it is to hold.
constexpr uint64_t kMostPipedPicture = uint64_t{64} << 20;
constexpr uint64_t kMostPipedAnimation = uint64_t{1} << 30;
constexpr uint64_t kMostPipedSound = uint64_t{1} << 30;

// Makes `name` ready to read. `what` names what it should be ("a PNG or GIF
// picture"), for the messages. Errors: "cannot read 'NAME': the system's
// reason", "'NAME' is empty", "'NAME' is a folder", "'NAME' is a device, not
// a sound", "'NAME' gives more than 64 MiB through the pipe, ...".
bool takeInput(InputFile& input, const std::string& name, uint64_t limit, const std::string& what,
               std::string& error);
void releaseInput(InputFile& input);

enum class PictureType : uint8_t { Png, Gif, Empty, Other };
// From the file's first bytes (the PNG signature, "GIF8"); Other when it
// cannot be read.
PictureType pictureType(const std::string& path);

// Whether a PNG file is animated (an APNG: its animation control chunk
// comes before its picture data).
bool isAnimatedPng(const std::string& path);

// `message` with every mention of the input's scratch copy replaced by the
// input's own name.
std::string namedAsGiven(std::string message, const InputFile& input);

}  // namespace zoe::zoemak

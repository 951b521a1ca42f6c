// Writing the compressor's files: all of them or none, never a partial one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quantize.h"

namespace zoe::zoemak {

// "CLIP" and "CLIP.ZTR" both name "CLIP.ZTR"; any other extension is kept
// and ".ZTR" added, since the player always appends it.
std::string videoPath(const std::string& output);
// "TV", "TV.BLT" or "TV.PAL" give the stem "TV".
std::string backgroundStem(const std::string& output);

// A file being written under a temporary name in its folder, renamed into
// place only when it and the files written with it are complete. Its
// temporary name is removed on failure, and by removeTemporariesOnSignals'
// handlers when the program is stopped by a signal.
struct OutputFile {
    std::string path;       // where it goes
    std::string temporary;  // where it is written
    std::FILE* file = nullptr;
};
// Errors read "cannot write 'PATH': the system's reason".
bool createOutput(OutputFile& output, const std::string& path, std::string& error);
bool writeOutput(OutputFile& output, const void* bytes, size_t count, std::string& error);
// Flushes and closes the temporary file.
bool finishOutput(OutputFile& output, std::string& error);
// Renames every finished file into place; on failure removes the temporary
// files not yet renamed (those renamed stay: they are complete).
bool commitOutputs(const std::vector<OutputFile*>& outputs, std::string& error);
// Closes and removes the temporary file (harmless when there is none).
void discardOutput(OutputFile& output);

// Writes each file to a temporary file in its folder, and only when every
// one is complete renames them into place; on any failure removes what it
// wrote and leaves existing files as they were.
bool writeFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                std::string& error);

// For the command: SIGINT, SIGTERM and SIGHUP remove the temporary files
// being written, then end the program as the signal would; so does the
// program's exit, however it comes (a library that ends the process itself
// included).
void removeTemporariesOnSignals();
// Removes every temporary file still being written (for a program about to
// end on a failure that skipped its ordinary clean-up).
void removeTemporaries();

// The system's reason for an error code, as a message ends: "permission
// denied".
std::string systemReason(int code);

// A scratch file that no name leads to, removed when it is closed or the
// program ends however it ends; errors say what it was for.
std::FILE* openScratch(const std::string& purpose, std::string& error);

// A background for narrow videos: the picture (at most 320 x 200) in colours
// 0 to 15, dithered at `dither` (a still picture has no change masks to
// spoil), as a ".BLT" picture and a 768-byte ".PAL" palette whose entries 16
// to 255 are left black for the video's colours.
bool makeBackground(const RgbImage& image, float dither, std::vector<uint8_t>& blt,
                    std::vector<uint8_t>& pal, std::string& error);

}  // namespace zoe::zoemak

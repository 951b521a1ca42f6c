// The ztr command: info, check, export, framecrc and thumbnail.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "play.h"
#include "tools/media/writer.h"
#include "walk.h"

namespace zoe::ztr {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;  // the file has problems, or an output failed
constexpr int kExitUsage = 2;

// Runs the command line; the report goes to `out`, messages to `err`, and
// progress lines to `err` when standard error is a terminal (or, in the
// second form, when `showProgress` says so).
int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool showProgress);

// The pieces of the commands, for the tests.
// Reads a file through the player's file calls (so a name is found as the
// player finds it); false for one it cannot read or of 4 GiB or more.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
void printInfo(const std::string& name, const Walk& walk, bool json, std::ostream& out);
void printCheck(const std::string& name, const Walk& walk, bool json, std::ostream& out);
// One framecrc line per step (with two comment lines first); returns the
// exit status.
int writeFramecrc(const std::string& path, const PlayOptions& options, std::ostream& out,
                  std::ostream& err, bool showProgress = false);
struct ExportOptions {
    PlayOptions play;
    bool framesOnly = false;
    bool force = false;  // replace files already in the folder
    bool progress = false;
    int scale = 4;  // MP4, WebM: each pixel repeated this many times
};
// Writes the pictures and the sound, each under a temporary name renamed
// when complete; refuses (status 2) to replace a file without `force`, and
// removes everything it wrote when it fails.
int exportVideo(const std::string& path, const std::string& outDir, const ExportOptions& options,
                std::ostream& out, std::ostream& err);
// The thumbnail's sizes: SIZE x SIZE at most, at 4:3.
constexpr int kLeastThumbnailSize = 16;
constexpr int kMostThumbnailSize = 2048;
constexpr int kDefaultThumbnailSize = 128;
// Writes the PNG of a representative step, whole or not at all; the exit
// status.
int writeThumbnail(const std::string& path, const std::string& outPath, int size,
                   std::ostream& err);
// Writes the pictures and the sound into one video file of `container`
// (chosen by the output's extension), under a temporary name renamed when
// complete; nothing is left when it fails.
int exportVideoFile(const std::string& path, const std::string& output, media::Container container,
                    const ExportOptions& options, std::ostream& out, std::ostream& err);
// The name of step n's picture in an export: five digits or more, ".png".
std::string stepFileName(int64_t step);
constexpr const char* kSoundFileName = "sound.wav";

}  // namespace zoe::ztr

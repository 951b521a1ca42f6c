// The ztr command: info, check, export and framecrc.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "play.h"
#include "walk.h"

namespace zoe::ztr {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;  // the file has problems, or an output failed
constexpr int kExitUsage = 2;

// Runs the command line; the report goes to `out`, messages to `err`.
int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The pieces of the commands, for the tests.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
void printInfo(const std::string& name, const Walk& walk, bool json, std::ostream& out);
void printCheck(const std::string& name, const Walk& walk, bool json, std::ostream& out);
// One framecrc line per step (with two comment lines first); returns the
// exit status.
int writeFramecrc(const std::string& path, const PlayOptions& options, std::ostream& out,
                  std::ostream& err);
struct ExportOptions {
    PlayOptions play;
    bool framesOnly = false;
    bool progress = false;
};
int exportVideo(const std::string& path, const std::string& outDir, const ExportOptions& options,
                std::ostream& out, std::ostream& err);
// The name of step n's picture in an export: five digits or more, ".png".
std::string stepFileName(int64_t step);
constexpr const char* kSoundFileName = "sound.wav";

}  // namespace zoe::ztr

// The pieces that ztr's commands share: finding and reading the file a name
// stands for, the progress line, JSON output, what the command is doing, and
// the walk over the files that info and check report.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "play.h"
#include "tools/activity.h"
#include "walk.h"

namespace zoe::ztr {

using Json = nlohmann::ordered_json;

using tools::currentActivity;
using tools::setActivity;

// A progress line on standard error for a person watching: only when it is a
// terminal, first shown when the work has taken half a second, then at most
// five times a second, and cleared at the end.
struct Progress {
    using Clock = std::chrono::steady_clock;
    std::ostream* err = nullptr;  // nullptr: never shown
    Clock::time_point start = Clock::now();
    Clock::time_point last{};
    bool shown = false;

    void update(const std::string& what, uint64_t done, uint64_t total) {
        if (!err) return;
        const Clock::time_point now = Clock::now();
        if (now - start < std::chrono::milliseconds(500)) return;
        if (shown && now - last < std::chrono::milliseconds(200)) return;
        last = now;
        shown = true;
        *err << "\rztr: " << what << " " << done << " of " << total << "   " << std::flush;
    }
    // The same with the time left at the pace so far.
    void updateTimeLeft(const std::string& what, uint64_t done, uint64_t total) {
        if (!err || done == 0) return;
        const Clock::time_point now = Clock::now();
        if (now - start < std::chrono::milliseconds(500)) return;
        if (shown && now - last < std::chrono::milliseconds(200)) return;
        last = now;
        shown = true;
        const double spent = std::chrono::duration<double>(now - start).count();
        const auto left =
            static_cast<uint64_t>(spent / done * (total - std::min(done, total)) + 0.5);
        *err << "\rztr: " << what << " " << done << " of " << total << ", " << left / 60 << ":"
             << (left % 60 < 10 ? "0" : "") << left % 60 << " left   " << std::flush;
    }
    void finish() {
        if (shown) *err << "\r" << std::string(70, ' ') << "\r" << std::flush;
        shown = false;
        start = Clock::now();
    }
};

void printJson(const Json& j, std::ostream& out);

// Says when --background had no effect, as the player would show nothing of it.
void noteBackground(const std::string& path, const PlayOptions& options, const PlayInfo& info,
                    std::ostream& err);

// The file a name on the command line stands for: the name itself when a
// file of that name exists, else the file the player plays for it. Empty,
// with the reason in `error`, when neither exists.
std::string videoPathFor(const std::string& given, std::string* error);

// `ztr info` and `ztr check` over every file named: each reported under its
// name (info.cpp, check.cpp); with --json one object for one file, an array
// of them for several.
int inspectFiles(const std::vector<std::string>& names, bool check, bool json, bool showProgress,
                 std::ostream& out, std::ostream& err);
Json infoJson(const std::string& name, const Walk& walk);
Json checkJson(const std::string& name, const Walk& walk);
// Why a walked file is no video at all, or "" when it is one (damaged or
// not): fewer bytes than a header, or a header outside the player's limits.
std::string notAVideo(const Walk& walk);

}  // namespace zoe::ztr

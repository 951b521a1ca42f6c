#include "cli.h"

#include <libdeflate.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>

#include "app/names.h"
#include "app/shownname.h"
#include "base/dac.h"
#include "base/view.h"
#include "display/picture.h"
#include "display/screen.h"
#include "platform/platform.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal.h"
#include "pngfile.h"
#include "stream/files.h"
#include "wavfile.h"

namespace zoe::ztr {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// What the command is doing, for the message when memory runs out: set
// without allocating, so that it can be set and read when none is left.
char activity[512] = "starting";

void setActivity(const char* what, const std::string& name = "") {
    std::snprintf(activity, sizeof activity, "%s%s", what, name.c_str());
}

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIx32, value);
    return text;
}

// CRC-32 as zlib computes it.
uint32_t crc(const uint8_t* bytes, size_t count) {
    return static_cast<uint32_t>(libdeflate_crc32(0, bytes, count));
}

// A progress line on standard error for a person watching: only when it is a
// terminal, first shown when the work has taken half a second, then at most
// five times a second, and cleared at the end.
struct Progress {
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
    void finish() {
        if (shown) *err << "\r" << std::string(70, ' ') << "\r" << std::flush;
        shown = false;
        start = Clock::now();
    }
};

struct KindTotals {
    uint32_t count = 0;
    uint64_t bytes = 0;
};

struct Totals {
    KindTotals kinds[kRecordKinds];  // by kind
    uint32_t masks[3] = {};          // by Form
    uint32_t changeBytes[3] = {};
    uint64_t soundBytes = 0;
    uint32_t refused = 0;
    const RecordInfo* largest = nullptr;
};

Totals totalsOf(const Walk& walk) {
    Totals t;
    for (const RecordInfo& r : walk.records) {
        KindTotals& k = t.kinds[static_cast<int>(r.kind)];
        ++k.count;
        k.bytes += r.size;
        if (r.kind == RecordKind::Change || r.kind == RecordKind::RowCopy) {
            ++t.masks[static_cast<int>(r.mask)];
            ++t.changeBytes[static_cast<int>(r.bytes)];
        }
        t.soundBytes += r.soundBytes;
        if (r.refused) ++t.refused;
        if (!t.largest || r.size > t.largest->size) t.largest = &r;
    }
    return t;
}

// Seconds of sound, when the video has sound and a rate.
bool playingTime(const VideoHeader& h, double* seconds) {
    if (h.soundMode == 0 || h.soundRate == 0 || h.frameCount < 1) return false;
    *seconds = static_cast<double>(h.frameCount) * h.soundLength / h.soundRate;
    return true;
}

const char* kJsonKindNames[4] = {"noChange", "key", "change", "rowCopy"};

std::string where(const Problem& p) {
    char text[64];
    if (p.frame == kNoFrame)
        std::snprintf(text, sizeof text, "offset %" PRIu64, p.offset);
    else
        std::snprintf(text, sizeof text, "frame %" PRId32 ", offset %" PRIu64, p.frame, p.offset);
    return text;
}

Json infoJson(const std::string& name, const Walk& walk) {
    const VideoHeader& h = walk.header;
    const Totals t = totalsOf(walk);
    double seconds = 0;
    const bool timed = playingTime(h, &seconds);
    const size_t errors = errorCount(walk);
    Json j;
    j["file"] = name;
    j["fileBytes"] = walk.fileSize;
    if (walk.headerRead) {
        j["width"] = h.width;
        j["height"] = h.height;
        j["colors"] = h.colorCount;
        j["frames"] = h.frameCount;
        j["transparentColor"] = h.transparentColor == 0 ? Json(nullptr) : Json(h.transparentColor);
        j["soundMode"] = soundModeName(h.soundMode);
        j["soundModeValue"] = h.soundMode;
        j["soundRate"] = h.soundRate;
        j["soundLength"] = h.soundLength;
        j["playingTime"] = timed ? Json(seconds) : Json(nullptr);
    }
    j["opens"] = walk.opens;
    if (walk.opens) {
        j["firstRecordOffset"] = walk.firstRecordOffset;
        Json kinds;
        for (int k = 0; k < kRecordKinds; ++k) {
            const KindTotals& total = t.kinds[static_cast<int>(kRecordKindOrder[k])];
            kinds[kJsonKindNames[k]] = {{"count", total.count}, {"bytes", total.bytes}};
        }
        j["records"] = kinds;
        j["masks"] = {{"raw", t.masks[1]}, {"packed", t.masks[2]}};
        j["changeBytes"] = {
            {"raw", t.changeBytes[1]}, {"packed", t.changeBytes[2]}, {"none", t.changeBytes[0]}};
        j["soundBytes"] = t.soundBytes;
        if (t.largest)
            j["largestRecord"] = {{"frame", t.largest->frame},
                                  {"offset", t.largest->offset},
                                  {"bytes", t.largest->size}};
        else
            j["largestRecord"] = nullptr;
        j["recordsRead"] = walk.records.size();
        j["refused"] = t.refused;
        j["truncated"] = walk.truncated;
    }
    j["errors"] = errors;
    j["warnings"] = walk.problems.size() - errors;
    return j;
}

Json checkJson(const std::string& name, const Walk& walk) {
    Json problems = Json::array();
    for (const Problem& p : walk.problems)
        problems.push_back({{"frame", p.frame == kNoFrame ? Json(nullptr) : Json(p.frame)},
                            {"offset", p.offset},
                            {"severity", p.warning ? "warning" : "error"},
                            {"message", p.message}});
    const size_t errors = errorCount(walk);
    Json j;
    j["file"] = name;
    j["ok"] = errors == 0;
    j["errors"] = errors;
    j["warnings"] = walk.problems.size() - errors;
    j["recordsRead"] = walk.records.size();
    j["problems"] = problems;
    return j;
}

void printJson(const Json& j, std::ostream& out) {
    out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Says when --background had no effect, as the player would show nothing of it.
void noteBackground(const std::string& path, const PlayOptions& options, const PlayInfo& info,
                    std::ostream& err) {
    if (options.background.empty() || info.steps == 0) return;
    if (!info.insideBackground)
        err << "ztr: " << shownName(path) << ": wider than " << zoe::kWidestInBackground
            << " pixels, so played without the background\n";
    else if (!info.backgroundShown)
        err << "ztr: " << shownName(options.background)
            << ": no TV.BLT there; played as the player does without the background files\n";
}

// The reason the platform gave for its last failed file call, or `fallback`.
std::string fileReason(const char* fallback) {
    const char* text = platform::fileErrorText();
    return text != nullptr && text[0] != '\0' ? text : fallback;
}

// The file a name on the command line stands for: the name itself when a
// file of that name exists, else the file the player plays for it. Empty,
// with the reason in `error`, when neither exists.
std::string videoPathFor(const std::string& given, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(given, ec);
    if (fs::exists(status) && !fs::is_directory(status)) return given;
    char* name = videoFileName(given.c_str());
    if (name == nullptr) {
        *error = shownName(given) + ": out of memory";
        return "";
    }
    const std::string path = name;
    platform::releaseBlock(name);
    uint16_t dosError = 0;
    const FileHandle handle =
        platform::fileOpen(path.c_str(), platform::FileAccess::ReadOnly, &dosError);
    if (handle != 0) {
        platform::fileClose(handle);
        return path;
    }
    if (dosError == platform::kErrorFileNotFound && fs::is_directory(status)) {
        *error = shownName(given) + ": is a folder, and there is no " + shownName(path);
    } else if (dosError == platform::kErrorFileNotFound) {
        *error = shownName(given) + ": no such file";
        if (path != given) *error += " (nor " + shownName(path) + ")";
    } else {
        *error = shownName(path) + ": cannot open it: " + fileReason("refused");
    }
    return "";
}

// The whole file read through the player's own file calls, or for a file of
// 4 GiB or more (which they cannot size) its first bytes and its size.
struct LoadedFile {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
};

// With `contents` false, a file under 4 GiB is only sized.
bool loadVideoFile(const std::string& path, LoadedFile* file, std::string* error,
                   bool contents = true) {
    const FileHandle handle =
        platform::fileOpen(path.c_str(), platform::FileAccess::ReadOnly, nullptr);
    if (handle == 0) {
        *error = shownName(path) + ": cannot open it: " + fileReason("refused");
        return false;
    }
    uint32_t end = 0;
    bool ok = true;
    if (platform::fileSeek(handle, 0, platform::SeekOrigin::End, &end)) {
        file->size = end;
        if (contents) {
            file->bytes.resize(end);
            ok = seekFile(handle, 0) == 0 && readFile(handle, file->bytes.data(), end);
            if (!ok) *error = shownName(path) + ": cannot read it: " + fileReason("read failed");
        }
    } else {
        // The player's size seek failed: for a file past 32 bits the header
        // is still worth reading.
        const std::string reason = fileReason("seek failed");
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > kLargestPlayableFile) {
            file->size = size;
            file->bytes.resize(kHeaderBytes);
            ok = seekFile(handle, 0) == 0 && readFile(handle, file->bytes.data(), kHeaderBytes);
            if (!ok) file->bytes.clear();
            ok = true;
        } else {
            *error = shownName(path) + ": cannot take its size: " + reason;
            ok = false;
        }
    }
    closeFile(handle);
    return ok;
}

// Reads and walks one named file for info or check; false, with the message
// given, when it cannot be read.
bool walkNamedFile(const std::string& given, Progress& progress, std::string* path, Walk* walk,
                   std::string* error) {
    *path = videoPathFor(given, error);
    if (path->empty()) return false;
    const std::string what = shownName(*path) + ": record";
    *walk = walkVideoFile(
        *path, [&](uint32_t done, uint32_t total) { progress.update(what, done, total); });
    progress.finish();
    if (!walk->fileNotOpened) return true;
    // The player's open could not open or size it: say why.
    LoadedFile file;
    if (!loadVideoFile(*path, &file, error, false)) return false;
    if (file.size > kLargestPlayableFile) {
        *walk = walkOversizedVideo(file.bytes.data(), file.bytes.size(), file.size);
    } else {
        walk->fileSize = file.size;
    }
    return true;
}

// Why a walked file is no video at all, or "" when it is one (damaged or
// not): fewer bytes than a header, or a header outside the player's limits.
std::string notAVideo(const Walk& walk) {
    if (walk.problems.empty() || walk.opens || walk.fileSize > kLargestPlayableFile) return "";
    if (!walk.headerRead) return walk.problems.front().message;
    const HeaderProblem limit = findHeaderProblem(walk.header);
    return limit.found && walk.problems.front().message == limit.reason ? limit.reason : "";
}

// `ztr info` and `ztr check` over every file named: each reported under its
// name; with --json one object for one file, an array of them for several.
int inspectFiles(const std::vector<std::string>& names, bool check, bool json, bool showProgress,
                 std::ostream& out, std::ostream& err) {
    Progress progress;
    if (showProgress) progress.err = &err;
    Json all = Json::array();
    bool problems = false;
    for (size_t i = 0; i < names.size(); ++i) {
        setActivity("reading ", shownName(names[i]));
        std::string path, error;
        Walk walk;
        if (!walkNamedFile(names[i], progress, &path, &walk, &error)) {
            err << "ztr: " << error << "\n";
            problems = true;
            if (json) all.push_back({{"file", names[i]}, {"error", error}});
            continue;
        }
        if (errorCount(walk) != 0) problems = true;
        const std::string notVideo = check ? "" : notAVideo(walk);
        if (!notVideo.empty()) {
            // Its fields would be bytes of something else: only what is wrong.
            error = "'" + shownName(path) + "' is not a ZTR video: " + notVideo;
            err << "ztr: " << error << "\n";
            if (json) all.push_back({{"file", path}, {"error", error}});
            continue;
        }
        if (json) {
            all.push_back(check ? checkJson(path, walk) : infoJson(path, walk));
        } else if (check) {
            printCheck(path, walk, false, out);
        } else {
            if (i > 0) out << "\n";
            printInfo(path, walk, false, out);
        }
    }
    if (json && names.size() == 1 && !all[0].contains("error")) printJson(all[0], out);
    if (json && names.size() > 1) printJson(all, out);
    return problems ? kExitProblems : kExitOk;
}

// Whether the file `name` in an export's folder is one that an export of
// `steps` steps (with sound or without) writes.
bool writtenByExport(const std::string& name, int64_t steps, bool sound) {
    if (sound && name == kSoundFileName) return true;
    const size_t digits = name.size() - std::min<size_t>(name.size(), 4);
    if (digits < 5 || digits > 18 || name.compare(digits, 4, ".png") != 0) return false;
    int64_t step = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        step = step * 10 + (name[i] - '0');
    }
    return step < steps && stepFileName(step) == name;
}

// The file of `outDir` that the export would write over first, or "": the
// input itself (`*isInput`) before any other, whatever --force says.
std::string fileInTheWay(const std::string& outDir, const std::string& input, int64_t steps,
                         bool sound, bool* isInput) {
    std::error_code ec;
    std::string first;
    *isInput = false;
    for (fs::directory_iterator it(outDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!writtenByExport(name, steps, sound)) continue;
        std::error_code same;
        if (fs::equivalent(it->path(), input, same)) {
            *isInput = true;
            return it->path().string();
        }
        if (first.empty() || it->path().string() < first) first = it->path().string();
    }
    return first;
}

// The refusal of an output that is the input.
int refuseInputAsOutput(const std::string& output, const std::string& input, std::ostream& err) {
    err << "ztr: the output " << shownName(output) << " is the input " << shownName(input)
        << ": writing it would replace the input; name another folder\n";
    return kExitUsage;
}

// The folder an export writes into, made when it is not there; its parent
// must be (no parents are made). "" when it is ready, else the message.
std::string prepareFolder(const std::string& outDir, bool* made) {
    *made = false;
    fs::path folder(outDir);
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::is_directory(status)) return "";
    if (fs::exists(status))
        return "cannot create " + shownName(outDir) + ": a file of that name is there";
    const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
    if (!fs::is_directory(parent, ec))
        return "cannot create " + shownName(outDir) + ": its folder " + shownName(parent.string()) +
               " does not exist";
    if (!fs::create_directory(folder, ec) && ec)
        return "cannot create " + shownName(outDir) + ": " + ec.message();
    *made = true;
    return "";
}

// Where the records of a video that holds fewer than it declares end, in
// words, for the step `step` that found no record.
std::string endOfRecords(const std::string& path, const PlayInfo& info, int64_t step) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    const int frames = std::max<int>(1, info.header.frameCount);
    return "its records end at offset " + std::to_string(ec ? 0 : size) + ", before frame " +
           std::to_string(step % frames) + " of " + std::to_string(info.header.frameCount);
}

// Stop signals are noted while an export writes, and their default actions
// are back when it returns.
struct StopSignalsCaught {
    StopSignalsCaught() { posix::catchStopSignals(); }
    ~StopSignalsCaught() { posix::releaseStopSignals(); }
    StopSignalsCaught(const StopSignalsCaught&) = delete;
    StopSignalsCaught& operator=(const StopSignalsCaught&) = delete;
};

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    LoadedFile file;
    if (!loadVideoFile(path, &file, error)) return false;
    if (file.size > kLargestPlayableFile) {
        *error = shownName(path) + ": 4 GiB or more";
        return false;
    }
    *bytes = std::move(file.bytes);
    return true;
}

void printInfo(const std::string& name, const Walk& walk, bool json, std::ostream& out) {
    if (json) {
        printJson(infoJson(name, walk), out);
        return;
    }
    const VideoHeader& h = walk.header;
    const Totals t = totalsOf(walk);
    double seconds = 0;
    const bool timed = playingTime(h, &seconds);
    const size_t errors = errorCount(walk);
    out << "file:             " << shownName(name) << " (" << walk.fileSize << " bytes)\n";
    if (!walk.headerRead) {
        out << "header:           incomplete\n";
    } else {
        out << "size:             " << h.width << " x " << h.height << "\n";
        out << "colours:          " << h.colorCount << "\n";
        out << "frames:           " << h.frameCount << "\n";
        out << "transparent:      ";
        if (h.transparentColor == 0)
            out << "none\n";
        else
            out << static_cast<int>(h.transparentColor) << "\n";
        out << "sound:            " << soundModeName(h.soundMode);
        if (h.soundMode != 0)
            out << " (mode " << static_cast<int>(h.soundMode) << "), " << h.soundRate
                << " samples/s, " << h.soundLength << " samples per frame";
        out << "\n";
        if (timed) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f s", seconds);
            out << "playing time:     " << text << "\n";
        }
    }
    if (walk.opens) {
        out << "first record at:  " << walk.firstRecordOffset << "\n";
        out << "records:          count      bytes\n";
        const char* labels[4] = {"  no change", "  key", "  change", "  row copy"};
        for (int k = 0; k < kRecordKinds; ++k) {
            const KindTotals& total = t.kinds[static_cast<int>(kRecordKindOrder[k])];
            char text[96];
            std::snprintf(text, sizeof text, "%-18s%5" PRIu32 " %10" PRIu64 "\n", labels[k],
                          total.count, total.bytes);
            out << text;
        }
        out << "masks:            raw " << t.masks[1] << ", packed " << t.masks[2] << "\n";
        out << "change bytes:     raw " << t.changeBytes[1] << ", packed " << t.changeBytes[2]
            << ", none " << t.changeBytes[0] << "\n";
        if (h.soundMode != 0) out << "sound bytes:      " << t.soundBytes << "\n";
        if (t.largest)
            out << "largest record:   frame " << t.largest->frame << " at offset "
                << t.largest->offset << ", " << t.largest->size << " bytes\n";
    }
    if (!walk.problems.empty())
        out << "problems:         " << errors << " errors, " << walk.problems.size() - errors
            << " warnings (ztr check lists them)\n";
}

void printCheck(const std::string& name, const Walk& walk, bool json, std::ostream& out) {
    if (json) {
        printJson(checkJson(name, walk), out);
        return;
    }
    for (const Problem& p : walk.problems)
        out << shownName(name) << ": " << where(p) << ": " << (p.warning ? "warning: " : "error: ")
            << p.message << "\n";
    const size_t errors = errorCount(walk);
    const size_t warnings = walk.problems.size() - errors;
    out << shownName(name) << ": ";
    if (errors == 0)
        out << "ok, " << walk.records.size() << " records";
    else
        out << errors << (errors == 1 ? " error" : " errors");
    if (warnings) out << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
    out << "\n";
}

std::string stepFileName(int64_t step) {
    char text[32];
    std::snprintf(text, sizeof text, "%05" PRId64 ".png", step);
    return text;
}

int writeFramecrc(const std::string& path, const PlayOptions& options, std::ostream& out,
                  std::ostream& err, bool showProgress) {
    setActivity("listing ", shownName(path));
    bool failedSteps = false;
    bool headed = false;
    PlayInfo info;
    std::string error;
    Progress progress;
    if (showProgress) progress.err = &err;
    // A step that drew nothing leaves the screen's checksum as it was, one
    // that wrote no colours the colour table's.
    std::string screenCrc, dacCrc;
    auto onStep = [&](const StepView& v) {
        if (!headed) {
            const VideoHeader& h = info.header;
            out << "#video " << h.width << "x" << h.height << ", " << h.frameCount
                << " frames, sound " << soundModeName(h.soundMode) << ", zoom " << options.zoom
                << ", background " << (info.backgroundShown ? "shown" : "none") << "\n";
            out << "#step, result, screen, palette, sound\n";
            headed = true;
        }
        if (v.result < 0) failedSteps = true;
        if (v.screenChanged) screenCrc = hex8(crc(v.screen, 64000));
        if (v.paletteWritten) dacCrc = hex8(crc(v.dac, kPaletteBytes));
        out << v.step << ", " << v.result << ", " << screenCrc << ", " << dacCrc << ", "
            << (v.samples ? hex8(crc(v.samples, v.sampleCount)) : std::string("-")) << "\n";
        progress.update("step", v.step + 1, info.steps);
        return static_cast<bool>(out);
    };
    const bool played = playVideo(path, options, onStep, &info, &error);
    progress.finish();
    if (!played) {
        err << "ztr: " << shownName(path) << ": "
            << (error.empty() ? "cannot write the listing" : error) << "\n";
        return kExitProblems;
    }
    noteBackground(path, options, info, err);
    if (failedSteps) {
        err << "ztr: " << shownName(path)
            << ": some steps could not decode their record (result -2)\n";
        return kExitProblems;
    }
    return kExitOk;
}

int exportVideo(const std::string& path, const std::string& outDir, const ExportOptions& options,
                std::ostream& out, std::ostream& err) {
    const std::string shown = shownName(path);
    std::error_code ec;
    if (fs::equivalent(outDir, path, ec)) return refuseInputAsOutput(outDir, path, err);
    const StopSignalsCaught stopSignals;
    bool folderMade = false;
    const std::string folderError = prepareFolder(outDir, &folderMade);
    if (!folderError.empty()) {
        err << "ztr: " << folderError << "\n";
        return kExitProblems;
    }
    PlayInfo info;
    std::string error;         // why the export failed
    bool outputError = false;  // `error` is an output's, naming it
    std::string inTheWay;      // a file the export would replace
    bool inputInTheWay = false;
    bool outOfMemory = false;
    int64_t endStep = -1;  // the step whose record the file no longer holds
    WavWriter wav;
    bool wavOpen = false;
    int64_t picturesMade = 0;  // pictures 0 .. picturesMade - 1 are in place
    int64_t failedSteps = 0;
    uint32_t rate = 0;
    Progress progress;
    if (options.progress) progress.err = &err;
    // The encoded picture of the previous step, written again when the step
    // changed nothing.
    std::vector<uint8_t> png;
    auto step = [&](const StepView& v) {
        if (posix::stopSignal() != 0) return false;
        if (v.pastEnd) {
            endStep = v.step;
            return false;
        }
        const VideoHeader& h = info.header;
        if (v.step == 0) {
            inTheWay = fileInTheWay(outDir, path, info.steps, h.soundMode != 0, &inputInTheWay);
            if (!inTheWay.empty() && (inputInTheWay || !options.force)) return false;
            inTheWay.clear();
            if (h.soundMode != 0) {
                rate = h.soundRate;
                if (rate == 0) {
                    rate = 11025;
                    err << "ztr: " << shown << ": the header gives no sound rate; sound.wav says "
                        << rate << " samples/s\n";
                }
                const std::string wavPath = (fs::path(outDir) / kSoundFileName).string();
                wavOpen = true;
                if (!openWav(&wav, wavPath, rate)) {
                    error = wav.out.error;
                    outputError = true;
                    return false;
                }
            }
        }
        if (v.result < 0) ++failedSteps;
        const bool changed = options.framesOnly ? v.pictureChanged : v.screenChanged;
        if (v.step == 0 || changed || v.paletteWritten) {
            uint8_t palette[kPaletteBytes];
            widenPalette(v.dac, palette);
            bool encoded;
            if (options.framesOnly) {
                if (!v.picture) {
                    error = "no frame buffer";
                    return false;
                }
                encoded = encodeIndexedPng(picturePixels(v.picture), pictureWidth(v.picture),
                                           pictureHeight(v.picture), palette, &png, &error);
            } else {
                encoded = encodeIndexedPng(v.screen, 320, 200, palette, &png, &error);
            }
            if (!encoded) return false;
        }
        const std::string name = (fs::path(outDir) / stepFileName(v.step)).string();
        if (!writeWholeOutput(name, png.data(), png.size(), &error)) {
            outputError = true;
            return false;
        }
        ++picturesMade;
        if (wavOpen && v.samples) appendWav(&wav, v.samples, v.sampleCount);
        if (wavOpen && wav.out.failed) {
            error = wav.out.error;
            outputError = true;
            return false;
        }
        progress.update("step", v.step + 1, info.steps);
        return true;
    };
    auto onStep = [&](const StepView& v) {
        try {
            return step(v);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
    };
    bool played = false;
    try {
        played = playVideo(path, options.play, onStep, &info, &error);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    progress.finish();
    const int signal = posix::stopSignal();
    const bool whole = played && error.empty() && !outOfMemory && signal == 0;
    const bool ended = !whole && endStep >= 0 && error.empty() && !outOfMemory && signal == 0;
    if ((whole || ended) && wavOpen && !closeWav(&wav)) {
        error = wav.out.error;
        outputError = true;
    }
    const bool kept = error.empty() && (whole || (ended && picturesMade > 0));
    if (!kept) {
        // Nothing of a failed export stays: the pictures already in place,
        // the sound file's temporary, and the folder when the export made it.
        if (wavOpen) abandonWav(&wav);
        for (int64_t made = 0; made < picturesMade; ++made)
            fs::remove(fs::path(outDir) / stepFileName(made), ec);
        if (folderMade) fs::remove(outDir, ec);
        if (inputInTheWay) return refuseInputAsOutput(inTheWay, path, err);
        if (!inTheWay.empty()) {
            err << "ztr: " << shownName(inTheWay)
                << ": already there; --force replaces the files of an "
                   "earlier export\n";
            return kExitUsage;
        }
        if (signal != 0)
            err << "ztr: " << shown << ": export stopped by " << posix::stopSignalName(signal)
                << "; the files it wrote were removed\n";
        else if (outOfMemory)
            err << "ztr: out of memory while exporting " << shown
                << "; the files it wrote were "
                   "removed\n";
        else if (ended)
            err << "ztr: " << shown << " is damaged: " << endOfRecords(path, info, endStep)
                << "; no picture written\n";
        else if (outputError)
            err << "ztr: " << error << "\n";
        else
            err << "ztr: " << shown << ": " << error << "\n";
        return kExitProblems;
    }
    noteBackground(path, options.play, info, err);
    out << "wrote " << picturesMade << (picturesMade == 1 ? " picture" : " pictures");
    if (wavOpen)
        out << " and " << kSoundFileName << " (" << wav.samples << " samples at " << rate
            << " samples/s)";
    out << " to " << shownName(outDir) << "\n";
    if (ended) {
        err << "ztr: " << shown << " is damaged: " << endOfRecords(path, info, endStep)
            << "; the export stopped after " << picturesMade << " of " << info.steps
            << " pictures\n";
        return kExitProblems;
    }
    if (failedSteps) {
        err << "ztr: " << shown << ": " << failedSteps
            << " steps could not decode their record (result -2)\n";
        return kExitProblems;
    }
    return kExitOk;
}

int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return runZtr(argc, argv, out, err, posix::standardErrorIsTerminal());
}

namespace {

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               bool showProgress) {
    setActivity("reading the command line");
    CLI::App app{"ztr: inspect, check and export ZOETRON \".ZTR\" videos", "ztr"};
    app.set_version_flag("--version", std::string("ztr ") + ZTR_VERSION);
    app.require_subcommand(1);
    app.footer(
        "A name is the file of that name when there is one, else the video the player plays "
        "for it: NAME.ZTR (in any case), or NAME itself when it ends in .ZTR.");

    std::vector<std::string> files;
    std::string file;
    bool json = false;
    CLI::App* info = app.add_subcommand("info", "Print the header and a summary of the records");
    info->add_option("FILE", files, "the video files")->required();
    info->add_flag("--json", json, "print one JSON object per file (an array for several)");

    CLI::App* check = app.add_subcommand(
        "check", "Check every record as the player reads it; exit 1 on any error");
    check->add_option("FILE", files, "the video files")->required();
    check->add_flag("--json", json,
                    "print the problems as one JSON object per file (an array for several)");

    ExportOptions exportOptions;
    std::string outDir;
    int64_t steps = -1;
    int zoom = zoe::kNaturalZoom;
    std::string background;
    auto playOptions = [&](CLI::App* sub) {
        sub->add_option("FILE", file, "the video file")->required();
        sub->add_option("--steps", steps, "frame steps to play (default: one pass)")
            ->check(CLI::NonNegativeNumber);
        sub->add_option("--zoom", zoom, "the player's zoom in 128ths, 4 to 512 (default 128)")
            ->check(CLI::Range(4, 512));
        sub->add_option("--background", background,
                        "play a video 160 wide or less inside the TV background of this folder")
            ->check(CLI::ExistingDirectory);
    };
    CLI::App* exportCommand = app.add_subcommand(
        "export", "Write each frame step's screen as an indexed PNG and the sound as a WAV");
    playOptions(exportCommand);
    exportCommand->add_option("OUTDIR", outDir, "the folder for the pictures and sound.wav")
        ->required();
    exportCommand->add_flag("--frames-only", exportOptions.framesOnly,
                            "write the frame buffer's picture instead of the whole screen");
    exportCommand->add_flag("--force", exportOptions.force,
                            "replace the files of an earlier export in OUTDIR");
    CLI::App* framecrc = app.add_subcommand(
        "framecrc", "Print one line of CRC-32s (screen, palette, sound) per frame step");
    playOptions(framecrc);

    const std::string first = argc >= 2 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "info" && first != "check" &&
        first != "export" && first != "framecrc") {
        err << "ztr: unknown command '" << shownName(argv[1])
            << "' (the commands are info, check, export and framecrc; see ztr --help)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, out, err);  // --help, --version: on standard output
            return kExitOk;
        }
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        err << "ztr: " << shownName(message) << " (see ztr --help)\n";
        return kExitUsage;
    }

    if (*info || *check) return inspectFiles(files, check->parsed(), json, showProgress, out, err);

    std::string error;
    const std::string path = videoPathFor(file, &error);
    if (path.empty()) {
        err << "ztr: " << error << "\n";
        return kExitProblems;
    }
    PlayOptions play;
    play.steps = steps;
    play.zoom = static_cast<int16_t>(zoom);
    play.background = background;
    if (*exportCommand) {
        exportOptions.play = play;
        exportOptions.progress = showProgress;
        return exportVideo(path, outDir, exportOptions, out, err);
    }
    return writeFramecrc(path, play, out, err, showProgress);
}

}  // namespace

int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool showProgress) {
    try {
        return runCommand(argc, argv, out, err, showProgress);
    } catch (const std::bad_alloc&) {
        // An export has removed what it wrote before it gets here.
        err << "ztr: out of memory while " << activity << "\n";
        return kExitProblems;
    }
}

}  // namespace zoe::ztr

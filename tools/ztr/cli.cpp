#include "cli.h"

#include <zlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "display/picture.h"
#include "platform/posix/terminal.h"
#include "pngfile.h"
#include "wavfile.h"

namespace zoe::ztr {

namespace {

using Json = nlohmann::ordered_json;

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIx32, value);
    return text;
}

uint32_t crc(const uint8_t* bytes, size_t count) {
    uLong value = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    while (count > 0) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
        value = crc32(value, bytes, piece);
        bytes += piece;
        count -= piece;
    }
    return static_cast<uint32_t>(value);
}


struct KindTotals {
    uint32_t count = 0;
    uint64_t bytes = 0;
};

struct Totals {
    KindTotals kinds[4];
    uint32_t masks[3] = {};  // by Form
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
        std::snprintf(text, sizeof text, "offset %" PRIu32, p.offset);
    else
        std::snprintf(text, sizeof text, "frame %" PRId32 ", offset %" PRIu32, p.frame, p.offset);
    return text;
}

// Says when --background had no effect, as the player would show nothing of it.
void noteBackground(const std::string& path, const PlayOptions& options, const PlayInfo& info,
                    std::ostream& err) {
    if (options.background.empty() || info.steps == 0) return;
    if (!info.insideBackground)
        err << "ztr: " << path << ": wider than 160 pixels, so played without the background\n";
    else if (!info.backgroundShown)
        err << "ztr: " << options.background
            << ": no TV.BLT there; played as the player does without the background files\n";
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

void printInfo(const std::string& name, const Walk& walk, bool json, std::ostream& out) {
    const VideoHeader& h = walk.header;
    const Totals t = totalsOf(walk);
    double seconds = 0;
    const bool timed = playingTime(h, &seconds);
    const size_t errors = errorCount(walk);
    if (json) {
        Json j;
        j["file"] = name;
        j["fileBytes"] = walk.fileSize;
        if (walk.headerRead) {
            j["width"] = h.width;
            j["height"] = h.height;
            j["colors"] = h.colorCount;
            j["frames"] = h.frameCount;
            j["transparentColor"] = h.transparentColor;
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
            for (int k = 0; k < 4; ++k)
                kinds[kJsonKindNames[k]] = {{"count", t.kinds[k].count}, {"bytes", t.kinds[k].bytes}};
            j["records"] = kinds;
            j["masks"] = {{"raw", t.masks[1]}, {"packed", t.masks[2]}};
            j["changeBytes"] = {
                {"raw", t.changeBytes[1]}, {"packed", t.changeBytes[2]}, {"none", t.changeBytes[0]}};
            j["soundBytes"] = t.soundBytes;
            if (t.largest)
                j["largestRecord"] = {
                    {"frame", t.largest->frame}, {"offset", t.largest->offset}, {"bytes", t.largest->size}};
            else
                j["largestRecord"] = nullptr;
            j["recordsRead"] = walk.records.size();
            j["refused"] = t.refused;
            j["truncated"] = walk.truncated;
        }
        j["errors"] = errors;
        j["warnings"] = walk.problems.size() - errors;
        out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
        return;
    }
    out << "file:             " << name << " (" << walk.fileSize << " bytes)\n";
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
        for (int k = 0; k < 4; ++k) {
            char text[96];
            std::snprintf(text, sizeof text, "%-18s%5" PRIu32 " %10" PRIu64 "\n", labels[k],
                          t.kinds[k].count, t.kinds[k].bytes);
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
        out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
        return;
    }
    for (const Problem& p : walk.problems)
        out << name << ": " << where(p) << ": " << (p.warning ? "warning: " : "error: ")
            << p.message << "\n";
    const size_t errors = errorCount(walk);
    const size_t warnings = walk.problems.size() - errors;
    out << name << ": ";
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
                  std::ostream& err) {
    bool failedSteps = false;
    bool headed = false;
    PlayInfo info;
    std::string error;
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
        out << v.step << ", " << v.result << ", " << hex8(crc(v.screen, 64000)) << ", "
            << hex8(crc(v.dac, 768)) << ", "
            << (v.samples ? hex8(crc(v.samples, v.sampleCount)) : std::string("-")) << "\n";
        return static_cast<bool>(out);
    };
    if (!playVideo(path, options, onStep, &info, &error)) {
        err << "ztr: " << path << ": " << (error.empty() ? "cannot write the listing" : error) << "\n";
        return kExitProblems;
    }
    noteBackground(path, options, info, err);
    if (failedSteps) {
        err << "ztr: " << path << ": some steps could not decode their record (result -2)\n";
        return kExitProblems;
    }
    return kExitOk;
}

int exportVideo(const std::string& path, const std::string& outDir, const ExportOptions& options,
                std::ostream& out, std::ostream& err) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        err << "ztr: cannot create " << outDir << ": " << ec.message() << "\n";
        return kExitProblems;
    }
    PlayInfo info;
    std::string error;
    WavWriter wav;
    bool wavOpen = false;
    int64_t failedSteps = 0;
    uint32_t rate = 0;
    auto onStep = [&](const StepView& v) {
        const VideoHeader& h = info.header;
        if (v.step == 0 && h.soundMode != 0) {
            rate = h.soundRate;
            if (rate == 0) {
                rate = 11025;
                err << "ztr: " << path << ": the header gives no sound rate; sound.wav says "
                    << rate << " samples/s\n";
            }
            const std::string wavPath = (std::filesystem::path(outDir) / kSoundFileName).string();
            if (!openWav(&wav, wavPath, rate)) {
                error = "cannot create " + wavPath;
                return false;
            }
            wavOpen = true;
        }
        if (v.result < 0) ++failedSteps;
        uint8_t palette[768];
        widenPalette(v.dac, palette);
        const std::string png = (std::filesystem::path(outDir) / stepFileName(v.step)).string();
        bool written;
        if (options.framesOnly) {
            if (!v.picture) {
                error = "no frame buffer";
                return false;
            }
            written = writeIndexedPng(png, picturePixels(v.picture), pictureWidth(v.picture),
                                      pictureHeight(v.picture), palette, &error);
        } else {
            written = writeIndexedPng(png, v.screen, 320, 200, palette, &error);
        }
        if (!written) return false;
        if (wavOpen && v.samples) appendWav(&wav, v.samples, v.sampleCount);
        if (options.progress)
            err << "\rztr: step " << v.step + 1 << " of " << info.steps << std::flush;
        return true;
    };
    const bool played = playVideo(path, options.play, onStep, &info, &error);
    if (options.progress && info.steps > 0) err << "\n";
    if (played) noteBackground(path, options.play, info, err);
    if (wavOpen && !closeWav(&wav) && played) error = "cannot write the sound file";
    if (!played || !error.empty()) {
        err << "ztr: " << path << ": " << error << "\n";
        return kExitProblems;
    }
    out << "wrote " << info.steps << (info.steps == 1 ? " picture" : " pictures");
    if (wavOpen) out << " and " << kSoundFileName << " (" << wav.samples << " samples at " << rate
                     << " samples/s)";
    out << " to " << outDir << "\n";
    if (failedSteps) {
        err << "ztr: " << path << ": " << failedSteps
            << " steps could not decode their record (result -2)\n";
        return kExitProblems;
    }
    return kExitOk;
}

int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"ztr: inspect, check and export ZOETRON \".ZTR\" videos", "ztr"};
    app.set_version_flag("--version", std::string("ztr ") + ZTR_VERSION);
    app.require_subcommand(1);

    std::string file;
    bool json = false;
    CLI::App* info = app.add_subcommand("info", "Print the header and a summary of the records");
    info->add_option("FILE", file, "the video file")->required()->check(CLI::ExistingFile);
    info->add_flag("--json", json, "print one JSON object");

    CLI::App* check = app.add_subcommand(
        "check", "Check every record as the player reads it; exit 1 on any error");
    check->add_option("FILE", file, "the video file")->required()->check(CLI::ExistingFile);
    check->add_flag("--json", json, "print the problems as one JSON object");

    ExportOptions exportOptions;
    std::string outDir;
    int64_t steps = -1;
    int zoom = 128;
    std::string background;
    auto playOptions = [&](CLI::App* sub) {
        sub->add_option("FILE", file, "the video file")->required()->check(CLI::ExistingFile);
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
    CLI::App* framecrc = app.add_subcommand(
        "framecrc", "Print one line of CRC-32s (screen, palette, sound) per frame step");
    playOptions(framecrc);

    const std::string first = argc >= 2 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "info" && first != "check" &&
        first != "export" && first != "framecrc") {
        err << "ztr: unknown command '" << argv[1]
            << "' (the commands are info, check, export and framecrc; see ztr --help)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            app.exit(e, out, err);  // --help, --version
            return kExitOk;
        }
        err << "ztr: " << e.what() << "\n(see ztr --help)\n";
        return kExitUsage;
    }

    PlayOptions play;
    play.steps = steps;
    play.zoom = static_cast<int16_t>(zoom);
    play.background = background;

    if (*info || *check) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!readWholeFile(file, &bytes, &error)) {
            err << "ztr: " << error << "\n";
            return kExitProblems;
        }
        const Walk walk = walkVideo(bytes.data(), bytes.size());
        if (*info)
            printInfo(file, walk, json, out);
        else
            printCheck(file, walk, json, out);
        return errorCount(walk) == 0 ? kExitOk : kExitProblems;
    }
    if (*exportCommand) {
        exportOptions.play = play;
        exportOptions.progress = posix::standardErrorIsTerminal();
        return exportVideo(file, outDir, exportOptions, out, err);
    }
    return writeFramecrc(file, play, out, err);
}

}  // namespace zoe::ztr

// ztr info: the header and a summary of the records, as text or JSON.
#include <cinttypes>
#include <cstdio>

#include "app/shownname.h"
#include "cli.h"
#include "shared.h"

namespace zoe::ztr {

namespace {

struct KindTotals {
    uint32_t count = 0;
    uint64_t bytes = 0;
};

// Running sums over the records of one walk. The arrays are indexed by enum value, not by the
// order in which the kinds are printed.
struct Totals {
    KindTotals kinds[kRecordKinds];  // by kind
    // Slot 1 counts raw masks and slot 2 packed ones, as the two printers label them; for the
    // change bytes slot 0 is "none".
    uint32_t masks[3] = {};          // by Form
    uint32_t changeBytes[3] = {};
    uint64_t soundBytes = 0;
    uint32_t refused = 0;
    // Points into the walk's own records, so it holds only while that walk lives and its records
    // stay unchanged; null when there are no records.
    const RecordInfo* largest = nullptr;
};

Totals totalsOf(const Walk& walk) {
    Totals t;
    for (const RecordInfo& r : walk.records) {
        KindTotals& k = t.kinds[static_cast<int>(r.kind)];
        ++k.count;
        k.bytes += r.size;
        // Only these two kinds are counted by form, so "none" under change bytes does not include
        // key or no-change records.
        if (r.kind == RecordKind::Change || r.kind == RecordKind::RowCopy) {
            ++t.masks[static_cast<int>(r.mask)];
            ++t.changeBytes[static_cast<int>(r.bytes)];
        }
        t.soundBytes += r.soundBytes;
        if (r.refused) ++t.refused;
        // The strict comparison keeps the earliest of several records of equal size.
        if (!t.largest || r.size > t.largest->size) t.largest = &r;
    }
    return t;
}

// Seconds of sound, when the video has sound and a rate.
bool playingTime(const VideoHeader& h, double* seconds) {
    // A zero rate is turned away before the division, and the caller's value is left alone on
    // false. The product is taken in floating point: 100 frames of 441 samples at 11025 a second
    // give 44100 / 11025 = 4 seconds.
    if (!hasSound(h.soundMode) || h.soundRate == 0 || h.frameCount < 1) return false;
    *seconds = static_cast<double>(h.frameCount) * h.soundLength / h.soundRate;
    return true;
}

// In the order of kRecordKindOrder, which infoJson walks with the same index; a change to that
// order must be made here and in printInfo's labels too.
const char* kJsonKindNames[4] = {"noChange", "key", "change", "rowCopy"};

}  // namespace

// Builds the object in two stages: header fields only if the header was read, record totals only
// if the video opens. The file's name and size and the problem counts are there in either case, so
// a damaged file still gives a usable object.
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
        // Colour 0 stands for no transparency and becomes null, so a reader cannot take it for a
        // colour index.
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
            // Two steps of lookup: k is the place in the printed order, and kRecordKindOrder turns
            // it into the kind whose value indexes the totals.
            const KindTotals& total = t.kinds[static_cast<int>(kRecordKindOrder[k])];
            kinds[kJsonKindNames[k]] = {{"count", total.count}, {"bytes", total.bytes}};
        }
        j["records"] = kinds;
        j["masks"] = {{"raw", t.masks[1]}, {"packed", t.masks[2]}};
        j["changeBytes"] = {
            {"raw", t.changeBytes[1]}, {"packed", t.changeBytes[2]}, {"none", t.changeBytes[0]}};
        j["soundBytes"] = t.soundBytes;
        // The key is present even with no records, as null, so the object keeps the same shape for
        // every video that opens.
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
    // Whatever errorCount does not count is a warning: 5 problems with 2 errors leave 3.
    j["warnings"] = walk.problems.size() - errors;
    return j;
}

// Gives the reason a file is not a video, or an empty string when it opens, has no problems or is
// over kLargestPlayableFile. With an unread header the first problem is the reason. With a header
// that was read, the first problem counts only if its text equals the one findHeaderProblem gives,
// so the two wordings must stay the same.
std::string notAVideo(const Walk& walk) {
    if (walk.problems.empty() || walk.opens || walk.fileSize > kLargestPlayableFile) return "";
    if (!walk.headerRead) return walk.problems.front().message;
    const HeaderProblem limit = findHeaderProblem(walk.header);
    return limit.found && walk.problems.front().message == limit.reason ? limit.reason : "";
}

// The text form follows the same two stages as infoJson. JSON gets the name as passed in, while
// the text passes it through shownName.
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
        if (hasSound(h.soundMode))
            out << " (mode " << static_cast<int>(h.soundMode) << "), " << h.soundRate
                << " samples/s, " << h.soundLength << " samples per frame";
        out << "\n";
        if (timed) {
            char text[32];
            // Three decimals, so 4 seconds print as "4.000 s".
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
            // The widths line up with the heading above: 18 for the label, 5 for the count, then a
            // space and 10 for the bytes. The longest values of both types still fit in the 96
            // characters.
            std::snprintf(text, sizeof text, "%-18s%5" PRIu32 " %10" PRIu64 "\n", labels[k],
                          total.count, total.bytes);
            out << text;
        }
        out << "masks:            raw " << t.masks[1] << ", packed " << t.masks[2] << "\n";
        out << "change bytes:     raw " << t.changeBytes[1] << ", packed " << t.changeBytes[2]
            << ", none " << t.changeBytes[0] << "\n";
        // Left out for a silent video, where the JSON form still gives the number.
        if (hasSound(h.soundMode)) out << "sound bytes:      " << t.soundBytes << "\n";
        if (t.largest)
            out << "largest record:   frame " << t.largest->frame << " at offset "
                << t.largest->offset << ", " << t.largest->size << " bytes\n";
    }
    if (!walk.problems.empty())
        out << "problems:         " << errors << " errors, " << walk.problems.size() - errors
            << " warnings (ztr check lists them)\n";
}

}  // namespace zoe::ztr

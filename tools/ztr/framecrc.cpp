// ztr framecrc: one line of CRC-32s (screen, palette, sound) per frame step.
#include <libdeflate.h>

#include <cinttypes>
#include <cstdio>

#include "app/shownname.h"
#include "base/dac.h"
#include "cli.h"
#include "shared.h"

namespace zoe::ztr {

namespace {

// Zeros on the left are kept, so 0x1a2b gives "00001a2b"; the nine characters are eight digits and
// the closing null.
std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIx32, value);
    return text;
}

// CRC-32 as zlib computes it.
uint32_t crc(const uint8_t* bytes, size_t count) {
    return static_cast<uint32_t>(libdeflate_crc32(0, bytes, count));
}

}  // namespace

int writeFramecrc(const std::string& path, const PlayOptions& options, std::ostream& out,
                  std::ostream& err, bool showProgress) {
    setActivity("listing ", shownName(path));
    bool failedSteps = false;
    bool headed = false;
    // The callback reads this by reference while playVideo is still running: the header, steps and
    // background flag are filled in before the first step.
    PlayInfo info;
    std::string error;
    Progress progress;
    if (showProgress) progress.err = &err;
    // A step that drew nothing leaves the screen's checksum as it was, one
    // that wrote no colours the colour table's.
    std::string screenCrc, dacCrc;
    auto onStep = [&](const StepView& v) {
        // The heading waits for the first step because the video's size and sound mode are known
        // only once it is open. A run of no steps prints no heading.
        if (!headed) {
            const VideoHeader& h = info.header;
            out << "#video " << h.width << "x" << h.height << ", " << h.frameCount
                << " frames, sound " << soundModeName(h.soundMode) << ", zoom " << options.zoom
                << ", background " << (info.backgroundShown ? "shown" : "none") << "\n";
            out << "#step, result, screen, palette, sound\n";
            headed = true;
        }
        if (v.result < 0) failedSteps = true;
        // Step 0 has both flags set, so neither checksum is empty when the first line is written.
        if (v.screenChanged) screenCrc = hex8(crc(v.screen, platform::kScreenBytes));
        if (v.paletteWritten) dacCrc = hex8(crc(v.dac, kPaletteBytes));
        out << v.step << ", " << v.result << ", " << screenCrc << ", " << dacCrc << ", "
            << (v.samples ? hex8(crc(v.samples, v.sampleCount)) : std::string("-")) << "\n";
        progress.update("step", v.step + 1, info.steps);
        // A failed stream ends the run: playVideo then returns false and leaves the error empty,
        // which selects the "cannot write the listing" message below.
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
    // A negative result does not stop the listing; the remaining steps are written first and the
    // exit status tells of it afterwards.
    if (failedSteps) {
        err << "ztr: " << shownName(path)
            << ": some steps could not decode their record (result -2)\n";
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace zoe::ztr

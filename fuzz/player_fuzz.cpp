// A whole ".ZTR" video from the input, played the way a user plays it: opened
// on the headless platform with expanded memory present or absent, stepped a
// bounded number of times at a zoom and corner from the input, inside the
// "TV" background or not, with a key or two, closed, and its palette written
// back into the in-memory copy of the file.
//
// The first kControlBytes bytes choose the run; the rest is the video file.
// Checks, besides the sanitizers: every step returns -2 or a frame index
// below the frame count, the screen stays in graphics mode while it plays,
// and closing releases every heap block and expanded-memory page. When the
// run is allocation-failure free, the same video played from expanded memory
// and through the read-ahead buffer gives the same results and the same
// screen, colour table and write-back; the first of the two runs uses the
// change-mask and scaler paths the input names, the second the fastest ones,
// and may defer drawing from its second step to its last or past it, which
// leaves the same screen unless a refused key frame lost it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/player.h"
#include "app/run.h"
#include "display/scaler_paths.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "video/changemask_paths.h"
#include "video/videostate.h"

namespace {

using namespace zoe;

constexpr size_t kControlBytes = 12;
constexpr int kMaxSteps = 40;
constexpr const char* kVideoName = "CLIP.ZTR";

struct Control {
    bool expandedMemory = false;
    bool soundDriver = false;
    bool background = false;
    bool wholePlayer = false;  // runPlayer with scripted keys, else the steps directly
    bool readOnly = false;
    bool fewPages = false;  // expanded memory too small for the file
    bool failAllocation = false;
    bool tileRecords = false;  // the records repeated: longer files, more refills
    int steps = 1;
    int16_t zoom = kNaturalZoom;
    int16_t x = 0, y = 0;
    uint16_t keys[2] = {};
    int keyDelays[2] = {};
    uint16_t pages = 0;
    int failAt = 0;
    int tiles = 1;
    int fullAnswers = 0;  // queue-state answers of "still full" before each free one
    bool writeBack = false;
    MaskPath maskPath = MaskPath::Avx2;
    bool portableScaler = false;
    bool deferDrawing = false;  // in the second run, steps 1 on drawn only when needed
    bool resumeBeforeLast = false;
};

constexpr uint16_t kKeys[16] = {27,  32,  '+', '-', '1',      '2',      'P', 'p',
                                '+', '-', '1', '2', 256 + 72, 256 + 59, 'x', 256 + 80};

Control readControl(const uint8_t* c) {
    Control k;
    k.expandedMemory = c[0] & 1;
    k.soundDriver = c[0] & 2;
    k.background = c[0] & 4;
    k.wholePlayer = c[0] & 8;
    k.readOnly = c[0] & 16;
    k.fewPages = c[0] & 32;
    k.failAllocation = c[0] & 64;
    k.tileRecords = c[0] & 128;
    k.steps = 1 + c[1] % kMaxSteps;
    k.zoom = static_cast<int16_t>(4 + readWord(c + 2) % 509);
    const int16_t rawX = static_cast<int16_t>(readWord(c + 4));
    const int16_t rawY = static_cast<int16_t>(readWord(c + 6));
    k.x = rawX;
    k.y = rawY;
    k.keys[0] = kKeys[c[8] & 15];
    k.keys[1] = kKeys[c[8] >> 4];
    k.keyDelays[0] = c[9] & 7;
    k.keyDelays[1] = (c[9] >> 3) & 7;
    k.pages = static_cast<uint16_t>(c[9] >> 6);
    k.failAt = 1 + c[10] % 24;
    k.tiles = 1 + (c[10] >> 3) % 24;
    k.fullAnswers = c[11] & 3;
    k.writeBack = c[11] & 4;
    k.maskPath = static_cast<MaskPath>(((c[11] >> 3) & 3) % 3);
    k.portableScaler = c[11] & 32;
    k.deferDrawing = c[11] & 64;
    k.resumeBeforeLast = c[11] & 128;
    return k;
}

// A full-screen background: 320 x 200 in colours 0 to 15, and a palette.
std::vector<uint8_t> backgroundPicture() {
    std::vector<uint8_t> b(4 + 320 * 200);
    b[0] = 320 & 0xFF;
    b[1] = 320 >> 8;
    b[2] = 200;
    b[3] = 0;
    for (size_t i = 4; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i / 320 + i) & 15);
    return b;
}

std::vector<uint8_t> backgroundPalette() {
    std::vector<uint8_t> p(kPaletteBytes);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
    return p;
}

// The video file: the input after the control bytes, its records (whatever
// follows the header and a palette of colorCount entries) repeated when asked.
std::vector<uint8_t> videoBytes(const uint8_t* data, size_t size, const Control& k) {
    std::vector<uint8_t> file(data, data + size);
    if (!k.tileRecords || file.size() < kHeaderBytes) return file;
    VideoHeader h;
    if (!parseHeader(file.data(), file.size(), &h)) return file;
    const size_t colors = h.colorCount < 0 ? 0 : (h.colorCount > 256 ? 256 : h.colorCount);
    const size_t first = kHeaderBytes + colors * 3;
    if (first >= file.size()) return file;
    const std::vector<uint8_t> records(file.begin() + static_cast<std::ptrdiff_t>(first),
                                       file.end());
    for (int t = 1; t < k.tiles; ++t) file.insert(file.end(), records.begin(), records.end());
    return file;
}

struct Outcome {
    std::vector<int16_t> results;
    std::vector<uint8_t> screen;
    std::vector<uint8_t> dac;
    std::vector<uint8_t> file;
    int status = -1;
    bool screenLost = false;
};

void check(bool condition) {
    if (!condition) std::abort();
}

void setUp(const std::vector<uint8_t>& file, const Control& k, bool expandedMemory) {
    resetRun();
    headless::reset();
    if (expandedMemory) {
        // Enough pages for the file and a little more (a full 16 MB costs
        // more to set up than the whole run), or too few.
        const auto enough = static_cast<uint16_t>(file.size() / 16384 + 2);
        headless::setExpandedMemory(true, k.fewPages ? k.pages : enough);
    }
    headless::setSoundDriver(k.soundDriver);
    for (int i = 0; i < 64; ++i) {
        if (k.fullAnswers > 0) headless::scriptQueueState(2, k.fullAnswers);
        headless::scriptQueueState(0, 1);
    }
    headless::addFile(kVideoName, file, k.readOnly);
    if (k.background) {
        static const std::vector<uint8_t> picture = backgroundPicture();
        static const std::vector<uint8_t> palette = backgroundPalette();
        headless::addFile("TV.BLT", picture);
        headless::addFile("TV.PAL", palette);
    }
    if (k.failAllocation) headless::failAllocation(k.failAt);
}

// The corner as given at a zoom other than 128, else kept inside the screen
// where the natural-size drawing needs it.
void corner(const Control& k, int16_t width, int16_t height, int16_t* x, int16_t* y) {
    if (k.zoom != kNaturalZoom) {
        *x = static_cast<int16_t>(k.x % 1700 - 1300);
        *y = static_cast<int16_t>(k.y % 1100 - 800);
        return;
    }
    const int roomX = 320 - width + 1, roomY = 200 - height + 1;
    *x = static_cast<int16_t>(static_cast<uint16_t>(k.x) % roomX);
    *y = static_cast<int16_t>(static_cast<uint16_t>(k.y) % roomY);
}

Outcome playSteps(const std::vector<uint8_t>& file, const Control& k, bool expandedMemory,
                  bool defer) {
    Outcome out;
    setUp(file, k, expandedMemory);
    setGraphicsMode();
    const uint16_t frames = openVideo(kVideoName);
    if (frames != 0) {
        int16_t width = 0, height = 0;
        check(videoSize(&width, &height));
        check(width >= 1 && width <= 320 && height >= 1 && height <= 200);
        if (k.background && width <= kWidestInBackground) {
            buildReservation();
            showBackground("TV", 0, 0);
            fitPalette(playerState.reservation);
        }
        int16_t x = 0, y = 0;
        corner(k, width, height, &x, &y);
        const int resumeAt = k.resumeBeforeLast ? k.steps - 1 : k.steps;
        for (int s = 0; s < k.steps; ++s) {
            if (defer && s == 1 && s < resumeAt) deferDrawing();
            if (defer && s == resumeAt && s > 1) out.screenLost = !resumeDrawing(x, y, k.zoom);
            const int16_t r = stepVideo(x, y, k.zoom);
            check(r == -2 || (r >= 0 && r < static_cast<int16_t>(frames)));
            out.results.push_back(r);
            if (s == 0) capturePalette();
            if (s == k.keyDelays[0]) changeBrightness(k.keys[0] & 1 ? -1 : 1);
            if (s == k.keyDelays[1] && (k.keys[1] == '+' || k.keys[1] == '-')) rewindVideo();
        }
        if (!videoState.drawing) out.screenLost = !resumeDrawing(x, y, k.zoom);
        check(videoState.drawing);
        closeVideo();
        check(stepVideo(x, y, k.zoom) == -1);
        if (k.writeBack) out.status = writePaletteBack(kVideoName) ? 1 : 0;
    }
    setTextMode();
    out.screen.assign(headless::screen(), headless::screen() + 64000);
    out.dac.assign(headless::dac(), headless::dac() + kPaletteBytes);
    out.file = headless::fileBytes(kVideoName);
    return out;
}

Outcome playWhole(const std::vector<uint8_t>& file, const Control& k, bool expandedMemory) {
    Outcome out;
    setUp(file, k, expandedMemory);
    headless::pushKey(k.keys[0], k.keyDelays[0]);
    headless::pushKey(k.keys[1], k.keyDelays[1]);
    // The last key stops the run after about `steps` turns, whatever came before.
    headless::pushKey(k.writeBack ? 'P' : 27, k.steps);
    const char* argv[] = {"ZOETRON", "CLIP", nullptr};
    out.status = runPlayer(2, argv);
    check(out.status >= kExitNormal && out.status <= kExitWriteBackFailed &&
          out.status != kExitUsage);
    out.screen.assign(headless::screen(), headless::screen() + 64000);
    out.dac.assign(headless::dac(), headless::dac() + kPaletteBytes);
    out.file = headless::fileBytes(kVideoName);
    return out;
}

// The processor may lack the path asked for; the fastest one is used then.
void choosePaths(MaskPath maskPath, bool portableScaler) {
    if (!selectMaskPath(maskPath)) selectMaskPath(bestMaskPath());
    selectScalerPath(portableScaler ? ScalerPath::Portable : bestScalerPath());
}

Outcome play(const std::vector<uint8_t>& file, const Control& k, bool expandedMemory,
             bool defer = false) {
    Outcome out = k.wholePlayer ? playWhole(file, k, expandedMemory)
                                : playSteps(file, k, expandedMemory, defer);
    check(!videoState.isOpen);
    check(headless::liveBlocks() == 0);
    check(headless::emsHandlesLive() == 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The write-back message is not wanted among libFuzzer's output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    const Control k = readControl(data);
    const std::vector<uint8_t> file = videoBytes(data + kControlBytes, size - kControlBytes, k);
    choosePaths(k.maskPath, k.portableScaler);
    const Outcome first = play(file, k, k.expandedMemory);
    choosePaths(bestMaskPath(), false);
    if (k.expandedMemory && !k.failAllocation) {
        // The storage mode changes where the bytes come from, and the paths
        // how fast they are drawn, never what is shown.
        const Outcome second = play(file, k, false, k.deferDrawing);
        check(first.results == second.results);
        check(second.screenLost || first.screen == second.screen);
        check(first.dac == second.dac);
        check(first.file == second.file);
        check(first.status == second.status);
    }
    return 0;
}

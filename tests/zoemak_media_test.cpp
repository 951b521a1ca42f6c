// zoemak's video files: which frame each record shows and where the sound
// lands (driven with made-up times), the picture's shape on the 4:3 screen,
// and clips made with the ffmpeg command turned into videos whose size,
// records, pace and sound are checked as the player plays them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "job.h"
#include "media.h"
#include "pacing.h"
#include "platform/headless/headless.h"
#include "tests/support/temp_dir.h"
#include "verify.h"
#include "video/format.h"
#include "video/videostate.h"

namespace fs = std::filesystem;
using namespace zoe::zoemak;

namespace {

// The records each frame shows, frame by frame, for frames at `times`.
std::vector<uint32_t> pace(double recordRate, const std::vector<double>& times, double end,
                           double cut = NAN, double start = 0) {
    // A record count can be given only once the next frame's time is known, so paceFrame answers
    // for the frame before, and finishPacing gives the last frame what remains up to `end`.
    // `times` must hold at least one frame.
    Pacer pacer;
    // 0.04 is the step assumed for a frame without a time, and 32768 the most records given in
    // all.
    startPacer(pacer, recordRate, start, cut, 0.04, 32768);
    std::vector<uint32_t> shown(times.size(), 0);
    for (size_t i = 0; i < times.size(); ++i) {
        const uint32_t given = paceFrame(pacer, times[i]);
        // The first call has no frame before it, so its answer goes uncounted.
        if (i > 0) shown[i - 1] += given;
    }
    shown.back() += finishPacing(pacer, end);
    return shown;
}

}  // namespace

TEST(ZoemakPacing, EachRecordShowsTheLatestFrameAtOrBeforeItsTime) {
    const double ntsc = 30000.0 / 1001;
    std::vector<double> ntscTimes;
    for (int i = 0; i < 60; ++i) ntscTimes.push_back(i / ntsc);
    struct Case {
        const char* name;
        double rate;
        std::vector<double> times;
        double end, cut, start;
        std::vector<uint32_t> shown;
    };
    // At 25 records a second the records fall at 0, 0.04, 0.08 and so on. For the held frame those
    // at 0.04 to 0.16 come before the frame at 0.2, which gives {1, 4, 1}. At 10 a second only 0
    // and 0.1 come before the end at 0.16, and the latest frame at 0.1 is the one from 0.08.
    // Started at 0.06 and cut at 0.14, the records fall at 0.06 and 0.10, so the frames from 0.04
    // and 0.08 show once each.
    const std::vector<Case> cases = {
        {"one frame per record", 25, {0, 0.04, 0.08}, 0.12, NAN, 0, {1, 1, 1}},
        {"a frame held over the gap after it", 25, {0, 0.04, 0.2}, 0.24, NAN, 0, {1, 4, 1}},
        {"frames between records are passed over",
         10,
         {0, 0.04, 0.08, 0.12},
         0.16,
         NAN,
         0,
         {1, 0, 1, 0}},
        {"a repeated time: the later frame", 25, {0, 0.04, 0.04, 0.08}, 0.12, NAN, 0, {1, 0, 1, 1}},
        {"a time running backwards counts as the one before",
         25,
         {0, 0.08, 0.04, 0.12},
         0.16,
         NAN,
         0,
         {2, 0, 1, 1}},
        {"no time: one step after the frame before", 25, {0, NAN, NAN}, 0.12, NAN, 0, {1, 1, 1}},
        {"a stream that starts late shows its first frame from the start",
         25,
         {0.1, 0.14},
         0.18,
         NAN,
         0,
         {4, 1}},
        {"cut by --start and --duration",
         25,
         {0, 0.04, 0.08, 0.12, 0.16},
         0.2,
         0.14,
         0.06,
         {0, 1, 1, 0, 0}},
        {"a last frame of no length adds no record", 25, {0, 0.04}, 0.04, NAN, 0, {1, 0}},
        {"one frame of no length still shows", 25, {0}, 0, NAN, 0, {1}},
        {"every frame before --start: none shows", 25, {0, 0.04}, 0.08, NAN, 1, {0, 0}},
        {"an absurd jump stops at the limit", 25, {0, 1e300}, 1e300, NAN, 0, {32768, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pace(c.rate, c.times, c.end, c.cut, c.start), c.shown);
    }
    // 29.97 frames a second at 11025 / 368 = 29.96 records: one frame in
    // about 30 s falls between records, none in two seconds.
    const std::vector<uint32_t> shown = pace(11025.0 / 368, ntscTimes, 60 / ntsc);
    EXPECT_EQ(std::vector<uint32_t>(shown.begin(), shown.end()), std::vector<uint32_t>(60, 1));
}

TEST(ZoemakPacing, SoundIsLaidOnTheRecordsTimeLine) {
    // One stretch of decoded samples, the time it claims to start at, and how it should be split:
    // silence put before it, samples skipped at its front, samples taken.
    struct Piece {
        double seconds;
        size_t count;
        Placement want;
    };
    struct Case {
        const char* name;
        double start;
        uint64_t most;
        std::vector<Piece> pieces;
    };
    // At 11025 samples a second 0.5 s is 5512.5 samples, rounded to 5513 of silence, and a start
    // at 0.1 s drops 1103 of 2000. A piece stamped at sample 200 when 100 are laid is 9 ms off,
    // and is joined on with no silence. With 1500 at most, the second thousand is cut to 500 and
    // the third skipped whole.
    const std::vector<Case> cases = {
        {"pieces back to back",
         0,
         100000,
         {{0, 1000, {0, 0, 1000}}, {1000 / 11025.0, 500, {0, 0, 500}}}},
        {"a late start after silence", 0, 100000, {{0.5, 100, {5513, 0, 100}}}},
        {"samples before the start dropped", 0.1, 100000, {{0, 2000, {0, 1103, 897}}}},
        {"a gap within the tolerance kept as it comes",
         0,
         100000,
         {{0, 100, {0, 0, 100}}, {200 / 11025.0, 100, {0, 0, 100}}}},
        {"an overlap dropped", 0, 100000, {{0, 1000, {0, 0, 1000}}, {0, 1000, {0, 1000, 0}}}},
        {"no time: follows", 0, 100000, {{0, 10, {0, 0, 10}}, {NAN, 10, {0, 0, 10}}}},
        {"at most `most`",
         0,
         1500,
         {{0, 1000, {0, 0, 1000}},
          {1000 / 11025.0, 1000, {0, 0, 500}},
          {2000 / 11025.0, 1000, {0, 1000, 0}}}},
        {"an absurd time fills with silence up to `most`", 0, 3000, {{1e300, 10, {3000, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layer remembers how much is laid so far, so a case's pieces go into it in order and
        // each case starts a new one.
        SoundLayer layer;
        startSoundLayer(layer, 11025, c.start, c.most);
        for (const Piece& piece : c.pieces) {
            const Placement got = placeSound(layer, piece.seconds, piece.count);
            EXPECT_EQ(got.silence, piece.want.silence);
            EXPECT_EQ(got.skip, piece.want.skip);
            EXPECT_EQ(got.take, piece.want.take);
        }
    }
}

TEST(ZoemakPacing, PicturesKeepTheirShapeOnTheFourByThreeScreen) {
    struct Case {
        const char* name;
        int width, height;
        double pixelAspect;
        Fit fit;
        int boxWidth, boxHeight;
        Shape want;
    };
    // At 4:3 the pixels of a 320 x 200 screen are 1.2 times as tall as wide. 16:9 at full width is
    // 320 * 9 / 16 = 180 square rows, or 150 of these; the portrait picture at full height is 240
    // * 9 / 16 = 135 wide. To cover, 1920 x 1080 keeps 1440 columns and loses 240 on each side;
    // the portrait keeps 810 rows and loses 1110, split 554 and 556. 720 pixels of 64/45 are as
    // wide as 1024 square ones, again 16:9. The sliver would round to no row and is held at one.
    const std::vector<Case> cases = {
        {"4:3", 640, 480, 1, Fit::Contain, 320, 200, {320, 200}},
        {"16:9", 1920, 1080, 1, Fit::Contain, 320, 200, {320, 150}},
        {"16:9 from wide pixels", 720, 576, 64.0 / 45, Fit::Contain, 320, 200, {320, 150}},
        {"portrait 9:16", 1080, 1920, 1, Fit::Contain, 320, 200, {135, 200}},
        {"16:9 cropped to fill", 1920, 1080, 1, Fit::Cover, 320, 200, {320, 200, 240, 240, 0, 0}},
        {"portrait cropped to fill",
         1080,
         1920,
         1,
         Fit::Cover,
         320,
         200,
         {320, 200, 0, 0, 554, 556}},
        {"stretched", 1920, 1080, 1, Fit::Stretch, 320, 200, {320, 200}},
        {"inside a box of its own", 1920, 1080, 1, Fit::Contain, 160, 200, {160, 75}},
        {"a sliver keeps one row", 10000, 1, 1, Fit::Contain, 320, 200, {320, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape got =
            fitPicture(c.width, c.height, c.pixelAspect, c.fit, c.boxWidth, c.boxHeight);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.cropLeft, c.want.cropLeft);
        EXPECT_EQ(got.cropRight, c.want.cropRight);
        EXPECT_EQ(got.cropTop, c.want.cropTop);
        EXPECT_EQ(got.cropBottom, c.want.cropBottom);
    }
}

namespace {

using zoe::test::TempDir;

// Makes a clip with the ffmpeg command: `args` between its input options
// and the output name.
void ffmpeg(const std::string& args, const std::string& output) {
    // -nostdin keeps ffmpeg from reading the test's own input, and -y keeps it from asking before
    // it replaces a file.
    const std::string line = "ffmpeg -nostdin -loglevel error -y " + args + " '" + output + "'";
    // The assertion leaves this helper only, so a test goes on after a clip that could not be
    // made.
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

struct RunResult {
    int status;
    std::string out, err;
};
// Runs the job inside the test process, with empty input and string streams for its output, so its
// messages can be searched without a shell.
RunResult run(const Job& job) {
    std::istringstream in;
    std::ostringstream out, err;
    const int status = runJob(job, in, out, err);
    return RunResult{status, out.str(), err.str()};
}

// `output` is given without an extension; the job adds .ZTR, which is why the tests look for
// OUT.ZTR.
Job videoJob(const std::string& input, const std::string& output) {
    Job job;
    job.inputs = {input};
    job.output = output;
    return job;
}

// Reads the header alone, not the records. EXPECT is used because a function that returns a value
// cannot hold an ASSERT.
zoe::VideoHeader headerOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(zoe::kHeaderBytes);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    zoe::VideoHeader header;
    EXPECT_TRUE(zoe::parseHeader(bytes.data(), bytes.size(), &header)) << path;
    return header;
}

}  // namespace

#if ZOE_HAVE_MEDIA

TEST(ZoemakVideoFiles, ShapeAndPaceFollowTheSource) {
    TempDir dir;
    const std::string tone = "-f lavfi -i sine=frequency=440:duration=2 ";
    ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=1 " + tone +
               "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest",
           dir / "four-three.mp4");
    ffmpeg("-f lavfi -i testsrc2=size=64x36:rate=30000/1001:duration=2 " + tone +
               "-c:v libvpx -c:a libvorbis -shortest",
           dir / "ntsc.webm");
    ffmpeg("-f lavfi -i testsrc2=size=64x36:rate=25:duration=1 -an -c:v libx264 -pix_fmt yuv420p",
           dir / "silent.mkv");
    ffmpeg("-f lavfi -i testsrc=size=36x64:rate=10:duration=1 -an -c:v mpeg4", dir / "tall.avi");
    // Frames at 0, 0.1, 0.15, 0.4, 0.45 s...: a variable frame rate.
    ffmpeg("-f lavfi -i testsrc=size=32x24:rate=20:duration=1 " + tone +
               "-vf select='not(eq(mod(n\\,4)\\,2))' -fps_mode vfr -c:v libx264 -pix_fmt yuv420p "
               "-c:a aac -shortest",
           dir / "vfr.mp4");
    ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame", dir / "tone.mp3");
    ffmpeg("-f lavfi -i testsrc=size=40x30:rate=5:duration=1 -f apng", dir / "moving.png");
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        int width, height, records;
        int soundLength;  // 0: silent
        std::string says;
    };
    // The samples per record are the sound rate over the frame rate, rounded: 11025 / 25 = 441,
    // 11025 / 29.97 = 367.9 or 368, 11025 / 10 = 1102.5 or 1103, 22050 / 25 = 882. The variable
    // clip averages 15 frames a second, which gives 735. Without sound a second holds 70 records
    // whatever the source's rate, so the one-second clips at 25, 10 and 5 frames give 70; adding
    // --audio brings the silent clip back to 25.
    const std::vector<Case> cases = {
        {"4:3 at 25 fps with sound",
         "four-three.mp4",
         {},
         320,
         200,
         25,
         441,
         "plays at 25.00 records per second (11025 / 441)"},
        {"16:9 at 30000/1001 with sound",
         "ntsc.webm",
         {},
         320,
         150,
         60,
         368,
         "plays at 29.96 records per second (11025 / 368)"},
        {"silent: 70 records a second",
         "silent.mkv",
         {},
         320,
         150,
         70,
         0,
         "silent: one record per 70 Hz refresh"},
        {"its sound left out", "four-three.mp4", {"--no-sound"}, 320, 200, 70, 0, "silent"},
        {"portrait inside the TV background",
         "tall.avi",
         {},
         135,
         200,
         70,
         0,
         "160 wide or less: it plays inside the TV background"},
        {"cropped to fill", "ntsc.webm", {"--fit", "cover"}, 320, 200, 60, 368, ""},
        {"stretched to --size", "ntsc.webm", {"--size", "100x50"}, 100, 50, 60, 368, ""},
        {"--start and --duration",
         "ntsc.webm",
         {"--start", "0.5", "--duration", "1"},
         320,
         150,
         30,
         368,
         ""},
        {"a variable frame rate at its average",
         "vfr.mp4",
         {},
         320,
         200,
         16,
         735,
         "15 frames decoded, 11 shown"},
        {"--fps sets the samples per record",
         "four-three.mp4",
         {"--fps", "10"},
         320,
         200,
         10,
         1103,
         "plays at 10.00 records per second"},
        {"a higher rate", "four-three.mp4", {"--rate", "22050"}, 320, 200, 25, 882, ""},
        {"an animated PNG", "moving.png", {}, 320, 200, 70, 0, "5 frames decoded, 5 shown"},
        {"--audio gives a silent file sound",
         "silent.mkv",
         {"--audio", "tone.mp3"},
         320,
         150,
         25,
         441,
         "plays at 25.00 records per second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job = videoJob(dir / c.input, dir / "OUT");
        // Options are walked in pairs of name and value. The job's fields are set directly, so the
        // flags that mark a duration or a rate as given are set here too.
        for (size_t i = 0; i < c.options.size(); i += 2) {
            const std::string& option = c.options[i];
            const std::string value = i + 1 < c.options.size() ? c.options[i + 1] : "";
            if (option == "--no-sound") {
                job.noSound = true;
                // --no-sound has no value, so the index steps back by one; at 0 the unsigned index
                // wraps to its largest value and the loop's += 2 brings it to 1.
                --i;
            } else if (option == "--fit") {
                job.fit = value;
            } else if (option == "--size") {
                job.size = value;
            } else if (option == "--start") {
                job.start = std::stod(value);
            } else if (option == "--duration") {
                job.duration = std::stod(value);
                job.durationGiven = true;
            } else if (option == "--fps") {
                job.fps = std::stod(value);
                job.fpsGiven = true;
            } else if (option == "--rate") {
                job.rate = static_cast<uint32_t>(std::stoi(value));
            } else if (option == "--audio") {
                job.audio = dir / value;
            }
        }
        const RunResult r = run(job);
        ASSERT_EQ(r.status, 0) << r.err;
        const zoe::VideoHeader header = headerOf(dir / "OUT.ZTR");
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        // Within one record: containers round times to milliseconds.
        EXPECT_NEAR(header.frameCount, c.records, 1) << r.out;
        EXPECT_EQ(zoe::hasSound(header.soundMode), c.soundLength != 0);
        if (c.soundLength != 0) {
            EXPECT_EQ(header.soundLength, c.soundLength);
            EXPECT_EQ(header.soundRate, job.rate);
        }
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Removed so that the next case cannot read this one's result.
        fs::remove(dir / "OUT.ZTR");
    }
    // On a terminal the progress counts the source's time.
    Job job = videoJob(dir / "ntsc.webm", dir / "OUT");
    // Progress goes to the error stream, apart from the report that the cases above read from
    // `out`.
    job.progress = true;
    const RunResult r = run(job);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2.0 s of 2.0 s of the source"), std::string::npos) << r.err;
}

TEST(ZoemakVideoFiles, PictureAndSoundChangeInTheSameRecord) {
    TempDir dir;
    // Dark grey for a second, then white; silence for a second, then a
    // loud tone.
    ffmpeg(
        "-f lavfi -i color=c=0x202020:size=32x24:rate=25:duration=1 "
        "-f lavfi -i color=c=white:size=32x24:rate=25:duration=1 "
        "-f lavfi -i sine=frequency=1000:duration=2 "
        "-filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v];"
        "[2:a]volume=volume=0:enable=lt(t\\,1)[a]' -map '[v]' -map '[a]' "
        "-c:v libx264 -pix_fmt yuv420p -c:a flac",
        dir / "change.mkv");
    Job job = videoJob(dir / "change.mkv", dir / "OUT");
    job.sound = "raw";
    const RunResult r = run(job);
    ASSERT_EQ(r.status, 0) << r.err;
    namespace hl = zoe::headless;
    // The headless machine is shared by the whole process: it is reset before use, and set to
    // collect queued blocks before the open so that none is missed.
    hl::reset();
    hl::setSoundDriver(true);
    hl::collectQueuedBlocks();
    ASSERT_EQ(zoe::openVideo((dir / "OUT.ZTR").c_str()), 50);
    int16_t x, y;
    naturalCorner(320, 200, &x, &y);
    int firstBright = -1;
    for (int k = 0; k < 50; ++k) {
        zoe::stepVideo(x, y, 128);
        const uint8_t index = hl::screen()[(y + 100) * 320 + x + 160];
        const auto& dac = hl::dac();
        // The DAC holds six-bit components. Grey 0x20 is about 8 of 63 and white 63, so 40 tells
        // them apart, and red alone is enough for greys.
        if (firstBright < 0 && dac[index * 3] > 40) firstBright = k;
    }
    zoe::closeVideo();
    // The block queued with record k plays while picture k + 1 shows.
    int firstLoud = -1;
    const auto& blocks = hl::queuedBlocks();
    for (size_t k = 0; k < blocks.size() && firstLoud < 0; ++k) {
        // Unsigned 8-bit sound rests at 128, so loudness is the greatest distance from it. Adding
        // one below turns the block's number into that of the picture it is heard with: block 24
        // belongs to picture 25.
        int loudest = 0;
        for (uint8_t sample : blocks[k].samples)
            loudest = std::max(loudest, std::abs(sample - 128));
        if (loudest > 8) firstLoud = static_cast<int>(k) + 1;
    }
    // Counted before the reset, because `blocks` refers to the headless machine's own list.
    const size_t queued = blocks.size();
    hl::reset();
    EXPECT_EQ(queued, 50u);
    EXPECT_EQ(firstBright, 25);
    EXPECT_EQ(firstLoud, 25);
}

TEST(ZoemakVideoFiles, DamagedAndUnusableFilesAreRefusedAndNothingIsWritten) {
    TempDir dir;
    // +faststart puts the index at the front of the file, so the cut copy still says it holds 50
    // frames while part of their data is gone.
    ffmpeg(
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i sine=duration=2 "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart",
        dir / "whole.mp4");
    ffmpeg("-f lavfi -i sine=duration=1 -c:a aac", dir / "sound.m4a");
    // 480 s at 70 records a second would be 33600 records, more than the 32767 that the header's
    // signed 16-bit count holds; 32767 / 70 gives the 468.10 s expected below.
    ffmpeg("-f lavfi -i color=size=16x16:rate=1:duration=480 -c:v libx264 -pix_fmt yuv420p",
           dir / "long.mp4");
    {
        std::ifstream whole(dir / "whole.mp4", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), {});
        // Written before the damage, since `bytes` is changed in place. Each unnamed stream closes
        // at the end of its statement, so the file is complete by the time a job reads it.
        std::ofstream(dir / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
        // A fixed seed gives the same damage on each run.
        std::mt19937 random(3);
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
            bytes[i] = static_cast<char>(random());
        std::ofstream(dir / "damaged.mp4", std::ios::binary) << bytes;
        std::ofstream(dir / "garbage.bin", std::ios::binary) << std::string(5000, '\x17');
        // An AVI whose codec's tag no decoder knows.
        ffmpeg("-f lavfi -i testsrc=size=32x24:rate=10:duration=1 -c:v mpeg4", dir / "known.avi");
        std::ifstream known(dir / "known.avi", std::ios::binary);
        std::string avi((std::istreambuf_iterator<char>(known)), {});
        // The new tag is as long as the old one, so sizes and offsets stored in the AVI still
        // hold. Each search starts over, and the loop ends once no FMP4 is left.
        for (size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4"))
            avi.replace(at, 4, "QZQZ");
        std::ofstream(dir / "unknown.avi", std::ios::binary) << avi;
        // Only a source for unknown.avi; left in place it would be an eighth file in the count at
        // the end.
        fs::remove(dir / "known.avi");
    }
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"cut short",
         "cut.mp4",
         {"cut.mp4: the file is cut short: it holds 50 frames, but its video ends after",
          "nothing was written"}},
        {"damaged", "damaged.mp4", {"damaged.mp4", "damaged", "frames", "nothing was written"}},
        {"no video stream",
         "sound.m4a",
         {"sound.m4a: no video stream (the file holds only sound)"}},
        {"not a video", "garbage.bin", {"garbage.bin: not a PNG, GIF or video file zoemak reads"}},
        {"a codec no decoder knows",
         "unknown.avi",
         {"unknown.avi: the installed FFmpeg libraries have no decoder for its video (a codec "
          "they do not know, tagged QZQZ)"}},
        {"too long for the records",
         "long.mp4",
         {"long.mp4 (480.00 s) is too long", "32767 records hold 468.10 s", "--duration 468.10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(videoJob(dir / c.input, dir / "OUT"));
        EXPECT_EQ(r.status, 1);
        // Searching backwards from position 0 can match only there, which makes this a test for
        // the prefix.
        EXPECT_EQ(r.err.rfind("zoemak: ", 0), 0u) << r.err;
        // One newline means that the whole complaint is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        for (const std::string& words : c.says)
            EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "OUT.ZTR"));
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 7u);  // the inputs alone: no temporary file is left
}

#else

TEST(ZoemakVideoFiles, WithoutTheLibrariesAVideoFileNamesThePackagesToInstall) {
    TempDir dir;
    // The content is no video either, but the answer expected is about the libraries.
    std::ofstream(dir / "clip.mp4") << "not a picture";
    const RunResult r = run(videoJob(dir / "clip.mp4", dir / "OUT"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("needs the FFmpeg libraries: install libavformat-dev"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "OUT.ZTR"));
}

#endif

// Control of the headless platform: the screen, the DAC, the keyboard, the
// expanded memory, the sound driver and the heap held in memory, so that tests
// and tools can drive the player and look at everything it did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zoe::headless {

// Back to power-on: text mode, screen and DAC zero, no keys, expanded memory
// absent, sound driver absent, no scripted answers, no queued blocks, no
// allocation failure armed, in-memory files removed, no message boxes shown.
// Live heap blocks are not released (a test that leaks them sees it in
// liveBlocks()).
void reset();

// --- Screen and colour table ----------------------------------------------
const uint8_t* screen();       // the 64000 screen bytes
const uint8_t* dac();          // kPaletteBytes six-bit values, register order
int modeSwitches();            // how many times a mode was set since reset
int paletteWrites();           // DAC data bytes written since reset
int unguardedPaletteWrites();  // of those, written with interrupts on
bool interruptsEnabled();      // the processor's interrupt flag
int retraceReads();            // looks at the retrace status bit since reset
// The VGA BIOS's default DAC contents for mode 0x13: kPaletteBytes six-bit values.
const uint8_t* biosDefaultPalette();

// --- Keyboard ---------------------------------------------------------------
// Key codes as the player counts them: 1..255 a character, 256 + n the
// extended key whose second code is n (it is served as 0 then n).
// Each key becomes ready once the keystroke check has been asked `afterChecks`
// more times than when the previous key in the script became ready (0: ready
// at once, in order): pushKey(k, 3) lets three checks after the one that saw
// the previous key (or after reset) pass without k, and the fourth see it. Reading a character when no key is ready takes the next
// scripted key at once; with none left it answers Esc (27), so nothing hangs.
// `whenRead`, when given, runs as the key is read (its last code served): a
// test's way to change things at that moment of a run, e.g. swap a file.
void pushKey(uint16_t code, int afterChecks = 0, std::function<void()> whenRead = {});
int keystrokeChecks();  // calls of the keystroke check since reset
int pendingKeys();      // keys scripted and not yet read

// --- Expanded memory ----------------------------------------------------------
constexpr uint16_t kDefaultEmsPages = 1024;  // 16 MB
// Present with `pages` pages of 16 KB, or absent.
void setExpandedMemory(bool present, uint16_t pages = kDefaultEmsPages);
uint16_t emsPagesFree();
int emsHandlesLive();

// --- Sound driver -------------------------------------------------------------
// The driver keeps no block: each one queued is handed, as it is queued, to
// the sink registered (none after reset). Queueing works the same with a
// sink or without one.
struct QueuedSound {
    const uint8_t* samples = nullptr;  // valid during the call only; nullptr when
                                       // the far address names no heap memory
    uint32_t sampleCount = 0;          // count, or less where the memory ends
    uint16_t count = 0;                // the samples the record asks for
    uint16_t rate = 0;
};
using SoundSink = void (*)(const QueuedSound& block, void* context);
// Every block from now on goes to `sink` with `context` (nullptr: nowhere).
void setSoundSink(SoundSink sink, void* context);

// A sink that keeps a copy of every queued block, for tests that look at what
// was queued: collectQueuedBlocks() registers it (emptied), queuedBlocks()
// gives what it kept.
struct QueuedBlock {
    std::vector<uint8_t> samples;  // a copy, taken when the block was queued
    uint16_t count = 0;
    uint16_t rate = 0;
};
void collectQueuedBlocks();
const std::vector<QueuedBlock>& queuedBlocks();
// Drops the copies kept so far, so that a long run that looks at each block
// as it comes keeps none of them.
void forgetQueuedBlocks();

void setSoundDriver(bool present);
// Answers of the queue-state call, in order: `answer` repeated `times` times,
// then the next entry. When the script is used up the answer is `fallback`.
void scriptQueueState(uint16_t answer, int times);
void setQueueStateFallback(uint16_t answer);  // 0 unless set
int queueCalls();                             // blocks queued since reset, whatever sink took them
int prepareCalls();
int queueStateCalls();

// --- Heap --------------------------------------------------------------------
// Make the n-th allocation from now fail (1 = the next one); 0 disarms.
void failAllocation(int n);
int liveBlocks();
uint64_t liveBytes();
uint64_t peakBytes();

// --- Files --------------------------------------------------------------------
// A file held in memory: opened by name before the disk is looked at, written
// in place (writes may extend it). Each file added is a new file, with an
// identity (platform::fileIdentity) of its own. Reads and writes go through the same DOS
// calls as disk files.
void addFile(const std::string& name, std::vector<uint8_t> bytes, bool readOnly = false);
bool hasFile(const std::string& name);
std::vector<uint8_t> fileBytes(const std::string& name);
void removeFile(const std::string& name);
// The same file (open handles on it included) now holds `bytes`, as after
// another program wrote into it or cut it short; its identity is kept.
void rewriteFile(const std::string& name, std::vector<uint8_t> bytes);
// As a rename (mv): the file `from` now answers to `to`, in place of any
// file of that name; it keeps its identity and bytes, and handles open on a
// file it replaced keep that file.
void renameFile(const std::string& from, const std::string& to);
// While set, another process holds a lock on the file: platform::fileLock
// on it fails, as it does while an open of it here holds one.
void lockElsewhere(const std::string& name, bool locked = true);
// Calls of fileRead and fileWrite, with the size each asked for.
const std::vector<uint32_t>& readSizes();
const std::vector<uint32_t>& writeSizes();

// --- Message boxes -----------------------------------------------------------
// Every box platform::showMessage showed since reset, in order; each is
// closed as soon as it is shown.
struct ShownMessage {
    platform::MessageKind kind = platform::MessageKind::Information;
    std::string title;
    std::string text;
};
const std::vector<ShownMessage>& shownMessages();

}  // namespace zoe::headless

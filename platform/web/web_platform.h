// The pieces of the web platform that its parts share: the 70 Hz clock of
// the VGA's graphics mode, the ways of giving the browser the processor, the
// presenter that every platform call which may wait runs, and the sound
// driver's idle state.
//
// The player's loop blocks, as it did under DOS; the page lives on because
// the program is built with Asyncify, and every call that waits (the retrace
// status, the sound driver's queue state, the keystroke check, the key read)
// unwinds to the browser and is resumed from its event loop.
#pragma once

#include <cstdint>

namespace zoe::web {

// Mode 0x13 refreshes 70 times a second; the vertical retrace begins each
// refresh and lasts about 1 ms. Times are milliseconds of the page's clock
// (performance.now()).
constexpr double kRefreshMs = 1000.0 / 70.0;
constexpr double kRetraceMs = 1.0;
double nowMs();
int64_t refreshIndex(double ms);
double refreshStart(int64_t index);

// Gives the browser the processor once, for as short a time as it allows (a
// zero-delay message, not a timer, which browsers hold back by 4 ms or more).
void yieldToBrowser();
// Gives the browser the processor until `ms`: through a timer when that is
// a millisecond or more away (browsers end timers late, never early), else
// once through a zero-delay message.
void waitUntil(double ms);
// The same, ended early when the sound's output reports what it played.
void waitUntilWoken(double ms);
// How many times the browser was given the processor since the page loaded.
uint64_t yieldCount();

// Shows the screen when it or the colour table changed and no picture was
// shown yet in the current refresh. The screen is compared with the picture
// shown once per refresh, or at once with `lookNow` (a frame was just drawn).
void serviceScreen(bool lookNow = false);
bool graphicsMode();

// True when the sound driver has no block playing and none waiting.
bool soundIdle();
// Drops every block: the program has left the graphics mode.
void soundStop();

// The page's pause (transport.cpp): the milliseconds the page's clock has
// stood still by the browser's clock `browserMs`, and the hold, at each
// giving of the processor, until the pause ends.
double pausedMs(double browserMs);
void holdWhilePaused();

// The graphics mode starts a run: the keystroke checks are counted from 0
// again and keys typed before it are not kept.
void startRun();

}  // namespace zoe::web

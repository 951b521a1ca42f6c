// The pieces of the SDL platform that its parts share: the 70 Hz clock of the
// VGA's graphics mode, the screen memory and DAC, the picture, the keyboard,
// the window service that every platform call which may wait runs, the sound
// driver's idle state, and the measurement log.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;
struct SDL_KeyboardEvent;
struct SDL_SysWMmsg;

namespace zoe::sdl {

// Mode 0x13 refreshes 70 times a second (449 lines at 31.47 kHz); the
// vertical retrace begins each refresh. Times are nanoseconds of the
// monotonic clock since the platform first looked at it.
constexpr int64_t kRefreshNs = 1'000'000'000 / 70;  // 14285714 ns
// How long the retrace status bit stays set in each refresh.
constexpr int64_t kRetraceNs = 1'000'000;
int64_t nowNs();
int64_t refreshIndex(int64_t ns);
int64_t refreshStart(int64_t index);
void sleepUntil(int64_t ns);

// The hints every part of SDL is started with, and SDL's end at exit, which
// closes the audio device (so that, for one, SDL's disk audio file is
// complete).
void startSdl();

// The display system itself (x11.cpp; nothing where SDL is built without X
// or runs on another display system).
//
// Failed X requests (a focus change racing the window manager's mapping of
// the window, say) are of no consequence to the picture, but Xlib's own
// handler ends the program for them: ignoreXErrors installs one that lets
// them pass.
void ignoreXErrors();
// Asks SDL for the display system's own events, for lookAtWindowSystem.
void watchWindowSystem();
// Keys held down when the window shows its first picture (a key still held
// from the run before) are not presses: noteHeldKeys notes them then, and
// forgetReleasedKeys, when the window takes the focus, forgets those
// released while it did not have it.
void noteHeldKeys(SDL_Window* window);
void forgetReleasedKeys(SDL_Window* window);
// What one of the display system's events means here: the press of a key
// (held since before the first picture, or not), the window destroyed by
// another program, or nothing. SDL gives the key and text events of a
// press after it.
enum class WindowSystemEvent : uint8_t { Other, FreshKey, HeldKey, Destroyed };
WindowSystemEvent lookAtWindowSystem(const SDL_SysWMmsg& message, SDL_Window* window);
// ALSA's own error lines are not printed (alsa.cpp).
void quietAlsa();
// Nor the Wayland client library's log lines (wayland.cpp).
void quietWayland();

// Pumps the window's events (keys, closing, resizing) and shows the screen
// when it or the colour table changed and no picture was shown yet in the
// current refresh. The screen is compared with the picture shown once per
// refresh, or at once with `lookNow` (a frame has just been drawn). Also
// turns a SIGINT or SIGTERM into an Esc keystroke.
void serviceWindow(bool lookNow = false);

// True while a window is open (in the graphics mode, from the first call
// that may show a picture on).
bool windowOpen();
// Alt+Enter and F11: desktop full screen and back.
void toggleFullScreen();

// The screen memory and the DAC (dac.cpp). resetScreen gives mode 0x13's
// start: every pixel 0, the VGA BIOS's default palette, the DAC index at 0.
void resetScreen();
void resetDacIndex();
// The 256 registers, three 6-bit values each.
const uint8_t* dacValues();
// True when the DAC was written since the picture last shown took its
// colours; markDacShown is called when it took them.
bool dacChanged();
void markDacShown();

// The picture (present.cpp): draws the screen through the DAC into the
// window and hands it to the display; false when the window has no pixels
// to draw into. screenChanged tells whether the screen differs from the
// picture last shown. forgetPresented is for a new window, whose pixel
// format is not known yet.
bool presentScreen(SDL_Window* window);
bool screenChanged();
void forgetPresented();

// The keyboard and the stop signals (keys.cpp). A SIGINT or SIGTERM, taken
// by takeStopSignal, and a closed window call requestStop, which gives one
// Esc keystroke in the run.
void installSignals();
void takeStopSignal();
void requestStop();
void keyDown(const SDL_KeyboardEvent& key);
void textTyped(const char* text);
// Puts one keystroke into the keyboard buffer of 15 (an extended one is read
// as 0, then `code`); false when the buffer is full and it was dropped.
bool bufferKeystroke(uint8_t code, bool extended);
// While set, the key and text events are those of a key held since before
// the first picture, and are dropped.
void dropHeldKeyEvents(bool drop);

// True when the sound driver has no block playing or waiting and the last
// samples it handed to the device have played.
bool soundIdle();

// The window's icon (icon.cpp): the PNG the program carries, decoded into
// rows of RGBA bytes, top row first; false when it cannot be decoded.
// setWindowIcon gives it to the window.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
bool decodeWindowIcon(WindowIcon* icon);
void setWindowIcon(SDL_Window* window);

// The name of the video file the window shows in its title, taken from the
// file services when a ".ZTR" file is opened.
void noteOpenedFile(const char* path);

// Measurement log: when the environment variable ZOE_SDL_TIMING_LOG names a
// file, the platform notes there every block queued ("queue N t"), every
// block start ("start N t"), every picture shown ("present t") and every
// opening of the audio device ("device RATE t"), t in nanoseconds of the
// clock above, written when the program ends.
enum class LogEvent : uint8_t { Queue, Start, Present, Device };
void logEvent(LogEvent event, uint32_t block, int64_t ns);

}  // namespace zoe::sdl

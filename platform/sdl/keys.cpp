// The keyboard in a window, and the signals that stop the player.
//
// SDL's text and key events become the keystrokes DOS gave: characters as
// their codes, other keys as 0 followed by the code a PC keyboard gives.
// Closing the window, its destruction by another program, SIGINT and
// SIGTERM arrive as Esc.
//
// The keystrokes wait in a buffer of 15, as in the PC's BIOS: a keystroke
// that finds it full is dropped, so that keys typed or repeated faster than
// the frames never pile up behind an Esc. An extended key takes one place,
// holding both its codes, as a BIOS keystroke did. The Esc of a closed
// window or a signal is never dropped: it waits for a free place.
#include <SDL.h>
#include <signal.h>

#include <array>
#include <csignal>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe {
namespace {

constexpr uint8_t kEsc = 27;
constexpr size_t kBufferKeys = 15;

struct Keystroke {
    uint8_t code = 0;
    bool extended = false;  // read as 0, then the code
};

struct KeyBuffer {
    std::array<Keystroke, kBufferKeys> slots{};
    size_t first = 0;
    size_t count = 0;
    bool zeroRead = false;     // the first keystroke is extended and its 0 was read
    bool stopWaiting = false;  // the stop's Esc found the buffer full
};
KeyBuffer keys;
volatile std::sig_atomic_t stopSignal = 0;
bool closeRequested = false;
bool droppingHeld = false;

void onStopSignal(int) { stopSignal = 1; }

void pushKey(uint8_t code) {
    if (!droppingHeld) sdl::bufferKeystroke(code, false);
}
void pushExtended(uint8_t code) {
    if (!droppingHeld) sdl::bufferKeystroke(code, true);
}

uint8_t take() {
    const Keystroke front = keys.slots[keys.first];
    if (front.extended && !keys.zeroRead) {
        keys.zeroRead = true;
        return 0;
    }
    keys.zeroRead = false;
    keys.first = (keys.first + 1) % kBufferKeys;
    --keys.count;
    if (keys.stopWaiting) keys.stopWaiting = !sdl::bufferKeystroke(kEsc, false);
    return front.code;
}

}  // namespace

namespace sdl {

bool bufferKeystroke(uint8_t code, bool extended) {
    if (keys.count == kBufferKeys) return false;
    keys.slots[(keys.first + keys.count) % kBufferKeys] = Keystroke{code, extended};
    ++keys.count;
    return true;
}

void installSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program the usual way, should the player
    // not come back to the keyboard.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void takeStopSignal() {
    if (stopSignal == 0) return;
    stopSignal = 0;
    requestStop();
}

void requestStop() {
    if (closeRequested) return;
    closeRequested = true;
    keys.stopWaiting = !sdl::bufferKeystroke(kEsc, false);
}

void dropHeldKeyEvents(bool drop) { droppingHeld = drop; }

// Keys that give no text: their DOS codes, or 0 followed by the PC
// keyboard's code for the extended ones.
void keyDown(const SDL_KeyboardEvent& key) {
    if (droppingHeld) return;
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0) {
        if (key.repeat == 0) toggleFullScreen();
        return;
    }
    if (sym == SDLK_F11) {
        if (key.repeat == 0) toggleFullScreen();
        return;
    }
    switch (sym) {
        case SDLK_ESCAPE: pushKey(kEsc); return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: pushKey(13); return;
        case SDLK_BACKSPACE: pushKey(8); return;
        case SDLK_TAB: pushKey(9); return;
        case SDLK_F1:
        case SDLK_F2:
        case SDLK_F3:
        case SDLK_F4:
        case SDLK_F5:
        case SDLK_F6:
        case SDLK_F7:
        case SDLK_F8:
        case SDLK_F9:
        case SDLK_F10: pushExtended(static_cast<uint8_t>(59 + (sym - SDLK_F1))); return;
        case SDLK_F12: pushExtended(134); return;
        case SDLK_HOME: pushExtended(71); return;
        case SDLK_UP: pushExtended(72); return;
        case SDLK_PAGEUP: pushExtended(73); return;
        case SDLK_LEFT: pushExtended(75); return;
        case SDLK_RIGHT: pushExtended(77); return;
        case SDLK_END: pushExtended(79); return;
        case SDLK_DOWN: pushExtended(80); return;
        case SDLK_PAGEDOWN: pushExtended(81); return;
        case SDLK_INSERT: pushExtended(82); return;
        case SDLK_DELETE: pushExtended(83); return;
        default: break;
    }
    // Ctrl with a letter gives the control character, as DOS did; it makes
    // no text event.
    if ((mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0 && sym >= SDLK_a && sym <= SDLK_z) {
        pushKey(static_cast<uint8_t>(sym - SDLK_a + 1));
    }
}

void textTyped(const char* text) {
    // Characters of the ASCII range; others have no code the player knows.
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F) pushKey(byte);
    }
}

}  // namespace sdl

namespace platform {

bool keystrokeWaiting() {
    // A video without sound is paced by the window: each turn of the play
    // loop waits for the next refresh while no sound plays or waits.
    if (currentVideoMode() == kGraphicsMode && sdl::soundIdle()) {
        sdl::sleepUntil(sdl::refreshStart(sdl::refreshIndex(sdl::nowNs()) + 1));
    }
    sdl::serviceWindow(true);  // a frame was drawn since the last turn
    return keys.count > 0;
}

uint8_t readCharacter() {
    sdl::serviceWindow(true);
    while (keys.count == 0) {
        if (sdl::windowOpen()) {
            SDL_WaitEventTimeout(nullptr, 5);
        } else {
            sdl::sleepUntil(sdl::nowNs() + 5'000'000);
        }
        sdl::serviceWindow(true);
    }
    return take();
}

}  // namespace platform
}  // namespace zoe

// The keyboard: the page's key events become the keystrokes DOS gave,
// characters as their codes and other keys as 0 followed by the code a PC
// keyboard gives, in a buffer of 15 keystrokes as the PC BIOS kept (a key
// typed into a full buffer is lost). F11 and Alt+Enter toggle full screen.
// Keys are taken only while the graphics mode is on, so that the page's own
// buttons and keys work while nothing plays.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cstring>

#include "platform/platform.h"
#include "platform/web/web_platform.h"

extern "C" {
// zoetron_library.js.
void zoe_js_toggle_fullscreen();
void zoe_js_turn(int turn);
void zoe_js_key_read(int turn, int code);
}

namespace zoe {
namespace {

constexpr uint8_t kEsc = 27;
constexpr int kBufferKeys = 15;

// Keystrokes as the player counts them: 1..255 a character, 256 + n the
// extended key whose second code is n.
std::array<uint16_t, kBufferKeys> buffer{};
int head = 0;
int count = 0;
bool extendedHalfRead = false;  // the 0 of the front extended key was served
bool callbacksSet = false;
int turns = 0;  // keystroke checks since the graphics mode began
uint64_t yieldsAtLastTurn = 0;

void push(uint16_t code) {
    if (count == kBufferKeys) return;
    buffer[(head + count) % kBufferKeys] = code;
    ++count;
}

struct Named {
    const char* key;
    uint16_t code;
};

// Keys that give no character: their DOS codes, or 256 + the PC keyboard's
// extended code. Tab stays the browser's, to move between the page's
// controls (the player ignores it).
constexpr Named kNamedKeys[] = {
    {"Escape", kEsc},         {"Enter", 13},        {"Backspace", 8},
    {"F1", 256 + 59},         {"F2", 256 + 60},     {"F3", 256 + 61},
    {"F4", 256 + 62},         {"F5", 256 + 63},     {"F6", 256 + 64},
    {"F7", 256 + 65},         {"F8", 256 + 66},     {"F9", 256 + 67},
    {"F10", 256 + 68},        {"F12", 256 + 134},   {"Home", 256 + 71},
    {"ArrowUp", 256 + 72},    {"PageUp", 256 + 73}, {"ArrowLeft", 256 + 75},
    {"ArrowRight", 256 + 77}, {"End", 256 + 79},    {"ArrowDown", 256 + 80},
    {"PageDown", 256 + 81},   {"Insert", 256 + 82}, {"Delete", 256 + 83},
};

// The keystroke a key event stands for, or 0 for none.
uint16_t keystrokeOf(const EmscriptenKeyboardEvent& e) {
    for (const Named& n : kNamedKeys) {
        if (std::strcmp(e.key, n.key) == 0) return n.code;
    }
    const auto first = static_cast<unsigned char>(e.key[0]);
    if (first == 0 || e.key[1] != '\0') return 0;  // not one character
    // Ctrl with a letter gives the control character, as DOS did.
    if (e.ctrlKey && !e.altKey) {
        if (first >= 'a' && first <= 'z') return static_cast<uint16_t>(first - 'a' + 1);
        if (first >= 'A' && first <= 'Z') return static_cast<uint16_t>(first - 'A' + 1);
        return 0;
    }
    if (e.altKey || e.metaKey) return 0;
    return first >= 0x20 && first < 0x7F ? first : 0;
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
    if (!web::graphicsMode()) return EM_FALSE;
    if (std::strcmp(e->key, "F11") == 0 || (std::strcmp(e->key, "Enter") == 0 && e->altKey)) {
        if (!e->repeat) zoe_js_toggle_fullscreen();
        return EM_TRUE;
    }
    const uint16_t code = keystrokeOf(*e);
    if (code == 0) return EM_FALSE;  // the browser's own keys stay the browser's
    push(code);
    return EM_TRUE;
}

}  // namespace

namespace web {

void startRun() {
    head = 0;
    count = 0;
    extendedHalfRead = false;
    turns = 0;
}

}  // namespace web

namespace platform {

bool keystrokeWaiting() {
    if (!callbacksSet) {
        callbacksSet = true;
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE,
                                        onKeyDown);
    }
    ++turns;
    // A video without sound is paced by the screen: each turn of the play
    // loop after the first waits for the next refresh while no sound plays
    // or waits. The first has nothing to pace: its frame is the first
    // picture, shown as soon as it is drawn.
    if (turns > 1 && web::graphicsMode() && web::soundIdle()) {
        web::waitUntil(web::refreshStart(web::refreshIndex(web::nowMs()) + 1));
    }
    web::serviceScreen(true);  // a frame was drawn since the last turn
    zoe_js_turn(turns);
    // A turn that waited nowhere (the sound plays on while frames take
    // longer than its blocks) still lets the browser show the picture and
    // deliver the keys.
    if (web::yieldCount() == yieldsAtLastTurn) web::yieldToBrowser();
    yieldsAtLastTurn = web::yieldCount();
    return count > 0;
}

uint8_t readCharacter() {
    web::serviceScreen(true);
    while (count == 0) {
        web::waitUntil(web::nowMs() + 5.0);
    }
    const uint16_t code = buffer[head];
    if (code >= 256 && !extendedHalfRead) {
        extendedHalfRead = true;
        return 0;
    }
    extendedHalfRead = false;
    head = (head + 1) % kBufferKeys;
    --count;
    zoe_js_key_read(turns, code);
    return static_cast<uint8_t>(code & 0xFF);
}

}  // namespace platform
}  // namespace zoe

extern "C" {
// A keystroke from the page's on-screen buttons, as if typed.
EMSCRIPTEN_KEEPALIVE void zoe_press_key(int code) {
    if (code > 0 && code < 512 && zoe::web::graphicsMode()) zoe::push(static_cast<uint16_t>(code));
}
// Empties the buffer, so that a key pressed next is the next one read.
EMSCRIPTEN_KEEPALIVE void zoe_clear_keys() {
    zoe::head = 0;
    zoe::count = 0;
    zoe::extendedHalfRead = false;
}
}

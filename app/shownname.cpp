/*
 * Makes names printable by passing each byte through showByte, which both shownName forms share:
 * one fills the caller's buffer and may cut the text, the other grows a string and keeps it whole.
 */
#include "app/shownname.h"

namespace zoe {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The shown form of one byte, terminated; returns its length (1 or 4).
size_t showByte(unsigned char c, char form[5]) {
    if (!isControl(c)) {
        form[0] = static_cast<char>(c);
        form[1] = '\0';
        return 1;
    }
    static const char kHex[] = "0123456789abcdef";
    form[0] = '\\';
    form[1] = 'x';
    // High four bits, then low four: 0x1B gives '1' and 'b'.
    form[2] = kHex[c >> 4];
    form[3] = kHex[c & 15];
    form[4] = '\0';
    return 4;
}

}  // namespace

const char* shownName(const char* name, char* out, size_t room) {
    size_t used = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        char form[5];
        const size_t length = showByte(static_cast<unsigned char>(*p), form);
        // The + 1 holds a byte back for the terminator: with room 5 one escape fits, as 0 + 4 + 1
        // is not above 5.
        if (used + length + 1 > room) break;
        for (size_t i = 0; i < length; ++i) out[used++] = form[i];
    }
    out[used] = '\0';
    return out;
}

std::string shownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        char form[5];
        shown.append(form, showByte(static_cast<unsigned char>(c), form));
    }
    return shown;
}

}  // namespace zoe

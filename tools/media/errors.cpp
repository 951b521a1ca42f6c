/*
 * Asks the library for the words of a code and falls back on the bare number when it has none.
 */
#include "errors.h"

#include <cctype>

extern "C" {
#include <libavutil/error.h>
}

namespace zoe::media {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) {
        return "error " + std::to_string(code);
    }
    std::string words(text);
    // Words such as "HTTP" keep their capitals, as their second letter is upper case.
    if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[0])) &&
        std::islower(static_cast<unsigned char>(words[1]))) {
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    }
    return words;
}

}  // namespace zoe::media

#pragma once
// The FFmpeg libraries' error codes in words, for the tools' one-line
// messages.
#include <string>

namespace zoe::media {

// av_strerror's text for an AVERROR code, in lower case where the library
// capitalises its first word ("invalid data found when processing input").
std::string errorText(int code);

}  // namespace zoe::media

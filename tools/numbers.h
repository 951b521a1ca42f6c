// The tools' checks of numbers given on the command line, in the tools' own
// words: "--fps: abc is not a number above 0 and at most 1000". CLI11's own
// checks print their range with the type's limits (a 309-digit bound for a
// double) and take "nan".
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

namespace zoe::tools {

// A real number in [low, high] (above `low` when `aboveLow`): text, NaN and
// the infinities are refused like any number out of range.
inline CLI::Validator numberBetween(double low, bool aboveLow, double high,
                                    const std::string& range) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            const bool number = !text.empty() && end == text.c_str() + text.size();
            if (number && std::isfinite(value) && (aboveLow ? value > low : value >= low) &&
                value <= high)
                return {};
            return text + " is not a number " + range;
        },
        "");
}

// A whole number in [low, high], written in decimal digits (a sign only as
// a leading minus); `range` words the bounds ("from 4 to 512").
inline CLI::Validator wholeNumberBetween(int64_t low, int64_t high, const std::string& range) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
            bool whole = text.size() > digits;
            for (size_t i = digits; i < text.size() && whole; ++i)
                whole = text[i] >= '0' && text[i] <= '9';
            if (whole) {
                errno = 0;
                char* end = nullptr;
                const long long value = std::strtoll(text.c_str(), &end, 10);
                if (errno == 0 && value >= low && value <= high) return {};
            }
            return text + " is not a whole number " + range;
        },
        "");
}

}  // namespace zoe::tools

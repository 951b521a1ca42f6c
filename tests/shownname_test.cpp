// Names in messages: control characters escaped, every other byte kept, and
// the fixed-room form cut only between whole escapes.
#include <gtest/gtest.h>

#include <string>

#include "app/shownname.h"

namespace {

TEST(ShownName, EscapesControlCharactersOnly) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"CLIP.ZTR", "CLIP.ZTR"},
        {"a\nb.ztr", "a\\x0ab.ztr"},
        {"\x1b[2J", "\\x1b[2J"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \\ 'q'", "caf\xc3\xa9 \\ 'q'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoe::shownName(c.name), c.shown) << c.name;
        char out[64];
        EXPECT_EQ(std::string(zoe::shownName(c.name.c_str(), out, sizeof out)), c.shown) << c.name;
    }
}

TEST(ShownName, ShortRoomCutsBeforeAWholeEscape) {
    char out[8];
    // "ab" fits, "\x0a" would need 4 more bytes and the NUL: cut before it.
    EXPECT_STREQ(zoe::shownName("ab\ncdef", out, 6), "ab");
    EXPECT_STREQ(zoe::shownName("ab\ncdef", out, 7), "ab\\x0a");
    EXPECT_STREQ(zoe::shownName("abc", out, 1), "");
}

}  // namespace

// A name as a message shows it. A file name may hold any byte but '/' and
// NUL; a control character printed raw would move the cursor, clear the
// terminal or break the one line a message stands in. Bytes below 0x20 and
// 0x7F are therefore shown as \xHH (lower-case hex); every other byte, UTF-8
// included, is shown as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zoe {

// The shown form of `name` in `out`, `room` bytes with its terminating NUL
// (room >= 1). A form too long for the room is cut before the escape or byte
// that does not fit. Returns out.
const char* shownName(const char* name, char* out, size_t room);

// The whole shown form, for the tools.
std::string shownName(std::string_view name);

}  // namespace zoe

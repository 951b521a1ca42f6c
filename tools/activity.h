// What a tool is doing ("choosing the palette", "exporting NAME"), for its
// message when memory runs out: "zoemak: out of memory while choosing the
// palette". Kept in a fixed buffer, so that it is set and read without
// allocating, as it must be when none is left.
#pragma once

#include <cstdio>
#include <string>

namespace zoe::tools {

inline char activityText[512] = "reading the command line";

inline void setActivity(const char* what, const std::string& name = "") {
    std::snprintf(activityText, sizeof activityText, "%s%s", what, name.c_str());
}

inline const char* currentActivity() { return activityText; }

}  // namespace zoe::tools

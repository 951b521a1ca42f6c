// ztr check: every problem of the walk with its frame and offset.
#include <cinttypes>
#include <cstdio>

#include "app/shownname.h"
#include "cli.h"
#include "shared.h"

namespace zoe::ztr {

namespace {

// A problem tied to no frame is given by its offset alone. The longest text, with a frame of 11
// characters and an offset of 20, takes 46 and fits.
std::string where(const Problem& p) {
    char text[64];
    if (p.frame == kNoFrame)
        std::snprintf(text, sizeof text, "offset %" PRIu64, p.offset);
    else
        std::snprintf(text, sizeof text, "frame %" PRId32 ", offset %" PRIu64, p.frame, p.offset);
    return text;
}

}  // namespace

Json checkJson(const std::string& name, const Walk& walk) {
    Json problems = Json::array();
    for (const Problem& p : walk.problems)
        problems.push_back({{"frame", p.frame == kNoFrame ? Json(nullptr) : Json(p.frame)},
                            {"offset", p.offset},
                            {"severity", p.warning ? "warning" : "error"},
                            {"message", p.message}});
    // Warnings are what the error count leaves over: 5 problems with 2 errors give 3 warnings.
    // Warnings alone leave `ok` true.
    const size_t errors = errorCount(walk);
    Json j;
    j["file"] = name;
    j["ok"] = errors == 0;
    j["errors"] = errors;
    j["warnings"] = walk.problems.size() - errors;
    j["recordsRead"] = walk.records.size();
    j["problems"] = problems;
    return j;
}

void printCheck(const std::string& name, const Walk& walk, bool json, std::ostream& out) {
    if (json) {
        printJson(checkJson(name, walk), out);
        return;
    }
    // One line per problem in the walk's order, then the summary line, which is printed even when
    // there are no problems.
    for (const Problem& p : walk.problems)
        out << shownName(name) << ": " << where(p) << ": " << (p.warning ? "warning: " : "error: ")
            << p.message << "\n";
    const size_t errors = errorCount(walk);
    const size_t warnings = walk.problems.size() - errors;
    out << shownName(name) << ": ";
    // The record count is given only without errors: 40 records and 1 warning end as "ok, 40
    // records, 1 warning", 2 errors alone as "2 errors".
    if (errors == 0)
        out << "ok, " << walk.records.size() << " records";
    else
        out << errors << (errors == 1 ? " error" : " errors");
    if (warnings) out << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
    out << "\n";
}

}  // namespace zoe::ztr

/*
 * Carries an output file from a temporary name to its final one. beginOutput comes first, then any
 * number of writes, then finishOutput to rename or abandonOutput to drop the file. The OutputFile
 * passed between them remembers the first failure, after which later writes are refused and
 * finishOutput removes the temporary instead of renaming it. writeWholeOutput runs the whole
 * sequence for bytes already in memory.
 */
#include "outfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/posix/tool_files.h"

#include "app/shownname.h"

namespace zoe::ztr {

namespace {

// The system's reason for errno; a file-size limit (ulimit -f) in plain words.
std::string reason(int error) {
    if (error == EFBIG) return "file too large";
    return std::strerror(error);
}

// Keeps the first failure only, since later ones often follow from it. errno is turned into text
// before the other strings are built, as that work could change it. The result is false so that
// callers can return it directly.
bool fail(OutputFile* out, const char* what) {
    if (!out->failed) {
        const std::string why = reason(errno);
        out->failed = true;
        out->error = std::string("cannot ") + what + " " + shownName(out->path) + ": " + why;
    }
    return false;
}

}  // namespace

bool beginOutput(OutputFile* out, const std::string& path) {
    *out = OutputFile{};
    out->path = path;
    out->file = zoe::posix::createFileBeside(path, ".part", out->temporary);
    if (!out->file) return fail(out, "create");
    return true;
}

bool writeOutput(OutputFile* out, const void* bytes, size_t count) {
    if (out->failed || !out->file) return false;
    // A count of zero succeeds without touching the pointer, which may then be null.
    if (count != 0 && std::fwrite(bytes, 1, count, out->file) != count) return fail(out, "write");
    return true;
}

bool rewriteOutput(OutputFile* out, long offset, const void* bytes, size_t count) {
    if (out->failed || !out->file) return false;
    if (std::fseek(out->file, offset, SEEK_SET) != 0) return fail(out, "write");
    if (!writeOutput(out, bytes, count)) return false;
    if (std::fseek(out->file, 0, SEEK_END) != 0) return fail(out, "write");
    return true;
}

bool finishOutput(OutputFile* out) {
    if (out->file && !out->failed && std::fflush(out->file) != 0) fail(out, "write");
    // Closed even after a failed write; a close can itself report lost data, so it comes before
    // the rename.
    if (out->file && std::fclose(out->file) != 0) fail(out, "write");
    out->file = nullptr;
    if (!out->failed) {
        std::error_code ec;
        std::filesystem::rename(out->temporary, out->path, ec);
        if (!ec) return true;
        out->failed = true;
        out->error = "cannot write " + shownName(out->path) + ": " + ec.message();
    }
    abandonOutput(out);
    return false;
}

// May be called twice, as writeWholeOutput does after a failed finishOutput: the handle is cleared
// and removing an absent file does no harm.
void abandonOutput(OutputFile* out) {
    if (out->file) std::fclose(out->file);
    out->file = nullptr;
    std::error_code ignored;
    if (!out->temporary.empty()) std::filesystem::remove(out->temporary, ignored);
}

bool writeWholeOutput(const std::string& path, const void* bytes, size_t count,
                      std::string* error) {
    OutputFile out;
    try {
        if (beginOutput(&out, path) && writeOutput(&out, bytes, count) && finishOutput(&out))
            return true;
    } catch (...) {
        // Memory ran out on the way: no temporary stays behind.
        abandonOutput(&out);
        throw;
    }
    abandonOutput(&out);
    if (error) *error = out.error;
    return false;
}

}  // namespace zoe::ztr

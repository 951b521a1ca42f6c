// What ztr's commands share; see shared.h.
#include "shared.h"

#include <cstdio>
#include <filesystem>

#include "app/names.h"
#include "app/shownname.h"
#include "base/view.h"
#include "cli.h"
#include "platform/platform.h"
#include "stream/files.h"

namespace zoe::ztr {

namespace {

namespace fs = std::filesystem;

// The reason the platform gave for its last failed file call, or `fallback`.
std::string fileReason(const char* fallback) {
    const char* text = platform::fileErrorText();
    return text != nullptr && text[0] != '\0' ? text : fallback;
}

// The whole file read through the player's own file calls, or for a file of
// 4 GiB or more (which they cannot size) its first bytes and its size.
struct LoadedFile {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
};

// With `contents` false, a file under 4 GiB is only sized.
bool loadVideoFile(const std::string& path, LoadedFile* file, std::string* error,
                   bool contents = true) {
    const FileHandle handle =
        platform::fileOpen(path.c_str(), platform::FileAccess::ReadOnly, nullptr);
    if (handle == 0) {
        *error = shownName(path) + ": cannot open it: " + fileReason("refused");
        return false;
    }
    uint32_t end = 0;
    bool ok = true;
    if (platform::fileSeek(handle, 0, platform::SeekOrigin::End, &end)) {
        file->size = end;
        if (contents) {
            file->bytes.resize(end);
            ok = seekFile(handle, 0) == 0 && readFile(handle, file->bytes.data(), end);
            if (!ok) *error = shownName(path) + ": cannot read it: " + fileReason("read failed");
        }
    } else {
        // The player's size seek failed: for a file past 32 bits the header
        // is still worth reading.
        const std::string reason = fileReason("seek failed");
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > kLargestPlayableFile) {
            file->size = size;
            file->bytes.resize(kHeaderBytes);
            ok = seekFile(handle, 0) == 0 && readFile(handle, file->bytes.data(), kHeaderBytes);
            if (!ok) file->bytes.clear();
            ok = true;
        } else {
            *error = shownName(path) + ": cannot take its size: " + reason;
            ok = false;
        }
    }
    closeFile(handle);
    return ok;
}

// Reads and walks one named file for info or check; false, with the message
// given, when it cannot be read.
bool walkNamedFile(const std::string& given, Progress& progress, std::string* path, Walk* walk,
                   std::string* error) {
    *path = videoPathFor(given, error);
    if (path->empty()) return false;
    const std::string what = shownName(*path) + ": record";
    *walk = walkVideoFile(
        *path, [&](uint32_t done, uint32_t total) { progress.update(what, done, total); });
    progress.finish();
    if (!walk->fileNotOpened) return true;
    // The player's open could not open or size it: say why.
    LoadedFile file;
    if (!loadVideoFile(*path, &file, error, false)) return false;
    if (file.size > kLargestPlayableFile) {
        *walk = walkOversizedVideo(file.bytes.data(), file.bytes.size(), file.size);
    } else {
        walk->fileSize = file.size;
    }
    return true;
}

}  // namespace

void printJson(const Json& j, std::ostream& out) {
    out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Says when --background had no effect, as the player would show nothing of it.
void noteBackground(const std::string& path, const PlayOptions& options, const PlayInfo& info,
                    std::ostream& err) {
    if (options.background.empty() || info.steps == 0) return;
    if (!info.insideBackground)
        err << "ztr: " << shownName(path) << ": wider than " << zoe::kWidestInBackground
            << " pixels, so played without the background\n";
    else if (!info.backgroundShown)
        err << "ztr: " << shownName(options.background)
            << ": no TV.BLT there; played as the player does without the background files\n";
}

std::string videoPathFor(const std::string& given, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(given, ec);
    if (fs::exists(status) && !fs::is_directory(status)) return given;
    char* name = videoFileName(given.c_str());
    if (name == nullptr) {
        *error = shownName(given) + ": out of memory";
        return "";
    }
    const std::string path = name;
    platform::releaseBlock(name);
    uint16_t dosError = 0;
    const FileHandle handle =
        platform::fileOpen(path.c_str(), platform::FileAccess::ReadOnly, &dosError);
    if (handle != 0) {
        platform::fileClose(handle);
        return path;
    }
    if (dosError == platform::kErrorFileNotFound && fs::is_directory(status)) {
        *error = shownName(given) + ": is a folder, and there is no " + shownName(path);
    } else if (dosError == platform::kErrorFileNotFound) {
        *error = shownName(given) + ": no such file";
        if (path != given) *error += " (nor " + shownName(path) + ")";
    } else {
        *error = shownName(path) + ": cannot open it: " + fileReason("refused");
    }
    return "";
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    LoadedFile file;
    if (!loadVideoFile(path, &file, error)) return false;
    if (file.size > kLargestPlayableFile) {
        *error = shownName(path) + ": 4 GiB or more";
        return false;
    }
    *bytes = std::move(file.bytes);
    return true;
}

int inspectFiles(const std::vector<std::string>& names, bool check, bool json, bool showProgress,
                 std::ostream& out, std::ostream& err) {
    Progress progress;
    if (showProgress) progress.err = &err;
    Json all = Json::array();
    bool problems = false;
    for (size_t i = 0; i < names.size(); ++i) {
        setActivity("reading ", shownName(names[i]));
        std::string path, error;
        Walk walk;
        if (!walkNamedFile(names[i], progress, &path, &walk, &error)) {
            err << "ztr: " << error << "\n";
            problems = true;
            if (json) all.push_back({{"file", names[i]}, {"error", error}});
            continue;
        }
        if (errorCount(walk) != 0) problems = true;
        const std::string notVideo = check ? "" : notAVideo(walk);
        if (!notVideo.empty()) {
            // Its fields would be bytes of something else: only what is wrong.
            error = "'" + shownName(path) + "' is not a ZTR video: " + notVideo;
            err << "ztr: " << error << "\n";
            if (json) all.push_back({{"file", path}, {"error", error}});
            continue;
        }
        if (json) {
            all.push_back(check ? checkJson(path, walk) : infoJson(path, walk));
        } else if (check) {
            printCheck(path, walk, false, out);
        } else {
            if (i > 0) out << "\n";
            printInfo(path, walk, false, out);
        }
    }
    if (json && names.size() == 1 && !all[0].contains("error")) printJson(all[0], out);
    if (json && names.size() > 1) printJson(all, out);
    return problems ? kExitProblems : kExitOk;
}

}  // namespace zoe::ztr

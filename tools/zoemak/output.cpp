#include "output.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/dac.h"
#include "base/words.h"
#include "platform/platform.h"
#include "platform/posix/tool_files.h"

namespace zoe::zoemak {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

}  // namespace

std::string videoPath(const std::string& output) {
    if (endsWithNoCase(output, ".ZTR")) return output;
    return output + ".ZTR";
}

std::string backgroundStem(const std::string& output) {
    if (endsWithNoCase(output, ".BLT") || endsWithNoCase(output, ".PAL"))
        return output.substr(0, output.size() - 4);
    return output;
}

namespace {

// The temporary names being written, for the signal handlers: fixed slots,
// so that a handler only reads memory that is always there.
constexpr size_t kTemporarySlots = 8;
constexpr size_t kTemporaryLength = 4096;
char temporaryNames[kTemporarySlots][kTemporaryLength];

void rememberTemporary(const std::string& name) {
    if (name.size() >= kTemporaryLength) return;
    for (char* slot : temporaryNames)
        if (slot[0] == 0) {
            std::memcpy(slot, name.c_str(), name.size() + 1);
            return;
        }
}

void forgetTemporary(const std::string& name) {
    for (char* slot : temporaryNames)
        if (name == slot) slot[0] = 0;
}

extern "C" void removeTemporariesAndStop(int signal) {
    removeTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write '" + path + "': " + reason;
}

}  // namespace

void removeTemporaries() {
    for (char* slot : temporaryNames)
        if (slot[0] != 0) {
            std::remove(slot);
            slot[0] = 0;
        }
}

std::string systemReason(int code) {
    std::string reason = std::generic_category().message(code != 0 ? code : EIO);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

bool createOutput(OutputFile& output, const std::string& path, std::string& error) {
    discardOutput(output);
    output.path = path;
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = cannotWrite(path, "it is a folder");
        return false;
    }
    errno = 0;
    output.file = zoe::posix::createFileBeside(path, ".tmp", output.temporary);
    if (output.file == nullptr) {
        error = cannotWrite(path, systemReason(errno));
        output.temporary.clear();
        return false;
    }
    rememberTemporary(output.temporary);
    return true;
}

bool writeOutput(OutputFile& output, const void* bytes, size_t count, std::string& error) {
    if (count == 0) return true;
    errno = 0;
    if (output.file != nullptr && std::fwrite(bytes, 1, count, output.file) == count) return true;
    error = cannotWrite(output.path, systemReason(errno));
    return false;
}

bool finishOutput(OutputFile& output, std::string& error) {
    if (output.file == nullptr) {
        error = cannotWrite(output.path, "the file is not open");
        return false;
    }
    errno = 0;
    const bool flushed = std::fflush(output.file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    if (flushed && closed) return true;
    error = cannotWrite(output.path, systemReason(flushError != 0 ? flushError : errno));
    return false;
}

bool commitOutputs(const std::vector<OutputFile*>& outputs, std::string& error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::error_code failure;
        std::filesystem::rename(outputs[i]->temporary, outputs[i]->path, failure);
        if (failure) {
            error = cannotWrite(outputs[i]->path, systemReason(failure.value()));
            for (size_t j = i; j < outputs.size(); ++j) discardOutput(*outputs[j]);
            return false;
        }
        forgetTemporary(outputs[i]->temporary);
        outputs[i]->temporary.clear();
    }
    return true;
}

void discardOutput(OutputFile& output) {
    if (output.file != nullptr) std::fclose(output.file);
    output.file = nullptr;
    if (!output.temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove(output.temporary, ignored);
        forgetTemporary(output.temporary);
        output.temporary.clear();
    }
}

bool writeFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                std::string& error) {
    std::vector<OutputFile> outputs(files.size());
    std::vector<OutputFile*> pointers;
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        ok = createOutput(outputs[i], files[i].first, error) &&
             writeOutput(outputs[i], files[i].second.data(), files[i].second.size(), error) &&
             finishOutput(outputs[i], error);
        pointers.push_back(&outputs[i]);
    }
    ok = ok && commitOutputs(pointers, error);
    for (OutputFile& output : outputs) discardOutput(output);
    return ok;
}

void removeTemporariesOnSignals() {
    std::atexit(removeTemporaries);
    std::signal(SIGINT, removeTemporariesAndStop);
    std::signal(SIGTERM, removeTemporariesAndStop);
#ifdef SIGHUP
    std::signal(SIGHUP, removeTemporariesAndStop);
#endif
}

std::FILE* openScratch(const std::string& purpose, std::string& error) {
    errno = 0;
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        error = "cannot make a scratch file for " + purpose + ": " + systemReason(errno);
    return file;
}

bool makeBackground(const RgbImage& image, float dither, std::vector<uint8_t>& blt,
                    std::vector<uint8_t>& pal, std::string& error) {
    constexpr int kWidth = platform::kScreenWidth, kHeight = platform::kScreenHeight;
    if (image.width < 1 || image.width > kWidth || image.height < 1 || image.height > kHeight) {
        const std::string size = std::to_string(kWidth) + " x " + std::to_string(kHeight);
        error = "the background is " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + "; it must fit the " + size +
                " screen (scale it first, for instance with ffmpeg -vf scale=" +
                std::to_string(kWidth) + ":" + std::to_string(kHeight) + ")";
        return false;
    }
    // The player keeps palette entries 0 to 15 for the background.
    QuantizeOptions options;
    options.colors = 16;
    options.dither = dither;
    Quantized quantized;
    if (!quantizeFrames({image}, options, quantized, error)) return false;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    blt.assign(4 + pixels, 0);
    writeWord(blt.data(), image.width);
    writeWord(blt.data() + 2, image.height);
    std::copy(quantized.pictures[0].begin(), quantized.pictures[0].end(), blt.begin() + 4);
    pal.assign(kPaletteBytes, 0);
    std::copy(quantized.palette.begin(), quantized.palette.end(), pal.begin());
    return true;
}

}  // namespace zoe::zoemak

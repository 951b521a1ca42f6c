// Drives the video stream with a sequence of reads, seeks and top-ups taken
// from the input, in either storage mode, and checks every read against the
// file's bytes and every failed read against the size rule.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "stream/videostream.h"

namespace {

uint8_t fileByte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 24 ^ i); }

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | (at < size ? data[at++] : 0);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zoe;
    Input in{data, size};
    headless::reset();
    const uint32_t mode = in.take(1);
    // Files up to 4 chunks and a bit, so reads cross chunks and refills.
    const uint32_t fileSize = in.take(3) % (4 * 65536 + 3000);
    if (mode & 1) headless::setExpandedMemory(true, static_cast<uint16_t>(mode >> 1));
    std::vector<uint8_t> bytes(fileSize);
    for (uint32_t i = 0; i < fileSize; ++i) bytes[i] = fileByte(i);
    headless::addFile("CLIP.ZTR", std::move(bytes), (mode & 0x80) != 0);
    if (!openStream("CLIP.ZTR")) std::abort();

    std::vector<uint8_t> dest(65536);
    uint32_t position = 0;
    for (int op = 0; op < 64 && in.at < in.size; ++op) {
        const uint32_t kind = in.take(1) % 3;
        if (kind == 0) {
            const auto count = static_cast<uint16_t>(in.take(2));
            const bool fits = uint64_t{position} + count <= fileSize;
            if (readStream(dest.data(), count) != fits) std::abort();
            if (fits) {
                for (uint32_t i = 0; i < count; ++i) {
                    if (dest[i] != fileByte(position + i)) std::abort();
                }
                position += count;
            }
        } else if (kind == 1) {
            const uint32_t offset = in.take(3) % (fileSize + 3);
            seekStream(offset);
            position = offset > fileSize ? (fileSize == 0 ? 0 : fileSize - 1) : offset;
        } else {
            topUpStream(static_cast<uint16_t>(in.take(2)));
        }
        if (streamPosition() != position) std::abort();
    }
    closeStream();
    if (headless::emsHandlesLive() != 0) std::abort();
    return 0;
}

#include "wavfile.h"

#include "base/words.h"

namespace zoe::ztr {

namespace {

// The 44-byte head of a PCM WAV file of `samples` 8-bit mono samples.
void wavHead(uint8_t* head, uint32_t rate, uint32_t samples) {
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    const int tagAt[] = {0, 8, 12, 36};
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 4; ++i) head[tagAt[t] + i] = static_cast<uint8_t>(tags[t][i]);
    writeLong(head + 4, 36 + samples + (samples & 1));
    writeLong(head + 16, 16);    // fmt chunk size
    writeWord(head + 20, 1);     // PCM
    writeWord(head + 22, 1);     // mono
    writeLong(head + 24, rate);  // samples per second
    writeLong(head + 28, rate);  // bytes per second
    writeWord(head + 32, 1);     // block align
    writeWord(head + 34, 8);     // bits per sample
    writeLong(head + 40, samples);
}

}  // namespace

bool openWav(WavWriter* wav, const std::string& path, uint32_t rate) {
    *wav = WavWriter{};
    wav->rate = rate;
    if (!beginOutput(&wav->out, path)) return false;
    uint8_t head[44];
    wavHead(head, rate, 0);
    return writeOutput(&wav->out, head, sizeof head);
}

void appendWav(WavWriter* wav, const uint8_t* samples, uint32_t count) {
    if (count == 0) return;
    writeOutput(&wav->out, samples, count);
    wav->samples += count;
}

bool closeWav(WavWriter* wav) {
    // A chunk of odd size is followed by a pad byte.
    if (wav->samples & 1) {
        const uint8_t pad = 0;
        writeOutput(&wav->out, &pad, 1);
    }
    uint8_t head[44];
    wavHead(head, wav->rate, wav->samples);
    rewriteOutput(&wav->out, 0, head, sizeof head);
    return finishOutput(&wav->out);
}

void abandonWav(WavWriter* wav) { abandonOutput(&wav->out); }

}  // namespace zoe::ztr

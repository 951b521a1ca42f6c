// The resident sound driver in memory: hands every queued block to the sink
// registered, keeping none itself, and answers the queue state from a script.
#include <deque>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"
#include "platform/shared/sound_record.h"

namespace zoe {
namespace {

struct ScriptedAnswer {
    uint16_t answer;
    int times;
};

bool driverPresent = false;
std::deque<ScriptedAnswer> answers;
uint16_t fallbackAnswer = 0;
headless::SoundSink sink = nullptr;
void* sinkContext = nullptr;
std::vector<headless::QueuedBlock> collected;
int queueCount = 0;
int prepareCount = 0;
int queueStateCount = 0;

void collect(const headless::QueuedSound& block, void*) {
    headless::QueuedBlock copy;
    if (block.samples != nullptr)
        copy.samples.assign(block.samples, block.samples + block.sampleCount);
    copy.count = block.count;
    copy.rate = block.rate;
    collected.push_back(std::move(copy));
}

}  // namespace

namespace platform {

bool soundDriverPresent() { return driverPresent; }

uint16_t soundPrepare(const uint8_t* record) {
    (void)record;
    ++prepareCount;
    return 0;
}

// Every call goes to the sink, present driver or not, so that a test sees a
// block queued where no driver was detected.
uint16_t soundQueue(const uint8_t* record) {
    ++queueCount;
    headless::QueuedSound block;
    if (record != nullptr) {
        const shared::SoundRecordFields fields = shared::readSoundRecord(record);
        block.count = fields.count;
        block.rate = fields.rate;
        block.samples = shared::recordSamples(fields, &block.sampleCount);
    }
    if (sink != nullptr) sink(block, sinkContext);
    return 0;
}

uint16_t soundQueueState() {
    ++queueStateCount;
    while (!answers.empty() && answers.front().times <= 0) answers.pop_front();
    if (answers.empty()) return fallbackAnswer;
    const uint16_t answer = answers.front().answer;
    --answers.front().times;
    return answer;
}

}  // namespace platform

namespace headless {

void setSoundDriver(bool present) { driverPresent = present; }
void scriptQueueState(uint16_t answer, int times) { answers.push_back({answer, times}); }
void setQueueStateFallback(uint16_t answer) { fallbackAnswer = answer; }
void setSoundSink(SoundSink newSink, void* context) {
    sink = newSink;
    sinkContext = context;
}
void collectQueuedBlocks() {
    collected.clear();
    setSoundSink(collect, nullptr);
}
const std::vector<QueuedBlock>& queuedBlocks() { return collected; }
void forgetQueuedBlocks() { std::vector<QueuedBlock>().swap(collected); }
int queueCalls() { return queueCount; }
int prepareCalls() { return prepareCount; }
int queueStateCalls() { return queueStateCount; }

namespace detail {
void resetSound() {
    driverPresent = false;
    answers.clear();
    fallbackAnswer = 0;
    sink = nullptr;
    sinkContext = nullptr;
    collected.clear();
    collected.shrink_to_fit();
    queueCount = 0;
    prepareCount = 0;
    queueStateCount = 0;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe

// The resident sound driver in memory: records every queued block and answers
// the queue state from a script.
#include <algorithm>
#include <deque>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace zoe {
namespace {

struct ScriptedAnswer {
    uint16_t answer;
    int times;
};

bool driverPresent = false;
std::deque<ScriptedAnswer> answers;
uint16_t fallbackAnswer = 0;
std::vector<headless::QueuedBlock> blocks;
int prepareCount = 0;
int queueStateCount = 0;

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

namespace platform {

bool soundDriverPresent() { return driverPresent; }

uint16_t soundPrepare(const uint8_t* record) {
    (void)record;
    ++prepareCount;
    return 0;
}

// Every call is recorded, present driver or not, so that a test sees a block
// queued where no driver was detected.
uint16_t soundQueue(const uint8_t* record) {
    headless::QueuedBlock block;
    if (record != nullptr) {
        const uint32_t far = static_cast<uint32_t>(word(record + 2)) << 16 | word(record);
        block.count = word(record + 4);
        block.rate = word(record + 10);
        uint32_t available = 0;
        const uint8_t* samples = farToPointer(far, &available);
        if (samples != nullptr) {
            const uint32_t n = std::min<uint32_t>(block.count, available);
            block.samples.assign(samples, samples + n);
        }
    }
    blocks.push_back(std::move(block));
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
const std::vector<QueuedBlock>& queuedBlocks() { return blocks; }
void forgetQueuedBlocks() { std::vector<QueuedBlock>().swap(blocks); }
int prepareCalls() { return prepareCount; }
int queueStateCalls() { return queueStateCount; }

namespace detail {
void resetSound() {
    driverPresent = false;
    answers.clear();
    fallbackAnswer = 0;
    blocks.clear();
    prepareCount = 0;
    queueStateCount = 0;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe

// An expanded-memory manager in memory (LIM EMS 4.0 answers): pages of 16 KB
// owned by handles, and a page frame of 4 physical pages that shows the
// mapped logical pages as 64 KB of contiguous bytes.
//
// The page frame is real memory: mapping a page copies the page's bytes into
// its physical page, after the bytes last shown there have been copied back
// to the page they belong to. A page that is still shown where it is mapped
// again is not copied.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace zoe {
namespace {

using platform::kEmsFramePages;
using platform::kEmsPageBytes;

// Status codes of the manager.
constexpr uint8_t kOk = 0;
constexpr uint8_t kSoftwareFault = 0x80;
constexpr uint8_t kInvalidHandle = 0x83;
constexpr uint8_t kNotEnoughPages = 0x88;
constexpr uint8_t kZeroPages = 0x89;
constexpr uint8_t kLogicalPageOutOfRange = 0x8A;
constexpr uint8_t kPhysicalPageOutOfRange = 0x8B;
constexpr uint8_t kContextAlreadySaved = 0x8D;
constexpr uint8_t kNoContextSaved = 0x8E;

using Page = std::array<uint8_t, kEmsPageBytes>;

struct Shown {
    uint16_t handle = 0;
    uint16_t page = 0;
    bool valid = false;
};

bool present = false;
uint16_t totalPages = 0;
uint16_t freePages = 0;
uint16_t nextHandle = 1;
std::map<uint16_t, std::vector<std::unique_ptr<Page>>> handles;
std::map<uint16_t, std::array<Shown, kEmsFramePages>> savedContexts;
// The logical page mapped into each physical page.
std::array<Shown, kEmsFramePages> mapped{};
// The page whose bytes each physical page currently holds (may outlive the
// mapping, so that mapping the same page again costs nothing).
std::array<Shown, kEmsFramePages> resident{};
alignas(64) std::array<uint8_t, kEmsFramePages * kEmsPageBytes + platform::kScreenPadding> frame{};

Page* pageOf(const Shown& s) {
    if (!s.valid) return nullptr;
    const auto it = handles.find(s.handle);
    if (it == handles.end() || s.page >= it->second.size()) return nullptr;
    return it->second[s.page].get();
}

void writeBack(int physical) {
    if (Page* page = pageOf(resident[physical])) {
        std::memcpy(page->data(), frame.data() + physical * kEmsPageBytes, kEmsPageBytes);
    }
    resident[physical] = Shown{};
}

void show(int physical, const Shown& want) {
    mapped[physical] = want;
    if (!want.valid) return;  // unmapped: the bytes stay, cached
    const Shown& r = resident[physical];
    if (r.valid && r.handle == want.handle && r.page == want.page) return;
    // The page may be cached in another physical page: bring its bytes home.
    for (int p = 0; p < kEmsFramePages; ++p) {
        if (p != physical && resident[p].valid && resident[p].handle == want.handle &&
            resident[p].page == want.page) {
            writeBack(p);
            if (mapped[p].valid && mapped[p].handle == want.handle && mapped[p].page == want.page) {
                mapped[p] = Shown{};  // one page shown twice is not modelled
            }
        }
    }
    writeBack(physical);
    if (Page* page = pageOf(want)) {
        std::memcpy(frame.data() + physical * kEmsPageBytes, page->data(), kEmsPageBytes);
    }
    resident[physical] = want;
}

bool validHandle(uint16_t handle) { return handles.count(handle) != 0; }

}  // namespace

namespace platform {

bool emsDeviceNamePresent() { return present; }

uint8_t emsStatus() { return present ? kOk : kSoftwareFault; }

uint8_t emsVersion(uint8_t* version) {
    if (!present) return kSoftwareFault;
    if (version != nullptr) *version = 0x40;
    return kOk;
}

uint8_t emsPageFrame(uint8_t** frameAddress) {
    if (!present) return kSoftwareFault;
    if (frameAddress != nullptr) *frameAddress = frame.data();
    return kOk;
}

uint8_t emsAllocatePages(uint16_t pages, uint16_t* handle) {
    if (!present) return kSoftwareFault;
    if (pages == 0) return kZeroPages;
    if (pages > freePages) return kNotEnoughPages;
    uint16_t h = nextHandle;
    while (h == 0 || validHandle(h)) ++h;
    nextHandle = static_cast<uint16_t>(h + 1);
    auto& owned = handles[h];
    owned.reserve(pages);
    for (uint16_t i = 0; i < pages; ++i) owned.push_back(std::make_unique<Page>());
    freePages = static_cast<uint16_t>(freePages - pages);
    if (handle != nullptr) *handle = h;
    return kOk;
}

uint8_t emsMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
    if (!present) return kSoftwareFault;
    if (!validHandle(handle)) return kInvalidHandle;
    if (physicalPage >= kEmsFramePages) return kPhysicalPageOutOfRange;
    // 0xFFFF unmaps the physical page (an EMS 4.0 service).
    if (logicalPage == 0xFFFF) {
        show(physicalPage, Shown{});
        return kOk;
    }
    if (logicalPage >= handles[handle].size()) return kLogicalPageOutOfRange;
    show(physicalPage, Shown{handle, logicalPage, true});
    return kOk;
}

uint8_t emsFreePages(uint16_t handle) {
    if (!present) return kSoftwareFault;
    if (!validHandle(handle)) return kInvalidHandle;
    for (int p = 0; p < kEmsFramePages; ++p) {
        if (resident[p].valid && resident[p].handle == handle) resident[p] = Shown{};
        if (mapped[p].valid && mapped[p].handle == handle) mapped[p] = Shown{};
    }
    freePages = static_cast<uint16_t>(freePages + handles[handle].size());
    handles.erase(handle);
    savedContexts.erase(handle);
    return kOk;
}

uint8_t emsSaveContext(uint16_t handle) {
    if (!present) return kSoftwareFault;
    if (handle != 0 && !validHandle(handle)) return kInvalidHandle;
    if (savedContexts.count(handle) != 0) return kContextAlreadySaved;
    savedContexts[handle] = mapped;
    return kOk;
}

uint8_t emsRestoreContext(uint16_t handle) {
    if (!present) return kSoftwareFault;
    if (handle != 0 && !validHandle(handle)) return kInvalidHandle;
    const auto it = savedContexts.find(handle);
    if (it == savedContexts.end()) return kNoContextSaved;
    const auto context = it->second;
    savedContexts.erase(it);
    for (int p = 0; p < kEmsFramePages; ++p) {
        Shown want = context[p];
        if (want.valid && pageOf(want) == nullptr) want = Shown{};  // freed since
        show(p, want);
    }
    return kOk;
}

}  // namespace platform

namespace headless {

void setExpandedMemory(bool isPresent, uint16_t pages) {
    detail::resetExpandedMemory();
    present = isPresent;
    totalPages = isPresent ? pages : 0;
    freePages = totalPages;
}

uint16_t emsPagesFree() { return freePages; }
int emsHandlesLive() { return static_cast<int>(handles.size()); }

namespace detail {
void resetExpandedMemory() {
    present = false;
    totalPages = 0;
    freePages = 0;
    nextHandle = 1;
    handles.clear();
    savedContexts.clear();
    mapped.fill(Shown{});
    resident.fill(Shown{});
    frame.fill(0);
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe

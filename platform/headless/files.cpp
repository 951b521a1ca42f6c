// The DOS file calls: files held in memory first, then the disk through the
// POSIX file calls.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace zoe {
namespace {

using platform::FileAccess;
using platform::FileHandle;
using platform::SeekOrigin;

struct MemoryFile {
    std::vector<uint8_t> bytes;
    bool readOnly = false;
    uint64_t serial = 0;           // its identity, never given to another file
    bool lockedElsewhere = false;  // another process holds a lock on it
    bool locked = false;           // an open of it here holds the lock
};

// In-memory files' identities are on a volume of their own.
constexpr uint64_t kMemoryVolume = UINT64_MAX;
uint64_t nextSerial = 1;

// One open of a file. The file is shared with other opens of it, while position, write access and
// lock ownership belong to this handle alone. An empty file pointer marks the slot as free.
struct OpenMemoryFile {
    std::shared_ptr<MemoryFile> file;
    bool writable = false;
    uint32_t position = 0;
    bool holdsLock = false;
};

// In-memory files get handles above the POSIX ones.
constexpr FileHandle kFirstMemoryHandle = posix::kLastHandle + 1;
// Handles are 16 bits wide, so the last slot allowed gives handle 0xFFFF; one more would wrap to
// 0, which means no handle.
constexpr size_t kMaxMemoryHandles = 0x10000 - kFirstMemoryHandle;

std::map<std::string, std::shared_ptr<MemoryFile>> files;
// Slots are emptied on close, not erased, because erasing one would shift the handles of every
// later open.
std::vector<OpenMemoryFile> open;  // by handle - kFirstMemoryHandle
std::vector<uint32_t> reads;
std::vector<uint32_t> writes;
// Why the last call failed when it was on an in-memory file ("" when it did
// not fail); nullptr when the last call went to the disk, whose calls keep
// their own.
const char* memoryError = nullptr;

// Stores the reason and passes the result through, so a failing call can do both in one return.
// Only the pointer is kept, so the reason must outlive the call, as a string literal does.
template <typename T>
T failInMemory(const char* reason, T result) {
    memoryError = reason;
    return result;
}

// Folds A to Z only, so bytes outside ASCII must match exactly, whatever the locale.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The in-memory file of that name: exact, else the first equal but for case.
std::shared_ptr<MemoryFile> findFile(const std::string& name) {
    const auto exact = files.find(name);
    if (exact != files.end()) return exact->second;
    for (const auto& [key, file] : files) {
        if (sameIgnoringCase(key, name)) return file;
    }
    return nullptr;
}

// Null means the handle is not an open in-memory one, and callers then pass it to the disk calls.
// The pointer goes into the vector, so it must not be kept across a fileOpen, which may grow it.
OpenMemoryFile* memoryFileOf(FileHandle handle) {
    if (handle < kFirstMemoryHandle) return nullptr;
    const size_t slot = handle - kFirstMemoryHandle;
    if (slot >= open.size() || !open[slot].file) return nullptr;
    return &open[slot];
}

}  // namespace

namespace platform {

FileHandle fileOpen(const char* path, FileAccess access, uint16_t* error) {
    // Each file call starts by assuming success in memory; a failure replaces the empty text, and
    // going to the disk sets nullptr so that fileErrorText asks the disk side.
    memoryError = "";
    if (path != nullptr) {
        if (auto file = findFile(path)) {
            if (access == FileAccess::ReadWrite && file->readOnly) {
                if (error != nullptr) *error = kErrorAccessDenied;
                return failInMemory("permission denied", FileHandle{0});
            }
            // The lowest free slot is taken, so a closed handle's number is given out again by a
            // later open.
            size_t slot = 0;
            while (slot < open.size() && open[slot].file) ++slot;
            if (slot >= kMaxMemoryHandles) {
                if (error != nullptr) *error = kErrorTooManyFiles;
                return failInMemory("too many open files", FileHandle{0});
            }
            if (slot == open.size()) open.emplace_back();
            open[slot] = OpenMemoryFile{file, access == FileAccess::ReadWrite, 0};
            return static_cast<FileHandle>(kFirstMemoryHandle + slot);
        }
    }
    memoryError = nullptr;
    return posix::posixFileOpen(path, access, error);
}

const char* fileErrorText() {
    return memoryError != nullptr ? memoryError : posix::posixFileErrorText();
}

bool fileIdentity(FileHandle handle, FileIdentity* identity) {
    memoryError = "";
    if (OpenMemoryFile* f = memoryFileOf(handle)) {
        identity->volume = kMemoryVolume;
        identity->file = f->file->serial;
        return true;
    }
    memoryError = nullptr;
    return posix::posixFileIdentity(handle, identity);
}

bool fileLock(FileHandle handle) {
    memoryError = "";
    if (OpenMemoryFile* f = memoryFileOf(handle)) {
        // Asking again through the handle that has the lock succeeds; a second open of the same
        // file is refused, because the locked flag sits in the shared file.
        if (f->holdsLock) return true;
        if (f->file->lockedElsewhere || f->file->locked)
            return failInMemory("another program holds a lock on it", false);
        f->file->locked = true;
        f->holdsLock = true;
        return true;
    }
    memoryError = nullptr;
    return posix::posixFileLock(handle);
}

bool fileClose(FileHandle handle) {
    memoryError = "";
    if (OpenMemoryFile* f = memoryFileOf(handle)) {
        // Only the holder clears the file's flag, so closing another open of the same file leaves
        // the lock in place.
        if (f->holdsLock) f->file->locked = false;
        *f = OpenMemoryFile{};
        return true;
    }
    memoryError = nullptr;
    return posix::posixFileClose(handle);
}

bool fileSeek(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* newPosition) {
    memoryError = "";
    if (OpenMemoryFile* f = memoryFileOf(handle)) {
        const int64_t base = origin == SeekOrigin::Start ? 0
                             : origin == SeekOrigin::Current
                                 ? static_cast<int64_t>(f->position)
                                 : static_cast<int64_t>(f->file->bytes.size());
        // Worked out in 64 bits so that a negative result shows: position 10 with offset -20 gives
        // -10, which is refused and leaves the position at 10. A position past the end is
        // accepted.
        const int64_t at = base + offset;
        if (at < 0 || at > static_cast<int64_t>(UINT32_MAX))
            return failInMemory("invalid argument", false);
        f->position = static_cast<uint32_t>(at);
        if (newPosition != nullptr) *newPosition = f->position;
        return true;
    }
    memoryError = nullptr;
    return posix::posixFileSeek(handle, offset, origin, newPosition);
}

bool fileRead(FileHandle handle, void* dest, uint16_t count, uint16_t* done) {
    // Noted before the handle is looked at, so disk reads and failing reads are listed too, with
    // the size asked for and not the size delivered.
    reads.push_back(count);
    memoryError = "";
    if (OpenMemoryFile* f = memoryFileOf(handle)) {
        const size_t size = f->file->bytes.size();
        // With 100 bytes and position 90, a read of 20 gives 10. At or past the end it gives 0;
        // testing that first keeps the unsigned subtraction from wrapping.
        const size_t n = f->position >= size ? 0 : std::min<size_t>(count, size - f->position);
        if (n > 0) std::memcpy(dest, f->file->bytes.data() + f->position, n);
        f->position = static_cast<uint32_t>(f->position + n);
        if (done != nullptr) *done = static_cast<uint16_t>(n);
        return true;
    }
    memoryError = nullptr;
    return posix::posixFileRead(handle, dest, count, done);
}

bool fileWrite(FileHandle handle, const void* source, uint16_t count, uint16_t* done) {
    writes.push_back(count);
    memoryError = "";
    if (OpenMemoryFile* f = memoryFileOf(handle)) {
        if (!f->writable) {
            if (done != nullptr) *done = 0;
            return failInMemory("bad file descriptor", false);
        }
        auto& bytes = f->file->bytes;
        const size_t end = size_t{f->position} + count;
        if (end > UINT32_MAX) {
            if (done != nullptr) *done = 0;
            return failInMemory("file too large", false);
        }
        // Grows the file before the copy, filling any gap left by a seek with zeros: 10 bytes,
        // position 20 and a count of 5 make 25 bytes, with 10 to 19 zero.
        if (end > bytes.size()) bytes.resize(end, 0);
        if (count > 0) std::memcpy(bytes.data() + f->position, source, count);
        f->position = static_cast<uint32_t>(end);
        if (done != nullptr) *done = count;
        return true;
    }
    memoryError = nullptr;
    return posix::posixFileWrite(handle, source, count, done);
}

}  // namespace platform

namespace headless {

void addFile(const std::string& name, std::vector<uint8_t> bytes, bool readOnly) {
    // A file that is open keeps the bytes it was opened with.
    files[name] =
        std::make_shared<MemoryFile>(MemoryFile{std::move(bytes), readOnly, nextSerial++});
}

void rewriteFile(const std::string& name, std::vector<uint8_t> bytes) {
    // Replaces the bytes inside the shared file, so open handles see them at once; their positions
    // stay, even when now past the end.
    if (const auto file = findFile(name)) file->bytes = std::move(bytes);
}

void renameFile(const std::string& from, const std::string& to) {
    // This reference keeps the file alive while its entry is removed. Taking out the old name
    // first also lets a rename that changes only the case work.
    const auto file = findFile(from);
    if (!file) return;
    removeFile(from);
    removeFile(to);
    files[to] = file;
}

void lockElsewhere(const std::string& name, bool locked) {
    if (const auto file = findFile(name)) file->lockedElsewhere = locked;
}

bool hasFile(const std::string& name) { return findFile(name) != nullptr; }

std::vector<uint8_t> fileBytes(const std::string& name) {
    const auto file = findFile(name);
    return file ? file->bytes : std::vector<uint8_t>{};
}

void removeFile(const std::string& name) {
    const auto file = findFile(name);
    if (!file) return;
    // Searches by file and not by name, since the key may differ from the name in case. Handles
    // already open keep the file alive after its entry is gone.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->second == file) {
            files.erase(it);
            break;
        }
    }
}

const std::vector<uint32_t>& readSizes() { return reads; }
const std::vector<uint32_t>& writeSizes() { return writes; }

namespace detail {
// The serial counter is not restarted, so files added after a reset never repeat an earlier
// identity.
void resetFiles() {
    files.clear();
    open.clear();
    reads.clear();
    writes.clear();
    memoryError = nullptr;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe

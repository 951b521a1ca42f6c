// The platform seam: every hardware, BIOS and DOS service the player uses.
//
// The player was written for a PC with a VGA adapter under DOS. On this system
// each service below is provided by one platform library (the SDL one for the
// real program, the headless one for tests and tools); the player's own code
// calls nothing else of the machine. The functions are named after what the
// original service does, and each comment says which PC service it stands for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoe::platform {

// ---------------------------------------------------------------------------
// Video BIOS (interrupt 0x10) and VGA ports.

constexpr uint8_t kGraphicsMode = 0x13;  // 320 x 200, 256 colours, linear
constexpr uint8_t kTextMode = 0x03;      // 80 x 25 colour text

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;  // 64000
// Bytes after the 64000 screen bytes that wide stores may touch; never shown.
constexpr int kScreenPadding = 64;

// Interrupt 0x10 function 0. Setting mode 0x13 clears the screen memory to 0
// and loads the VGA BIOS's default 256-colour palette into the DAC.
void setVideoMode(uint8_t mode);
// The mode last set (3 at power-on).
uint8_t currentVideoMode();

// Interrupt 0x10 function 0x1017: read `count` DAC registers from `first`,
// three 6-bit values (0..63) each, into `dest`. Registers past 255 are not read.
void readDacBlock(uint16_t first, uint16_t count, uint8_t* dest);

// Input status register 1 (port 0x3DA) bit 3: true while the vertical retrace
// is in progress.
bool retraceActive();

// DAC write index (port 0x3C8) and data (port 0x3C9): after the index is
// written, each run of three data bytes loads one register and the index moves
// on by one (wrapping from 255 to 0). The DAC keeps the low 6 bits.
void dacWriteIndex(uint8_t index);
void dacWriteData(uint8_t value);

// The processor's interrupt flag (CLI / STI).
void interruptsOff();
void interruptsOn();

// Screen memory at segment 0xA000: 64000 bytes, offset y * 320 + x, followed
// by kScreenPadding spare bytes. Valid for the whole run.
uint8_t* screenMemory();

// ---------------------------------------------------------------------------
// Keyboard.

// Interrupt 0x16 function 1: true when a keystroke is waiting (not taken).
bool keystrokeWaiting();
// DOS function 7: one character without echo. An extended key comes as 0
// followed, on the next call, by its code. Waits for a key when none is ready.
uint8_t readCharacter();

// ---------------------------------------------------------------------------
// DOS file services (interrupt 0x21). Handles are nonzero; 0 is "none".

using FileHandle = uint16_t;

enum class FileAccess : uint8_t { ReadOnly = 0, ReadWrite = 2 };
enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// DOS error codes reported by the file services.
constexpr uint16_t kErrorFileNotFound = 2;
constexpr uint16_t kErrorTooManyFiles = 4;
constexpr uint16_t kErrorAccessDenied = 5;
constexpr uint16_t kErrorInvalidHandle = 6;
constexpr uint16_t kErrorNotEnoughMemory = 8;

// Function 0x3D: open an existing file. A name is tried exactly as given; when
// no such file exists its last component is matched case-insensitively in its
// folder. On failure returns 0 and stores the DOS error code through `error`
// when given (kErrorAccessDenied when the file exists but cannot be opened
// with the access asked for).
FileHandle fileOpen(const char* path, FileAccess access, uint16_t* error);
// Function 0x59 (extended error information), in the system's own words:
// why the last file call that failed did so, in lower case, e.g. "no such
// file", "permission denied", "is a directory", "not a regular file"; "" when
// the last file call did not fail or the system gives no reason. Valid until
// the next file call.
const char* fileErrorText();
// Not a DOS service: what tells one file from another while the system
// runs (on a POSIX system, the device and inode numbers). Handles open on
// the same file give equal identities, handles on different files different
// ones, whatever names the files have been given since. False when the
// platform cannot tell.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
};
bool fileIdentity(FileHandle handle, FileIdentity* identity);
// Not a DOS service: an advisory lock on the whole open file, for writing,
// taken only if no other holder has one on the same file (another process,
// or another open of it); it never waits. Released when the handle is closed.
// False when it cannot be had, with fileErrorText saying why ("another
// program holds a lock on it" when another holder has one).
bool fileLock(FileHandle handle);
// Function 0x3E.
bool fileClose(FileHandle handle);
// Function 0x42: move the file position; the new position from the start is
// stored through `newPosition`.
bool fileSeek(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* newPosition);
// Function 0x3F: read up to `count` bytes; the number read is stored through
// `done` (short at the end of the file).
bool fileRead(FileHandle handle, void* dest, uint16_t count, uint16_t* done);
// Function 0x40: write `count` bytes; the number written through `done`.
bool fileWrite(FileHandle handle, const void* source, uint16_t count, uint16_t* done);

// ---------------------------------------------------------------------------
// Expanded memory (LIM EMS 3.2+, interrupt 0x67). Functions return the
// manager's status byte: 0 for success.

constexpr int kEmsPageBytes = 16384;
constexpr int kEmsFramePages = 4;  // the page frame shows 4 physical pages

// True when the 8 bytes at offset 10 of the interrupt 0x67 handler's segment
// read "EMMXXXX0" (DOS function 0x35 gives the segment).
bool emsDeviceNamePresent();
uint8_t emsStatus();                                         // function 0x40
uint8_t emsVersion(uint8_t* version);                        // function 0x46, BCD
uint8_t emsPageFrame(uint8_t** frame);                       // function 0x41
uint8_t emsAllocatePages(uint16_t pages, uint16_t* handle);  // function 0x43
uint8_t emsMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);  // 0x44
uint8_t emsFreePages(uint16_t handle);                                            // function 0x45
uint8_t emsSaveContext(uint16_t handle);                                          // function 0x47
uint8_t emsRestoreContext(uint16_t handle);                                       // function 0x48

// ---------------------------------------------------------------------------
// The resident digital-sound driver (interrupt 0x66).

// The driver's vector and signature: true when a driver answers.
bool soundDriverPresent();
// Function 0x68A (prepare), 0x695 (queue) and 0x696 (queue state). `record`
// is the 12-byte sound record; the samples' far address in its first four
// bytes is resolved with farToPointer. The driver takes what it needs during
// the call.
uint16_t soundPrepare(const uint8_t* record);
uint16_t soundQueue(const uint8_t* record);
uint16_t soundQueueState();
// The queue state's answers as this system's drivers give them. Only 2 has a
// meaning to the player: a queued block still waits behind the one playing.
constexpr uint16_t kSoundIdle = 0;
constexpr uint16_t kSoundPlaying = 1;
constexpr uint16_t kSoundBlockWaiting = 2;
// The lowest sample rate this system's drivers play; a block of a lower rate
// is taken and not heard.
constexpr int kSoundMinRate = 1000;

// ---------------------------------------------------------------------------
// The desktop (no PC service): a message in a box of its own, for a player
// started where no terminal shows its standard error.

enum class MessageKind : uint8_t { Information, Error };
// Shows `text` in a box titled `title` and returns when the user has closed
// it. Does nothing where the platform has no boxes or none can be shown.
void showMessage(MessageKind kind, const char* title, const char* text);

// ---------------------------------------------------------------------------
// The heap: blocks with 32-bit sizes. A size of 0 fails.

void* allocateBlock(uint32_t size);
void releaseBlock(void* block);

// Real-mode far addresses (segment:offset) for memory handed to the sound
// driver. Every live heap block has a segment of its own, which reaches the
// block's first 65536 bytes, as a DOS block's segment does; pointerToFar
// gives 0 for an address outside a live heap block or beyond that reach.
uint32_t pointerToFar(const void* address);
const uint8_t* farToPointer(uint32_t farAddress, uint32_t* bytesAvailable);

}  // namespace zoe::platform

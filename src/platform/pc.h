// The emulated PC as the viewer sees it: DOS, the heap, the extended-memory
// record store, the screen-and-keyboard unit, the BIOS event wait and the
// video card.  The viewer calls these functions where a DOS program would call
// INT 21h, INT 15h, INT 10h or touch a port; they act on the machine that is
// running (pc::Machine, machine.h).  Nothing here knows about the viewer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// ---------------------------------------------------------------- process end
// A DOS program ends with INT 21h/4Ch or through a run-time failure.  Both
// unwind to the machine, which then runs the exit procedure (if one is set)
// and reports an unhandled run-time failure as "Runtime error N at S:O.".

// What the exit procedure sees and may change while the program ends.
struct ExitState {
    int exitcode = 0;
    bool failed = false;  // a run-time failure is ending the program
    uint8_t failure = 0;  // its number
    uint16_t segment = 0; // its address
    uint16_t offset = 0;
};
using ExitProc = void (*)(ExitState&);

[[noreturn]] void halt(int exitcode);        // INT 21h, AH = 4Ch
[[noreturn]] void runerror(uint8_t failure); // a run-time failure at the current point
void setexitproc(ExitProc proc);             // nullptr: none

// Run-time failure numbers the core can meet.
enum : uint8_t {
    errDiskRead = 100,
    errDivisionByZero = 200,
    errRangeCheck = 201,
    errHeapOverflow = 203,
    errInvalidPointer = 204,
};

// ------------------------------------------------------------------------ DOS
int paramcount();            // parameters after the program's path
std::string paramstr(int i); // 0: the program's own path

using FileHandle = int16_t;
// Every file call returns a DOS error number, 0 on success.
uint16_t fileopen(const std::string& path, uint8_t mode, FileHandle& handle);
uint16_t filesize(FileHandle handle, uint32_t& size);
uint16_t fileseek(FileHandle handle, uint32_t position);
uint16_t fileread(FileHandle handle, void* buffer, uint16_t count, uint16_t& delivered);
uint16_t filepos(FileHandle handle, uint32_t& position);
void fileclose(FileHandle handle);

struct TimeOfDay {
    uint8_t hour, minute, second, hundredths;
};
TimeOfDay gettime(); // INT 21h, AH = 2Ch

// The country upper-case table: the upper-case form of characters 128-165.
uint8_t countryupcase(uint8_t c);

void write(std::string_view text); // standard output
std::string readline();            // one line of standard input, without its end

// ----------------------------------------------------------------------- heap
// Conventional memory.  Every block is given back with the size it was taken
// with; a mismatch is run-time failure 204.
void* getmem(uint32_t size);    // run-time failure 203 when it does not fit
void* trygetmem(uint32_t size); // nullptr when it does not fit
void freemem(void* block, uint32_t size);
uint32_t memavail(); // free bytes

// ------------------------------------------------ the host's processor
// What the inner loops of the core may use of the processor the machine runs
// on: vector instructions beyond plain x86-64 where it has them (none with
// simd=0), and how many threads may share the decoding of one picture
// (threads=; 2 by default where the host has two cores).  The emulated PC
// stays one processor: a second thread works below a decoder's interface
// and only on what that decoder hands it.
struct HostCpu {
    bool shuffle = false;       // SSSE3: pshufb
    bool maskedstores = false;  // AVX-512 BW and VL with BMI2: byte-masked moves
    bool carryless = false;     // PCLMULQDQ
    bool widecarryless = false; // VPCLMULQDQ on 512-bit registers
    uint32_t threads = 1;
};
const HostCpu& hostcpu();

// ------------------------------------------------ extended-memory record store
// Stores of fixed-size records outside the heap.  Creation failures return 0
// and report nothing; every later failure calls the store's error procedure
// with class 10, the store's error code and an empty message.
using Store = uint32_t;
using StoreErrorProc = void (*)(uint8_t errorclass, uint16_t code, const std::string& message);

Store storecreate(uint16_t recordsize, uint32_t records, uint32_t allowance, uint16_t options);
void storeseterrorproc(Store store, StoreErrorProc proc);
void storeclear(Store store); // every byte to 0
void storeput(Store store, uint32_t record, const void* source);
void storeget(Store store, uint32_t record, void* destination);
void storerelease(Store store);
// The records of a store in the host's memory, record r at r x record size,
// for a decoder whose second thread writes rows into them while the machine
// waits for it (pc::hostcpu().threads); the store counts as written.  Valid
// until the store is released.
uint8_t* storememory(Store store);
std::string storeerrortext(uint16_t code); // one-line description of an error code

// ------------------------------------------------- screen and keyboard unit
bool keypressed();  // a key is waiting (does not take it)
uint16_t readkey(); // scan code * 256 + character; waits
uint16_t waitkey(); // blocks until a key is pressed, then reads it
void textmode3();   // 80x25 colour text, screen cleared
void delay(uint16_t milliseconds);

// ----------------------------------------------------------------------- BIOS
enum class Cpu : uint8_t { i8086 = 0, i286 = 2, i386 = 3 };
Cpu cputype();
uint8_t* biosdata(uint16_t offset); // a byte of the BIOS data area, 0040:offset
// INT 15h, AX = 8300h: sets bit 7 of *flag when the interval has elapsed.
void eventwait(uint32_t microseconds, uint8_t* flag);

// ---------------------------------------------------------------- video card
struct VbeRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
// INT 10h, AX = 4F00h + function, ES:DI = buffer (512 bytes).  Returns AX.
uint16_t vbecall(uint8_t function, VbeRegs regs, uint8_t* buffer);
// A far pointer handed out by the BIOS (for example the VBE mode list).
// Returns the bytes it points at and how many may be read there.
const uint8_t* farpointer(uint32_t segoff, uint32_t& readable);

void setbiosmode(uint8_t mode);           // INT 10h, AH = 00h
void loaddacblock(const uint8_t* rgb768); // INT 10h, AX = 1012h, BX = 0, CX = 256

uint8_t portin(uint16_t port);
void portout(uint16_t port, uint8_t value);
void portoutw(uint16_t port, uint16_t value); // index in the low byte, value in the high

// The 64 KB window at A000h in the linear layouts (the BIOS modes 13h, 0Dh
// and 11h, and the VESA bank that window A shows).  Always 65536 bytes that
// may be written; bytes beyond the card's memory go nowhere.
uint8_t* videowindow();
// Writes through A000h in any layout; in the unchained planar layout they go
// to the planes the sequencer map mask enables.  Offsets wrap inside the window.
void videowrite(uint16_t offset, const uint8_t* source, uint32_t count, uint32_t sourcestride = 1);
void videofill(uint16_t offset, uint8_t value, uint32_t count);

// A presentation point: a frame, a drawing or a brightness step is complete.
void present();

} // namespace pc

// The exit handler and the words of its report: the class of the failure
// and its message, by failure number.
#include "base/errors.h"

#include <string>

#include "base/console.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

const char* classword(uint8_t failure)
{
    if (failure >= 1 && failure <= 99) return "DOS";
    if (failure >= 100 && failure <= 149) return "I/O";
    if (failure >= 150 && failure <= 199) return "Critical";
    if (failure >= 200) return "Fatal";
    return "";
}

const char* failuremessage(uint8_t failure)
{
    switch (failure) {
    case 1: return "Invalid function.";
    case 2: return "File not found.";
    case 3: return "Path not found.";
    case 4: return "Too many open files.";
    case 5: return "File access denied.";
    case 6: return "Invalid file handle.";
    case 12: return "Invalid file access code.";
    case 15: return "Invalid drive number.";
    case 16: return "Cannot remove current directory.";
    case 17: return "Cannot rename across drives.";
    case 18: return "No more files.";
    case 100: return "Disk read error.";
    case 101: return "Disk write error.";
    case 102: return "File not assigned.";
    case 103: return "File not open.";
    case 104: return "File not open for input.";
    case 105: return "File not open for output.";
    case 106: return "Invalid numeric format.";
    case 150: return "Disk is write-protected.";
    case 151: return "Bad drive request struct length.";
    case 152: return "Drive not ready.";
    case 154: return "CRC error.";
    case 156: return "Disk seek error.";
    case 157: return "Unknown media type.";
    case 158: return "Sector not found.";
    case 159: return "Printer out of paper.";
    case 160: return "Device write fault.";
    case 161: return "Device read fault.";
    case 162: return "Hardware failure.";
    case 200: return "Division by zero.";
    case 201: return "Range check error.";
    case 202: return "Stack overflow error.";
    case 203: return "Heap overflow error.";
    case 204: return "Invalid pointer operation.";
    case 205: return "Floating point overflow.";
    case 206: return "Floating point underflow.";
    case 207: return "Invalid floating point operation.";
    case 208: return "Overlay manager not installed.";
    case 209: return "Overlay file read error.";
    case 210: return "Object not initialized.";
    case 211: return "Call to abstract method.";
    case 212: return "Stream registration error.";
    case 213: return "Collection index out of range.";
    case 214: return "Collection overflow error.";
    case 215: return "Arithmetic overflow error.";
    case 216: return "General protection fault.";
    default: return "Unknown error.";
    }
}

void exithandler(pc::ExitState& state)
{
    deactivateexithandler();
    if (!state.failed) return;
    pc::textmode3();
    writeln(std::string(classword(state.failure)) + " error " + std::to_string(state.failure) + " at " +
            hex4(state.segment) + ":" + hex4(state.offset) + ", " + failuremessage(state.failure));
    state.failed = false;
    state.exitcode = 0;
}

} // namespace

void activateexithandler() { pc::setexitproc(exithandler); }

void deactivateexithandler() { pc::setexitproc(nullptr); }

} // namespace selfshow

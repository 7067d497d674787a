// Out-of-range entries with their message: the log keeps the name, the
// message gives the value and the range.
#include "VXR_RangeReport.h"

namespace {

// Enters the name; true when the log took it.
bool enter(VXR_ErrorLog* log, VXR_DeviceInst* inst, const char* name)
{
    // A null log, a negative length or a length at maxLength makes the log refuse the name, and
    // the caller then reports nothing.
    if (log == nullptr || log->length < 0 || log->length >= log->maxLength) return false;
    VXR_insertError(log, inst, name);
    return true;
}

// Without an instance there is no host to send the message to, so nothing is sent.
void report(VXR_DeviceInst* inst, const char* text)
{
    if (inst != nullptr) VXR_Message(inst->pSimInterface, inst, nullptr, MessageTypeE_ERROR, text);
}

// Writer truncates to n and keeps buf terminated, so a long name or value cuts the message short
// rather than overrunning it. A null name is written as (null).
vxr_range::Writer start(char* buf, std::size_t n, const char* name)
{
    vxr_range::Writer w(buf, n);
    w.put("parameter '");
    w.put(name != nullptr ? name : "(null)");
    w.put("' = ");
    return w;
}

} // namespace

void VXR_insertRealRangeError(VXR_ErrorLog* log, VXR_DeviceInst* inst, const char* name, double value,
                              const vxr_range::RealRange& range)
{
    if (!enter(log, inst, name)) return;
    // Room for VXR_MESSAGE_BUFFER_CHARS characters plus the terminator that Writer keeps.
    char text[VXR_MESSAGE_BUFFER_CHARS + 1];
    vxr_range::Writer w = start(text, sizeof text, name);
    w.number(value);
    w.put(" is out of range ");
    vxr_range::writeRange(w, range);
    report(inst, text);
}

void VXR_insertIntRangeError(VXR_ErrorLog* log, VXR_DeviceInst* inst, const char* name, int value,
                             const int* accepted, int count)
{
    if (!enter(log, inst, name)) return;
    char text[VXR_MESSAGE_BUFFER_CHARS + 1];
    vxr_range::Writer w = start(text, sizeof text, name);
    w.integer(value);
    w.put(" is out of range ");
    vxr_range::writeSet(w, accepted, count);
    report(inst, text);
}

void VXR_refuseInstance(VXR_DeviceInst* inst, const char* text)
{
    if (inst == nullptr) return;
    // The exit request goes only to a host that supplies pSystemRequest; the error message is sent
    // either way.
    VXR_SimInterface* simIf = inst->pSimInterface;
    VXR_Message(simIf, inst, nullptr, MessageTypeE_ERROR, text);
    if (simIf != nullptr && simIf->pSystemRequest != nullptr) simIf->pSystemRequest("exit", 1, inst, nullptr, simIf);
}

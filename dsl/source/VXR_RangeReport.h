// Out-of-range report of the modules' range-check passes. Library code only.
#ifndef VXR_RANGEREPORT_H
#define VXR_RANGEREPORT_H

#include "VXR_RangeText.h"
#include "VXR_SupportLib.h"

// Enters parameter `name` of inst in the log (its name as the text, as
// VXR_insertError does) and, when the log took it, reports
// "parameter 'NAME' = VALUE is out of range RANGE" as an ERROR message about
// the instance. A full log takes nothing and nothing is reported.
void VXR_insertRealRangeError(VXR_ErrorLog* log, VXR_DeviceInst* inst, const char* name, double value,
                              const vxr_range::RealRange& range);
// The same for an integer parameter whose accepted values are a set.
void VXR_insertIntRangeError(VXR_ErrorLog* log, VXR_DeviceInst* inst, const char* name, int value,
                             const int* accepted, int count);

// An ERROR about inst with `text` and an exit request, so that the instance
// is not used: the refusal of a value its range admits but the equations
// cannot use.
void VXR_refuseInstance(VXR_DeviceInst* inst, const char* text);

#endif // VXR_RANGEREPORT_H

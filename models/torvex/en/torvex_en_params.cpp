// Parameter slots of the module, from the shared slot template over kParams.
#include <cmath>
#include <cstdio>

#include "module_slots.h"
#include "torvex_en.h"

namespace torvex_en {
namespace {

struct Policy {
    using Private = torvex_en::Private;
    static constexpr const ParamRow (&params)[kNumParams] = kParams;
    static constexpr int kNumRealParams = torvex_en::kNumRealParams;
    static constexpr int kNumIntParams = torvex_en::kNumIntParams;
    static Private* priv(VXR_DeviceInst* inst) { return torvex_en::priv(inst); }
};
using Slots = torvex_module::ParamSlots<Policy>;

} // namespace

void modifyRealParam(VXR_DeviceInst* inst, int location, int* rangeViolation, double value)
{
    Slots::modifyReal(inst, location, rangeViolation, value);
}
void modifyIntParam(VXR_DeviceInst* inst, int location, int value, int* rangeViolation)
{
    Slots::modifyInt(inst, location, value, rangeViolation);
}
double getRealParam(VXR_DeviceInst* inst, int location) { return Slots::getReal(inst, location); }
int getIntParam(VXR_DeviceInst* inst, int location) { return Slots::getInt(inst, location); }
void setParameters(VXR_DeviceInst* inst, int numAssignments, VXR_ParamAssn* assignments)
{
    Slots::setParameters(inst, numAssignments, assignments);
}

// The module has no array parameters.
void checkArrayParamBounds(VXR_DeviceInst*, VXR_ErrorLog*) {}

namespace {
// An ERROR and an exit request, so the instance is not used.
void refuse(VXR_DeviceInst* inst, const char* text)
{
    VXR_SimInterface* simIf = inst->pSimInterface;
    VXR_Message(simIf, inst, nullptr, MessageTypeE_ERROR, text);
    if (simIf != nullptr && simIf->pSystemRequest != nullptr) simIf->pSystemRequest("exit", 1, inst, nullptr, simIf);
}
} // namespace

// Parameter values, each in range, that leave an equation without a value:
// refused, naming them.
// - The epitaxial substrate resistance takes ln((1 + b) / (1 - b)) and
//   ln(4 b / (1 - b^2)) with b = 1 - 2 LEPI / PCELL, which need LEPI < PCELL / 2.
// - The shield and gate polysilicon resistances divide by NGATECON - 1: at
//   NGATECON = 1 both are infinite, the shield node floats and the gate
//   polysilicon is cut off from the gate.
void checkConflicts(VXR_DeviceInst* inst)
{
    const Private* pr = priv(inst);
    char text[200];
    const double LEPI = TORVEX_EN_PAR(pr, "LEPI"), PCELL = TORVEX_EN_PAR(pr, "PCELL");
    const bool eachInRange = LEPI >= 1e-8 && LEPI < HUGE_VAL && PCELL >= 1e-8 && PCELL < HUGE_VAL;
    if (eachInRange && LEPI >= 0.5 * PCELL) {
        std::snprintf(text, sizeof text,
                      "Parameters LEPI = %g and PCELL = %g conflict: LEPI must be less than PCELL / 2 (the "
                      "epitaxial substrate resistance is undefined otherwise).",
                      LEPI, PCELL);
        refuse(inst, text);
    }
    if (TORVEX_EN_PAR(pr, "NGATECON") == 1.0)
        refuse(inst, "Parameter NGATECON = 1 cannot be simulated: the shield and gate polysilicon resistances "
                     "divide by NGATECON - 1 (give more than one gate contact).");
}

void checkRangeAll(VXR_DeviceInst* inst, VXR_ErrorLog* log)
{
    if (Slots::checkRange(inst, log)) checkArrayParamBounds(inst, log);
    if (inst == nullptr) return;
    torvex_module::warnDeviceTemperature(inst, TORVEX_EN_PAR(priv(inst), "DTA"), priv(inst)->lastTemperature);
    checkConflicts(inst);
}

} // namespace torvex_en

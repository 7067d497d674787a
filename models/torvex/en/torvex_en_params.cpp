// Parameter slots of the module, from the shared slot template over kParams.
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
// LEPI and PCELL, each in range, that leave the epitaxial substrate
// resistance without a value: LEPI at or above PCELL / 2 is refused naming
// LEPI, PCELL above kMaxPcellPerLepi LEPI naming PCELL, each with its usable
// range at the other's value.
void checkEpiShape(VXR_DeviceInst* inst)
{
    const Private* pr = priv(inst);
    const double LEPI = TORVEX_EN_PAR(pr, "LEPI"), PCELL = TORVEX_EN_PAR(pr, "PCELL");
    auto inRange = [](const char* name, double v) {
        return torvex_core::realInRange(kParams[torvex_core::detail::rowOfName(kParams, name)].range, v);
    };
    if (!inRange("LEPI", LEPI) || !inRange("PCELL", PCELL)) return;
    const bool lepiTooLarge = LEPI >= kMaxLepiPerPcell * PCELL;
    if (!lepiTooLarge && PCELL <= kMaxPcellPerLepi * LEPI) return;
    char text[VXR_MESSAGE_BUFFER_CHARS + 1];
    vxr_range::Writer w(text, sizeof text);
    if (lepiTooLarge) {
        vxr_range::writeOutsideUsableWithEnds(
            w, "LEPI", LEPI,
            [](vxr_range::Writer& f) {
                f.put("[PCELL / ");
                f.number(kMaxPcellPerLepi);
                f.put(", PCELL / 2)");
            },
            '[', PCELL / kMaxPcellPerLepi, PCELL * kMaxLepiPerPcell, ')');
        w.put(" at PCELL = ");
        w.number(PCELL);
    } else {
        vxr_range::writeOutsideUsableWithEnds(
            w, "PCELL", PCELL,
            [](vxr_range::Writer& f) {
                f.put("(2 LEPI, ");
                f.number(kMaxPcellPerLepi);
                f.put(" LEPI]");
            },
            '(', LEPI / kMaxLepiPerPcell, LEPI * kMaxPcellPerLepi, ']');
        w.put(" at LEPI = ");
        w.number(LEPI);
    }
    w.put(": ");
    w.put(kEpiShapeReason);
    VXR_refuseInstance(inst, text);
}
} // namespace

void checkRangeAll(VXR_DeviceInst* inst, VXR_ErrorLog* log)
{
    if (Slots::checkRange(inst, log)) checkArrayParamBounds(inst, log);
    if (inst == nullptr) return;
    const Private* pr = priv(inst);
    torvex_module::checkDeviceTemperature(inst, TORVEX_EN_PAR(pr, "DTA"), TORVEX_EN_PAR(pr, "EXRTH"), pr->lastTemperature);
    Slots::refuseUnusable(inst, kUsable);
    torvex_module::checkPwellResistance(inst, kParams, TORVEX_EN_PAR(pr, "RPW"), TORVEX_EN_PAR(pr, "LPW"), TORVEX_EN_PAR(pr, "LGF"), TORVEX_EN_PAR(pr, "NCELL"),
                                        TORVEX_EN_PAR(pr, "NCELLR"));
    Slots::refuseSmallPositive(inst);
    checkEpiShape(inst);
}

} // namespace torvex_en

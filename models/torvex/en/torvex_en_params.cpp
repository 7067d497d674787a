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
    // LEPI's range [PCELL / 2^52, PCELL / 2) or PCELL's (2 LEPI, 2^52 LEPI].
    const char* name = lepiTooLarge ? "LEPI" : "PCELL";
    const char* other = lepiTooLarge ? "PCELL" : "LEPI";
    const double otherValue = lepiTooLarge ? PCELL : LEPI;
    vxr_range::writeOutsideUsableWithEnds(
        w, name, lepiTooLarge ? LEPI : PCELL,
        [&](vxr_range::Writer& f) {
            f.put(lepiTooLarge ? "[PCELL / " : "(2 LEPI, ");
            f.number(kMaxPcellPerLepi);
            f.put(lepiTooLarge ? ", PCELL / 2)" : " LEPI]");
        },
        lepiTooLarge ? '[' : '(', lepiTooLarge ? PCELL / kMaxPcellPerLepi : LEPI / kMaxLepiPerPcell,
        lepiTooLarge ? PCELL * kMaxLepiPerPcell : LEPI * kMaxPcellPerLepi, lepiTooLarge ? ')' : ']');
    w.put(" at ");
    w.put(other);
    w.put(" = ");
    w.number(otherValue);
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
    torvex_module::checkMfactor<ParamNames>(inst, pr, kParams);
}

} // namespace torvex_en

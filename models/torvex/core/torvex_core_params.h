// TORVEX_CORE parameter table: the single source of the descriptor rows,
// defaults, setters and range tests.
//
// Rows stand in declaration order (the order of reset and range check); each
// row carries its storage location (per type) and its index in the byte-sorted
// descriptor table, which is also the number of its given bit.
#ifndef TORVEX_CORE_PARAMS_H
#define TORVEX_CORE_PARAMS_H

#include <cfloat>
#include <cstddef>
#include <initializer_list>
#include <limits>

#include "VXR_RangeText.h"

namespace torvex_core {

enum ParamKind : unsigned char { kReal = 0, kInt = 1 };

// Upper end of a real range: "b]", "b)", "inf)" (at most DBL_MAX), "inf]" (no test).
enum class HiKind : unsigned char { Incl, Excl, UpToMax, Unbounded };

struct Range {
    enum Kind : unsigned char { None, Real, IntSet } kind;
    double lo;
    bool loIncl;
    double hi;
    HiKind hiKind;
    unsigned intMask; // bit (v + 1) set when integer value v (-1 .. 30) is accepted
};

constexpr Range none() { return Range{Range::None, 0.0, false, 0.0, HiKind::Unbounded, 0u}; }
constexpr Range real(double lo, bool loIncl, double hi, HiKind hiKind)
{
    return Range{Range::Real, lo, loIncl, hi, hiKind, 0u};
}
constexpr Range ints(std::initializer_list<int> accepted)
{
    unsigned mask = 0;
    for (int v : accepted) mask |= 1u << (v + 1);
    return Range{Range::IntSet, 0.0, false, 0.0, HiKind::Unbounded, mask};
}

struct ParamRow {
    const char* name;
    ParamKind type;
    int location; // index into the real or the integer parameter array
    int index;    // row of the sorted descriptor table, number of the given bit
    double def;   // default (integer parameters hold an exact integer)
    Range range;
};

// The reals a Real range accepts: "inf)" is v <= DBL_MAX, "inf]" no upper test.
constexpr vxr_range::RealRange realBounds(const Range& r)
{
    switch (r.hiKind) {
    case HiKind::Incl: return {r.lo, r.loIncl, r.hi, true};
    case HiKind::Excl: return {r.lo, r.loIncl, r.hi, false};
    case HiKind::UpToMax: return {r.lo, r.loIncl, DBL_MAX, true};
    case HiKind::Unbounded: break;
    }
    return {r.lo, r.loIncl, std::numeric_limits<double>::infinity(), true};
}

// Every ranged real test fails for NaN: both comparisons are written so that a
// NaN makes them false.
constexpr bool realInRange(const Range& r, double v)
{
    if (r.kind != Range::Real) return true;
    return vxr_range::accepts(realBounds(r), v);
}

constexpr bool intInRange(const Range& r, int v)
{
    if (r.kind != Range::IntSet) return true;
    if (v < -1 || v > 30) return false;
    return (r.intMask >> (v + 1)) & 1u;
}

// The integers an IntSet range accepts, ascending.
struct IntValues {
    int value[32];
    int count;
};
constexpr IntValues intValues(const Range& r)
{
    IntValues s{};
    for (int v = -1; v <= 30; ++v)
        if (intInRange(r, v)) s.value[s.count++] = v;
    return s;
}

inline constexpr int kNumParams = 122;
inline constexpr int kNumRealParams = 116;
inline constexpr int kNumIntParams = 6;

// clang-format off
inline constexpr ParamRow kParams[kNumParams] = {
    {"$yposition", kReal, 3, 5, 0.0, none()},
    {"$xposition", kReal, 2, 4, 0.0, none()},
    {"$vflip", kInt, 1, 3, 1, ints({-1, 1})},
    {"$mfactor", kReal, 1, 2, 1.0, real(0, false, 0.0, HiKind::UpToMax)},
    {"$hflip", kInt, 0, 1, 1, ints({-1, 1})},
    {"$angle", kReal, 0, 0, 0.0, real(0, true, 360, HiKind::Excl)},
    {"LEVEL", kInt, 2, 54, 602, none()},
    {"TYPE", kInt, 5, 103, 1, ints({-1, 0, 1})},
    {"NCELL", kReal, 58, 61, 1.0, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"LGF", kReal, 52, 55, 0.0001, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"PCELL", kReal, 65, 68, 4e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"DTA", kReal, 29, 31, 0.0, none()},
    {"RTHSW", kInt, 4, 83, 0, ints({0, 1})},
    {"RTHCALC", kInt, 3, 81, 0, ints({0, 1, 2})},
    {"RTH", kReal, 77, 80, 0.001, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"CTH", kReal, 22, 24, 1e-12, real(0, true, 0.0, HiKind::UpToMax)},
    {"INCGATEBARCAP", kReal, 44, 46, 0.0, real(0, true, 1, HiKind::Incl)},
    {"INCGATEBARIND", kReal, 45, 47, 0.0, real(0, true, 1000, HiKind::Incl)},
    {"INCDRAINBARCAP", kReal, 42, 44, 0.0, real(0, true, 1, HiKind::Incl)},
    {"INCDRAINBARIND", kReal, 43, 45, 0.0, real(0, true, 1000, HiKind::Incl)},
    {"WVBARGATE", kReal, 113, 119, 1e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"WVBARDRAIN", kReal, 111, 117, 1e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"NCELLR", kReal, 59, 62, 1.0, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"LGFR", kReal, 53, 56, 0.0001, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"PCELLR", kReal, 66, 69, 4e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"WVBARGATER", kReal, 114, 120, 1.5e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"WVBARDRAINR", kReal, 112, 118, 3e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"TR", kReal, 95, 100, 21.0, real(-273.15, true, 0.0, HiKind::UpToMax)},
    {"VFB", kReal, 103, 109, -1.05, none()},
    {"STVFB", kReal, 87, 92, 0.0, none()},
    {"KO", kReal, 47, 49, 0.5, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"KPINV", kReal, 49, 51, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"PHIB", kReal, 70, 73, 0.95, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"STPHIB", kReal, 86, 91, 0.0, none()},
    {"BET", kReal, 13, 15, 0.0019, real(0, true, 0.0, HiKind::UpToMax)},
    {"ETABET", kReal, 31, 33, 1.3, none()},
    {"THESR", kReal, 92, 97, 0.3562, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"ETASR", kReal, 38, 40, 0.005, real(0, true, 0.0, HiKind::UpToMax)},
    {"THEPH", kReal, 89, 94, 0.0129, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"ETAPH", kReal, 34, 36, 1.35, real(0, true, 0.0, HiKind::UpToMax)},
    {"ETAMOB", kReal, 33, 35, 1.3, real(0, true, 0.0, HiKind::UpToMax)},
    {"STETAMOB", kReal, 85, 90, 0.0, none()},
    {"NU", kReal, 62, 65, 2.0, real(1, true, 0.0, HiKind::UpToMax)},
    {"NUEXP", kReal, 63, 66, 5.25, real(0, true, 0.0, HiKind::UpToMax)},
    {"CS", kReal, 20, 22, 0.0, none()},
    {"ETACS", kReal, 32, 34, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"THESAT", kReal, 90, 95, 0.2513, real(0, true, 0.0, HiKind::UpToMax)},
    {"ETASAT", kReal, 37, 39, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"THESATG", kReal, 91, 96, 0.0, none()},
    {"THETH", kReal, 93, 98, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"SDIBL", kReal, 80, 85, 3.59e-5, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"MO", kReal, 57, 60, 0.0, real(0, true, 1, HiKind::Incl)},
    {"SSF", kReal, 82, 87, 0.012, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"ALP", kReal, 11, 13, 0.025, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"VP", kReal, 106, 112, 0.05, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"MEXP", kReal, 56, 59, 2.0, real(1, true, 0.0, HiKind::UpToMax)},
    {"A1CH", kReal, 4, 6, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"STA1CH", kReal, 83, 88, 0.0, none()},
    {"A2CH", kReal, 6, 8, 1.0, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"A3CH", kReal, 8, 10, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"TOX", kReal, 94, 99, 3.2e-9, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"COX", kReal, 19, 21, 2.98e-14, real(0, true, 0.0, HiKind::UpToMax)},
    {"PART", kReal, 64, 67, 0.5, real(0, true, 0.0, HiKind::UpToMax)},
    {"ADJ", kReal, 10, 12, 1.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"XDEP1", kReal, 115, 121, 1.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"DELQ", kReal, 25, 27, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"LENGTH", kReal, 51, 53, 5e-7, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"VFBOV", kReal, 104, 110, 0.0, none()},
    {"KOV", kReal, 48, 50, 2.5, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"CGSO", kReal, 18, 20, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"CGDO", kReal, 17, 19, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"RON", kReal, 74, 77, 1.0, real(1e-6, true, 0.0, HiKind::UpToMax)},
    {"ETARON", kReal, 36, 38, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"RSAT", kReal, 76, 79, 1.0, real(1e-6, true, 0.0, HiKind::UpToMax)},
    {"NSAT", kReal, 61, 64, 0.0, none()},
    {"VSAT", kReal, 109, 115, 10.0, real(1e-6, true, 0.0, HiKind::UpToMax)},
    {"ETAVSAT", kReal, 39, 41, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"EC", kReal, 30, 32, 1e6, real(1, true, 0.0, HiKind::UpToMax)},
    {"PSAT", kReal, 71, 74, 1.0, real(1, true, 0.0, HiKind::UpToMax)},
    {"VPDR", kReal, 107, 113, 100.0, real(-1, true, 0.0, HiKind::UpToMax)},
    {"VPDR1", kReal, 108, 114, 100.0, real(-1, true, 0.0, HiKind::UpToMax)},
    {"DCH", kReal, 24, 26, 1e15, real(1e11, true, 1e29, HiKind::Incl)},
    {"DSUB", kReal, 28, 30, 1e15, real(-1, true, 1e29, HiKind::Incl)},
    {"VSUB", kReal, 110, 116, 0.6, real(0.05, true, 0.0, HiKind::UpToMax)},
    {"VGAP", kReal, 105, 111, 1.2, real(0.1, true, 0.0, HiKind::UpToMax)},
    {"VDEP", kReal, 101, 107, 0.005, real(0, true, 0.0, HiKind::Unbounded)},
    {"A1DR", kReal, 5, 7, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"STA1DR", kReal, 84, 89, 0.0, none()},
    {"A2DR", kReal, 7, 9, 1.0, real(1e-12, true, 0.0, HiKind::UpToMax)},
    {"A3DR", kReal, 9, 11, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"RBB", kReal, 72, 75, 1.0, real(1e-6, true, 0.0, HiKind::UpToMax)},
    {"ETARBB", kReal, 35, 37, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"RPW", kReal, 75, 78, 100.0, real(0, false, 0.0, HiKind::UpToMax)}, // 0 would short row 7 (V/0)
    {"LPW", kReal, 54, 57, 1e-5, real(0, false, 0.0, HiKind::UpToMax)}, // likewise
    {"CSOURCE", kReal, 21, 23, 1e-10, real(0, true, 0.0, HiKind::UpToMax)},
    {"CDIODE1", kReal, 14, 16, 1e-15, none()},
    {"VBIDIODE1", kReal, 98, 104, 0.7, real(0.05, true, 0.0, HiKind::UpToMax)},
    {"PDIODE1", kReal, 67, 70, 0.3, real(0.05, true, 0.99, HiKind::Incl)},
    {"CDIODE2", kReal, 15, 17, 1e-15, none()},
    {"VBIDIODE2", kReal, 99, 105, 0.7, real(0.05, true, 0.0, HiKind::UpToMax)},
    {"PDIODE2", kReal, 68, 71, 0.3, real(0.05, true, 0.99, HiKind::Incl)},
    {"NDIODE2", kReal, 60, 63, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"SDIODE2", kReal, 81, 86, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"CDIODE3", kReal, 16, 18, 1e-15, none()},
    {"VBIDIODE3", kReal, 100, 106, 0.7, real(0.05, true, 0.0, HiKind::UpToMax)},
    {"PDIODE3", kReal, 69, 72, 0.3, real(0.05, true, 0.99, HiKind::Incl)},
    {"REPI", kReal, 73, 76, 1e-8, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"TEPI", kReal, 88, 93, 1e-6, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"DEPEPI1", kReal, 26, 28, 0.1, real(0, true, 1, HiKind::Excl)},
    {"DEPEPI3", kReal, 27, 29, 0.1, real(0, true, 1, HiKind::Excl)},
    {"LDEX", kReal, 50, 52, 3e-6, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"GMIN", kReal, 41, 43, 1e-11, real(0, true, 0.0, HiKind::UpToMax)},
    {"RTHWS", kReal, 79, 84, 0.001, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"CTHWS", kReal, 23, 25, 1e-12, real(0, true, 0.0, HiKind::UpToMax)},
    {"ATH", kReal, 12, 14, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"EXRTH", kReal, 40, 42, 0.0, real(0, true, 1, HiKind::Incl)},
    {"TSCALE", kReal, 96, 101, 1.0, real(1, true, 0.0, HiKind::UpToMax)},
    {"RTHCOR", kReal, 78, 82, 0.0, real(0, true, 0.0, HiKind::UpToMax)},
    {"KAPPA", kReal, 46, 48, 150.0, real(1, true, 0.0, HiKind::UpToMax)},
    {"TSUBTH", kReal, 97, 102, 0.00025, real(1e-6, true, 0.0, HiKind::UpToMax)},
    {"LTH", kReal, 55, 58, 1e-5, real(1e-8, true, 0.0, HiKind::UpToMax)},
    {"VDSBR", kReal, 102, 108, 1000.0, real(0, true, 0.0, HiKind::UpToMax)},
};
// clang-format on

// ---- Values a range admits that the equations cannot use --------------------

// A parameter whose range (or lack of one) admits values the equations have
// no answer for: a value outside `usable` that passes the range check is
// refused when the instance is made, with `reason`. Every parameter the
// equations read without a finite upper bound is here (checked where the
// kernel's list of parameters is seen); rows stand in declaration order.
struct Usable {
    const char* name;
    vxr_range::RealRange usable;
    const char* reason;
    // Refused by a check of its own, whose range has an end that follows
    // from other values; `usable` holds the fixed end.
    bool ownCheck = false;
};
inline constexpr vxr_range::RealRange kFinite{-DBL_MAX, true, DBL_MAX, true};
inline constexpr const char* kNeedsFinite = "the equations need a finite value";
// The greatest usable VDEP (V): far above it the drift region, depleted
// whole, carries a current that falls as 1 / VDEP^2 with its partials, and
// runs find their matrix singular to rounding while the values are still
// finite (from about 1e95); VDEP (EDR / EC)^2 overflows from about 1e303.
inline constexpr double kMostDepletionVoltage = 1e92;

// Why a value beyond the end of a usable range that bounds a parameter's
// magnitude is refused. Each end is a round value well inside the
// magnitudes where the equations first fail, so that other biases and
// frequencies keep a margin.
inline constexpr const char* kBeyondReason =
    "beyond it the equations' terms overflow, or outweigh the terms beside them by more than the doubles resolve, "
    "at the voltages, temperatures and frequencies of a run";
// Why an exponent beyond its usable range is refused: the temperature laws
// raise T / TR (and the saturation and diode laws ratios of voltages) to it.
inline constexpr const char* kPowerReason =
    "the equations raise a ratio of temperatures or voltages to it, which overflows or underflows beyond it at the "
    "ratios of a run";

// Why a DTA below its usable range (-(T + EXRTH r0), kMostDta], r0 the rise
// the laws see with no heating, is refused; above it, kBeyondReason.
inline constexpr const char* kDtaReason =
    "every analysis starts from no self-heating, where the laws see the smoothed rise of the range's bound, and "
    "the thermal resistance's temperature law takes the logarithm of T + DTA + EXRTH x the rise, at or below 0 K "
    "there";
// The greatest usable DTA (K).
inline constexpr double kMostDta = 1e78;

// DTA's usable range as its refusal and the parameter reference write it:
// "(-(T + R EXRTH), MOST]", R the rise startRise; `quote` around EXRTH.
inline void writeDtaRange(vxr_range::Writer& w, double startRise, const char* quote = "")
{
    w.put("(-(T + ");
    w.rounded(startRise);
    w.put(" ");
    w.put(quote);
    w.put("EXRTH");
    w.put(quote);
    w.put("), ");
    w.number(kMostDta);
    w.put("]");
}

// The p-well resistance RPW LPW / (2 LGF NCELL / NCELLR) carries the current
// V / R and its conductance 1 / R: outside these bounds (ohm) the solution
// no longer holds the p-well node (a conductance that swamps, or is swamped
// by, the rest of its row), and outside the doubles it has no value.
inline constexpr double kMinPwellResistance = 1e-20;
inline constexpr double kMaxPwellResistance = 1e20;
inline constexpr const char* kPwellReason =
    "the p-well resistance's conductance otherwise swamps, or is swamped by, the rest of its node's row, and the "
    "solution no longer holds the node";

// Parameters whose 0 switches a term off and whose tiny positive values
// (tiny values of either sign, where bothSigns) overflow a product: usable
// "ZERO or [least, inf)", CONDITION (where a parameter `when` is at or
// above 0, when given), refused with the reason.
struct SmallPositive {
    const char* name;
    const char* zero;  // the usable values up to 0, as written; where bothSigns, the negative interval's start
    double least;      // the least usable positive value
    const char* when;  // the parameter whose value at or above 0 has the name read, or nullptr
    const char* reason;
    bool bothSigns = false; // negative values above -least are refused too
};
// clang-format off
inline constexpr SmallPositive kSmallPositive[] = {
    // VPDR at or below 0 (or DSUB below 0) leaves the substrate's pinch-off
    // out; a positive VPDR divides the drift current's pinch factor, about
    // -4 VGT / VPDR. A tiny one pinches the drift region off with finite
    // values, but the partials of the pinch's terms overflow (from 1e-302).
    {"VPDR", "[-1, 0]", 1e-100, "DSUB",
     "the drift current's pinch factor divides by VPDR, which pinches the drift region off, and below the usable "
     "range the partials of the pinch's terms overflow, where a run finds a value that is not finite, though the "
     "values stay finite"},
    // VPDR1 = 0 leaves diode 2's voltage unlimited; any other value limits
    // it to about its magnitude.
    {"VPDR1", "[-1", 1e-40, "DSUB",
     "diode 2's voltage is limited to about the magnitude of VPDR1, and below the usable range the partials of its "
     "charge leave the normal doubles, where AC finds no solution", true},
    // ETAMOB = 0 takes the unreduced oxide capacitance; a positive ETAMOB
    // weighs the mobility charge by 1 / ETAMOB^2 in its field reduction,
    // whose partials form 1 / ETAMOB^4 (infinite below about 8.6e-78).
    {"ETAMOB", "0", 1e-50, nullptr,
     "the effective oxide capacitance weighs the mobility charge by 1 / ETAMOB^2, whose partials form 1 / ETAMOB^4: "
     "that overflows below the usable range, and the gate charges' partials have no value there, though the values "
     "stay finite"},
};
// clang-format on

// The usable range of a kSmallPositive row, as its refusal and the
// parameter reference write it: "ZERO or [LEAST, inf)[ where WHEN >= 0]",
// ZERO "START, -LEAST], 0" where bothSigns; `quote` around WHEN.
inline void writeSmallPositiveRange(vxr_range::Writer& w, const SmallPositive& sp, const char* quote = "")
{
    w.put(sp.zero);
    if (sp.bothSigns) {
        w.put(", ");
        w.number(-sp.least);
        w.put("], 0");
    }
    w.put(" or [");
    w.number(sp.least);
    w.put(", inf)");
    if (sp.when != nullptr) {
        w.put(" where ");
        w.put(quote);
        w.put(sp.when);
        w.put(quote);
        w.put(" >= 0");
    }
}

// clang-format off
inline constexpr Usable kUsable[] = {
    {"NCELL", {1e-8, true, 1e14, true}, kBeyondReason},
    {"LGF", {1e-8, true, 1e4, true}, kBeyondReason},
    // The lower end follows from the host temperature and EXRTH:
    // checkDeviceTemperature refuses DTA.
    {"DTA", {-DBL_MAX, true, kMostDta, true}, kBeyondReason, true},
    {"RTH", {1e-8, true, 1e17, true}, kBeyondReason},
    {"CTH", {0, true, 1e299, true}, kBeyondReason},
    {"NCELLR", {1e-8, true, 1e13, true}, kBeyondReason},
    {"LGFR", {1e-8, true, 1e9, true}, kBeyondReason},
    {"PCELLR", {1e-8, true, 1e33, true}, kBeyondReason},
    {"TR", {-273.15, false, 1e14, true},
     "the temperature laws divide by the reference temperature TR + 273.15 K, and beyond the upper end their "
     "ratios of temperatures leave the doubles"},
    {"VFB", {-1e6, true, 1e151, true}, kBeyondReason},
    {"STVFB", {-1e5, true, 1e33, true}, kBeyondReason},
    {"KO", {1e-12, true, 1e131, true}, kBeyondReason},
    {"KPINV", {0, true, 1e151, true}, kBeyondReason},
    {"PHIB", {1e-12, true, 1e6, true}, kBeyondReason},
    {"STPHIB", {-DBL_MAX, true, 1e5, true}, kBeyondReason},
    {"BET", {0, true, 1e11, true}, kBeyondReason},
    {"ETABET", {-100, true, 100, true}, kPowerReason},
    {"THESR", {1e-12, true, 1e151, true}, kBeyondReason},
    {"THEPH", {1e-12, true, 1e229, true}, kBeyondReason},
    {"ETAPH", {0, true, 100, true}, kPowerReason},
    {"ETAMOB", {0, true, 1e152, true}, kBeyondReason},
    {"STETAMOB", {-1e151, true, 1e151, true}, kBeyondReason},
    {"CS", {0.0, true, DBL_MAX, true},
     "a negative CS can make the mobility-reduction factor 0 or negative, where the channel current has no "
     "value, and an infinite one makes it infinite"},
    {"THESAT", {0, true, 1e5, true}, kBeyondReason},
    {"THESATG", {-1e300, true, 1e5, true}, kBeyondReason},
    {"SDIBL", {1e-12, true, 1e5, true}, kBeyondReason},
    {"SSF", {1e-12, true, 1e5, true}, kBeyondReason},
    {"ALP", {1e-8, true, 1e6, true}, kBeyondReason},
    {"VP", {1e-12, true, 1e152, true}, kBeyondReason},
    {"MEXP", {1, true, 10, true}, kPowerReason},
    {"STA1CH", {-1e300, true, 1e300, true}, kBeyondReason},
    {"COX", {0, true, 1e20, true}, kBeyondReason},
    {"PART", {0, true, 1e304, true}, kBeyondReason},
    {"ADJ", {0, true, 1e33, true}, kBeyondReason},
    {"XDEP1", {0, true, 1e34, true}, kBeyondReason},
    {"DELQ", {0, true, 1e10, true}, kBeyondReason},
    {"VFBOV", kFinite, kNeedsFinite},
    {"CGDO", {0, true, 1e23, true}, kBeyondReason},
    {"ETARON", {0, true, 100, true}, kPowerReason},
    {"RSAT", {1e-6, true, 1e300, true}, kBeyondReason},
    {"NSAT", {-1e300, true, 1e35, true}, kBeyondReason},
    {"VSAT", {1e-6, true, 1e152, true}, kBeyondReason},
    {"ETAVSAT", {0, true, 100, true}, kPowerReason},
    {"PSAT", {1, true, 20, true}, kPowerReason},
    {"VPDR", {-1, true, 1e152, true}, kBeyondReason},
    {"VSUB", {0.05, true, 1e153, true}, kBeyondReason},
    {"VDEP", {0.0, true, kMostDepletionVoltage, true},
     "far above any device's depletion voltage the drift region is depleted whole, and the drift current and its "
     "partials fall as 1 / VDEP^2, which a run's matrix loses to rounding (singular) while the values stay finite, "
     "and VDEPF = VDEP (EDR / EC)^2 overflows at the fields of a run from about 1e303"},
    {"A1DR", {0, true, 1e42, true}, kBeyondReason},
    {"STA1DR", {-1e300, true, 1e300, true}, kBeyondReason},
    {"RBB", {1e-6, true, 1e300, true}, kBeyondReason},
    {"ETARBB", {0, true, 100, true}, kPowerReason},
    {"CSOURCE", {0, true, 1e34, true}, kBeyondReason},
    {"CDIODE1", {-1e10, true, 1e10, true}, kBeyondReason},
    {"VBIDIODE1", {0.05, true, 1e304, true}, kBeyondReason},
    {"CDIODE2", {-1e10, true, 1e10, true}, kBeyondReason},
    {"VBIDIODE2", {0.05, true, 1e304, true}, kBeyondReason},
    {"NDIODE2", {0, true, 20, true}, kPowerReason},
    {"SDIODE2", {0, true, 1e300, true}, kBeyondReason},
    {"CDIODE3", {-1e16, true, 1e16, true}, kBeyondReason},
    {"VBIDIODE3", {0.05, true, 1e304, true}, kBeyondReason},
    {"REPI", {1e-8, true, 1e302, true}, kBeyondReason},
    {"TEPI", {1e-8, true, 1e304, true}, kBeyondReason},
    {"LDEX", {1e-8, true, 1e14, true}, kBeyondReason},
    {"GMIN", {0, true, 1e31, true}, kBeyondReason},
    {"ATH", {0, true, 100, true}, kPowerReason},
    {"TSCALE", {1, true, 1e32, true}, kBeyondReason},
};
// clang-format on

// ---- Compile-time consistency of the table ----------------------------------

namespace detail {
constexpr int cmp(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
constexpr int rowOfIndex(int index)
{
    for (int k = 0; k < kNumParams; ++k)
        if (kParams[k].index == index) return k;
    return -1;
}
constexpr bool indicesSortedAndDense()
{
    for (int i = 0; i < kNumParams; ++i)
        if (rowOfIndex(i) < 0) return false;
    for (int i = 1; i < kNumParams; ++i)
        if (cmp(kParams[rowOfIndex(i - 1)].name, kParams[rowOfIndex(i)].name) >= 0) return false;
    return true;
}
// Locations are 0.. per type, in the sorted order of the rows.
constexpr bool locationsFollowSortedOrder()
{
    int next[2] = {0, 0};
    for (int i = 0; i < kNumParams; ++i) {
        const ParamRow& p = kParams[rowOfIndex(i)];
        if (p.location != next[p.type]++) return false;
    }
    return next[kReal] == kNumRealParams && next[kInt] == kNumIntParams;
}
constexpr int countRanged()
{
    int n = 0;
    for (const ParamRow& p : kParams) n += p.range.kind != Range::None;
    return n;
}
// Declaration row of a parameter, -1 for none.
template <std::size_t N>
constexpr int rowOfName(const ParamRow (&params)[N], const char* name)
{
    for (std::size_t k = 0; k < N; ++k)
        if (cmp(params[k].name, name) == 0) return static_cast<int>(k);
    return -1;
}
// Each row of a Usable table names a real parameter of the table, in
// declaration order, and only narrows its range: every usable value is in
// range.
template <std::size_t N, std::size_t U>
constexpr bool usableRowsFit(const ParamRow (&params)[N], const Usable (&usable)[U])
{
    int last = -1;
    for (const Usable& u : usable) {
        const int row = rowOfName(params, u.name);
        if (row <= last || params[row].type != kReal) return false;
        last = row;
        const Range& r = params[row].range;
        if (r.kind == Range::Real && (!realInRange(r, u.usable.lo) || !realInRange(r, u.usable.hi))) return false;
    }
    return true;
}
} // namespace detail

static_assert(detail::usableRowsFit(kParams, kUsable), "usable ranges narrow ranges of real parameters, in order");
static_assert(detail::indicesSortedAndDense(), "parameter indices must follow strcmp order");
static_assert(detail::locationsFollowSortedOrder(), "parameter locations must follow the sorted order");
static_assert(detail::countRanged() == 104, "104 range-limited parameters");

// Declaration row of a descriptor index / of a location.
constexpr int rowOfIndex(int index) { return detail::rowOfIndex(index); }
constexpr int rowOfLocation(ParamKind type, int location)
{
    for (int k = 0; k < kNumParams; ++k)
        if (kParams[k].type == type && kParams[k].location == location) return k;
    return -1;
}

// Location of a parameter by name, checked at compile time:
// realLoc("NCELL") is 58; an unknown name does not compile.
consteval int locOf(const char* name, ParamKind type)
{
    for (const ParamRow& p : kParams)
        if (p.type == type && detail::cmp(p.name, name) == 0) return p.location;
    throw "no such parameter";
}
consteval int realLoc(const char* name) { return locOf(name, kReal); }
consteval int intLoc(const char* name) { return locOf(name, kInt); }

} // namespace torvex_core

#endif // TORVEX_CORE_PARAMS_H

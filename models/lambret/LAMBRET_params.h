// LAMBRET parameter table: names, kinds, locations, defaults and ranges, the
// one definition the descriptor rows, setters, range checks and the
// parameter reference are derived from. Needs no interface revision.
#ifndef LAMBRET_PARAMS_H
#define LAMBRET_PARAMS_H

#include <cfloat>

#include "VXR_RangeText.h"

namespace lambret {

constexpr int kNumParams = 14;
constexpr int kNumRealParams = 12;
constexpr int kNumIntParams = 2;

// Real parameter locations.
enum RealLoc { LOC_ANGLE, LOC_MFACTOR, LOC_XPOS, LOC_YPOS, LOC_CPAD, LOC_LPAD1, LOC_LPAD2, LOC_LPAD3,
               LOC_RPAD1, LOC_RPAD2, LOC_RPAD3, LOC_RPADSUB };
// Integer parameter locations.
enum IntLoc { LOC_HFLIP, LOC_VFLIP };

enum class Kind { Real, Int };
enum class Range { None, Interval, Flip };

struct ParamSpec {
    const char* name;
    Kind kind;
    int location;
    int decl;      // declaration order; the setter's identifier is 15 + decl
    double defVal; // default (integer parameters hold an exact integer)
    Range range;
    double lo, hi;
    bool loOpen, hiOpen;
};

constexpr double kMax = DBL_MAX;

// Series resistance of each inductive section (ohm).
constexpr double kRmin = 1e-12;

// The greatest usable $mfactor: beyond it the sections' branch equations,
// $mfactor / 1e-12 ohm, outweigh the circuit's own conductances by more than
// the doubles resolve.
constexpr double kMaxMfactor = 1e20;
// The least usable derivative, $mfactor times the least coefficient: ten
// decades above the least normal double, so that the host's sums of the
// derivatives' products with a time step's a0 and the node voltages keep
// their digits (below the least normal double a derivative is lost).
constexpr double kLeastDerivative = 1e-298;
// Why a $mfactor outside [kLeastDerivative / c, kMaxMfactor] is refused.
constexpr const char* kMfactorReason =
    "every derivative loaded is $mfactor times CPAD, abs(LPAD1 .. LPAD3), 1 / RPADSUB, 1 / RPAD1 .. 1 / RPAD3, "
    "1e-12 or 1, c the least of these at or above 1e-298, and must stay so: the host's sums of their products keep "
    "their digits there (it takes a subnormal one as 0); above the upper end the sections' branch equations "
    "outweigh the circuit's own conductances by more than the doubles resolve";
static_assert(kRmin == 1e-12 && kLeastDerivative == 1e-298, "kMfactorReason names the series resistance and the least derivative");

// Values the ranges admit that a run cannot use: beyond these magnitudes a
// branch's terms outweigh the rest of their rows by more than the doubles
// resolve (the pad capacitance's admittance beside the substrate
// resistance's at high frequencies, an inductance over a short step), or
// the substrate node's conductance leaves the normal doubles.
struct Usable {
    int location;
    const char* name;
    vxr_range::RealRange usable;
};
constexpr const char* kUsableReason =
    "beyond it the branch's terms outweigh the rest of their rows by more than the doubles resolve, or leave the "
    "normal doubles, at the frequencies and time steps of a run";
constexpr Usable kUsable[] = {
    {LOC_CPAD, "CPAD", {1e-18, true, 1e15, true}},
    {LOC_RPADSUB, "RPADSUB", {1e-12, true, 1e300, true}},
    {LOC_LPAD1, "LPAD1", {-1e288, true, 1e288, true}},
    {LOC_LPAD2, "LPAD2", {-1e288, true, 1e288, true}},
    {LOC_LPAD3, "LPAD3", {-1e288, true, 1e288, true}},
};
// The usable range of $mfactor as its refusal and the parameter reference
// write it: "[1e-298 / c, 1e+20]".
inline void writeMfactorRange(vxr_range::Writer& w)
{
    w.put("[");
    w.number(kLeastDerivative);
    w.put(" / c, ");
    w.number(kMaxMfactor);
    w.put("]");
}
// With every coefficient inside its usable range, C (the greatest) times the
// greatest usable $mfactor stays finite: the upper end needs no formula.
static_assert(1e288 * kMaxMfactor < DBL_MAX && 1e15 * kMaxMfactor < DBL_MAX && 1e12 * kMaxMfactor < DBL_MAX);

// Rows in strcmp order of name; row number = sorted index = given bit.
constexpr ParamSpec kParams[kNumParams] = {
    {"$angle", Kind::Real, LOC_ANGLE, 4, 0.0, Range::Interval, 0.0, 360.0, false, true},
    {"$hflip", Kind::Int, LOC_HFLIP, 3, 1, Range::Flip, 0, 0, false, false},
    {"$mfactor", Kind::Real, LOC_MFACTOR, 5, 1.0, Range::Interval, 0.0, kMax, true, false},
    {"$vflip", Kind::Int, LOC_VFLIP, 2, 1, Range::Flip, 0, 0, false, false},
    {"$xposition", Kind::Real, LOC_XPOS, 1, 0.0, Range::None, 0, 0, false, false},
    {"$yposition", Kind::Real, LOC_YPOS, 0, 0.0, Range::None, 0, 0, false, false},
    {"CPAD", Kind::Real, LOC_CPAD, 6, 82e-15, Range::Interval, 1e-18, kMax, false, false},
    {"LPAD1", Kind::Real, LOC_LPAD1, 8, 86.12E-12, Range::Interval, -kMax, kMax, false, false},
    {"LPAD2", Kind::Real, LOC_LPAD2, 10, 48.84E-12, Range::Interval, -kMax, kMax, false, false},
    {"LPAD3", Kind::Real, LOC_LPAD3, 12, 86.12E-12, Range::Interval, -kMax, kMax, false, false},
    {"RPAD1", Kind::Real, LOC_RPAD1, 9, 0.6634, Range::Interval, 1e-12, kMax, false, false},
    {"RPAD2", Kind::Real, LOC_RPAD2, 11, 0.8146, Range::Interval, 1e-12, kMax, false, false},
    {"RPAD3", Kind::Real, LOC_RPAD3, 13, 3.605, Range::Interval, 1e-12, kMax, false, false},
    {"RPADSUB", Kind::Real, LOC_RPADSUB, 7, 6.0, Range::Interval, 1e-12, kMax, false, false},
};

// The reals an Interval row accepts.
constexpr vxr_range::RealRange realRange(const ParamSpec& p) { return {p.lo, !p.loOpen, p.hi, !p.hiOpen}; }

// The integers a Flip row accepts.
constexpr int kFlipValues[2] = {-1, 1};

} // namespace lambret

#endif // LAMBRET_PARAMS_H

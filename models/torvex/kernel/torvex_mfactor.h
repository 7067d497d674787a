// The usable range of a transistor instance's $mfactor: every current,
// charge and derivative its loads hand over is $mfactor times the one the
// kernel computes for a single device, and the host takes a subnormal
// derivative as 0 (a node's tie lost without a word) and has no value for
// an infinite one. The range keeps the ties below normal numbers.
// Needs no interface revision.
#ifndef TORVEX_MFACTOR_H
#define TORVEX_MFACTOR_H

#include <cfloat>
#include <cmath>

#include "torvex_intrinsic.h"

namespace torvex {

// Why a $mfactor outside [DBL_MIN / c, DBL_MAX / C] is refused.
inline constexpr const char* kMfactorReason =
    "every derivative loaded is $mfactor times one of the single device's, which include the thermal conductance "
    "TSCALE / Rth0 and capacitance TSCALE Cth0 of the self-heating network, the external thermal coupling 1 / RTEXT, "
    "the channel's leakage conductance abs(NCELL / NCELLR) (LGF / LGFR) GMIN, the zero-bias junction capacitances "
    "abs(NCELL / NCELLR) (LGF / LGFR) CDIODE1 .. CDIODE3 and the source capacitance CSOURCE LPW LGF 2 (NCELL / "
    "NCELLR) / 3, c the least and C the greatest of these that are normal numbers, and these must stay normal "
    "numbers (the host takes a subnormal derivative as 0 and has no value for an infinite one)";

// The least and greatest of the derivatives kMfactorReason names that are
// normal numbers at the derived values; least > greatest when none is.
struct LoadTies {
    double least = DBL_MAX, greatest = DBL_MIN;
};

inline LoadTies loadTies(const Derived& d)
{
    const double cells = std::fabs(d.TNCR);
    const double ties[] = {d.p.TSCALE / d.Rth0,     d.CthS,
                           1.0 / d.RTEXT,           cells * d.LGR * d.p.GMIN,
                           cells * d.CDIOG[0],      cells * d.CDIOG[1],
                           cells * d.CDIOG[2],      d.CSRC};
    LoadTies t;
    for (const double c : ties) {
        const double a = std::fabs(c);
        if (!std::isnormal(a)) continue;
        t.least = std::fmin(t.least, a);
        t.greatest = std::fmax(t.greatest, a);
    }
    return t;
}

} // namespace torvex

#endif // TORVEX_MFACTOR_H

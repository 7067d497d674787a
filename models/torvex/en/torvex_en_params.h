// TORVEX_EN / TORVEX parameter table: the 122 intrinsic rows of TORVEX_CORE
// (names, types, defaults, ranges taken from its table, not retyped) followed
// by the 46 rows of the outer gate and drain network. Locations and sorted
// indices depend on the whole set of names, so they are computed here at
// compile time rather than written down.
#ifndef TORVEX_EN_PARAMS_H
#define TORVEX_EN_PARAMS_H

#include <cfloat>
#include <iterator>

#include "torvex_core_params.h"

namespace torvex_en {

using torvex_core::HiKind;
using torvex_core::kInt;
using torvex_core::kReal;
using torvex_core::ParamKind;
using torvex_core::ParamRow;
using torvex_core::Range;

inline constexpr int kNumIntrinsicParams = torvex_core::kNumParams;
inline constexpr int kNumOuterParams = 46;
inline constexpr int kNumParams = kNumIntrinsicParams + kNumOuterParams;
inline constexpr int kNumRealParams = 162;
inline constexpr int kNumIntParams = 6;

namespace detail {
constexpr Range from(double lo) { return torvex_core::real(lo, true, 0.0, HiKind::UpToMax); }
constexpr Range between(double lo, double hi) { return torvex_core::real(lo, true, hi, HiKind::Incl); }

struct OuterRow {
    const char* name;
    double def;
    Range range;
};

// clang-format off
inline constexpr OuterRow kOuterRows[kNumOuterParams] = {
    {"NGATECON", 100.0, from(1)},     {"WGATE", 1e-5, from(1e-8)},      {"WDRAIN", 1e-5, from(1e-8)},
    {"LEPI", 1e-5, from(1e-8)},       {"LEXTG", 1e-5, from(1e-8)},      {"LEXTD", 1e-5, from(1e-8)},
    {"RMETAL", 1e-4, from(1e-8)},     {"RPOLY", 0.01, from(1e-8)},      {"RPOLYVER", 0.01, from(1e-8)},
    {"WGATEPOLY", 1e-6, from(1e-10)}, {"TFING", 1e-5, from(1e-10)},     {"RSUB", 1e-6, from(1e-10)},
    {"RSOURCE", 0.1, from(1e-10)},    {"RSHIELD", 0.001, from(1e-10)},  {"TZ", 5e-4, from(1e-10)},
    {"TSUB", 5e-4, from(1e-10)},      {"INDUCON", 0.0, between(-1, 1)}, {"MUTUALON", 0.0, between(-10, 10)},
    {"REDDYON", 1.0, between(1e-6, 10)},
    {"CIGB1", 1e-15, from(0)},  {"CIGB2", 1e-15, from(0)},  {"CIGB3", 1e-15, from(0)},  {"CIGB41", 1e-15, from(0)},
    {"CIGB42", 1e-15, from(0)}, {"CIGGS", 1e-15, from(0)},  {"CIDB1", 1e-15, from(0)},  {"CIDB2", 1e-15, from(0)},
    {"CIDB3", 1e-15, from(0)},  {"CIGD11", 1e-15, from(0)}, {"CIGD12", 1e-15, from(0)}, {"CIGD2", 1e-15, from(0)},
    {"CIGD3", 1e-15, from(0)},  {"CIGD4", 1e-15, from(0)},
    {"RIGB1", 1e-8, from(1e-8)}, {"RIGB3", 1e-8, from(1e-8)}, {"RIDB1", 1e-8, from(1e-8)}, {"RIDB3", 1e-8, from(1e-8)},
    {"DISTR1", 0.1, from(1e-8)},  {"DISTR2", 0.5, from(1e-8)},  {"DISTR3", 10.0, from(1e-8)},
    {"DISTL1", 0.33, from(1e-8)}, {"DISTL2", 0.33, from(1e-8)}, {"DISTL3", 0.33, from(1e-8)},
    {"DISTC1", 0.33, from(1e-8)}, {"DISTC2", 0.33, from(1e-8)}, {"DISTC3", 0.33, from(1e-8)},
};
// clang-format on

using torvex_core::detail::cmp;

// Name, type, default and range of declaration row k (location and index unset).
constexpr ParamRow declared(int k)
{
    if (k < kNumIntrinsicParams) {
        ParamRow r = torvex_core::kParams[k];
        r.location = r.index = -1;
        return r;
    }
    const OuterRow& o = kOuterRows[k - kNumIntrinsicParams];
    return ParamRow{o.name, kReal, -1, -1, o.def, o.range};
}

struct Table {
    ParamRow rows[kNumParams];
};

// Sorted index: the number of names below this one in byte order; location:
// the same count among the parameters of its type.
constexpr Table makeTable()
{
    Table t{};
    for (int k = 0; k < kNumParams; ++k) t.rows[k] = declared(k);
    for (ParamRow& r : t.rows) {
        int below = 0, belowSameType = 0;
        for (const ParamRow& o : t.rows)
            if (cmp(o.name, r.name) < 0) {
                ++below;
                belowSameType += o.type == r.type;
            }
        r.index = below;
        r.location = belowSameType;
    }
    return t;
}
} // namespace detail

inline constexpr detail::Table kTable = detail::makeTable();
inline constexpr const ParamRow (&kParams)[kNumParams] = kTable.rows;

namespace detail {
constexpr bool namesDistinct()
{
    for (int i = 0; i < kNumParams; ++i)
        for (int j = i + 1; j < kNumParams; ++j)
            if (cmp(kParams[i].name, kParams[j].name) == 0) return false;
    return true;
}
constexpr int count(ParamKind type)
{
    int n = 0;
    for (const ParamRow& p : kParams) n += p.type == type;
    return n;
}
constexpr int countRanged()
{
    int n = 0;
    for (const ParamRow& p : kParams) n += p.range.kind != Range::None;
    return n;
}
} // namespace detail

// Values the outer network's ranges admit that its equations cannot use.
// clang-format off
inline constexpr torvex_core::Usable kOuterUsable[] = {
    {"NGATECON", {1.0, false, 1e12, true},
     "the shield and gate polysilicon resistances divide by NGATECON - 1 (give more than one gate contact), and "
     "beyond the upper end the outer network's terms outweigh the rest of their rows by more than the doubles "
     "resolve"},
    {"WGATE", {1e-8, true, 1e17, true}, torvex_core::kBeyondReason},
    {"WDRAIN", {1e-8, true, 1e13, true}, torvex_core::kBeyondReason},
    {"LEXTG", {1e-8, true, 1e13, true}, torvex_core::kBeyondReason},
    {"LEXTD", {1e-8, true, 1e301, true}, torvex_core::kBeyondReason},
    {"RMETAL", {1e-8, true, 1e17, true}, torvex_core::kBeyondReason},
    {"RPOLY", {1e-8, true, 1e17, true}, torvex_core::kBeyondReason},
    {"RPOLYVER", {1e-8, true, 1e15, true}, torvex_core::kBeyondReason},
    {"WGATEPOLY", {1e-10, true, 1e15, true}, torvex_core::kBeyondReason},
    {"TFING", {1e-10, true, 1e302, true}, torvex_core::kBeyondReason},
    {"TZ", {1e-10, true, 1e147, true}, torvex_core::kBeyondReason},
    {"TSUB", {1e-10, true, 1e301, true}, torvex_core::kBeyondReason},
    {"CIGB2", {0, true, 1e27, true}, torvex_core::kBeyondReason},
    {"CIGB3", {0, true, 1e27, true}, torvex_core::kBeyondReason},
    {"CIGB41", {0, true, 1e27, true}, torvex_core::kBeyondReason},
    {"CIGB42", {0, true, 1e27, true}, torvex_core::kBeyondReason},
    {"CIGGS", {0, true, 1e19, true}, torvex_core::kBeyondReason},
    {"CIDB2", {0, true, 1e26, true}, torvex_core::kBeyondReason},
    {"CIDB3", {0, true, 1e26, true}, torvex_core::kBeyondReason},
    {"CIGD11", {0, true, 1e23, true}, torvex_core::kBeyondReason},
    {"CIGD12", {0, true, 1e23, true}, torvex_core::kBeyondReason},
    {"CIGD2", {0, true, 1e23, true}, torvex_core::kBeyondReason},
    {"CIGD3", {0, true, 1e23, true}, torvex_core::kBeyondReason},
    {"CIGD4", {0, true, 1e23, true}, torvex_core::kBeyondReason},
    {"RIGB3", {1e-8, true, 1e65, true}, torvex_core::kBeyondReason},
    {"RIDB3", {1e-8, true, 1e61, true}, torvex_core::kBeyondReason},
};
// clang-format on

// The epitaxial substrate resistance takes logarithms that need
// b = 1 - LEPI / (PCELL / 2) above 0: LEPI must stay below PCELL times this.
inline constexpr double kMaxLepiPerPcell = 0.5;
// ... and 1 - b above 0 in doubles: where PCELL exceeds LEPI about 2^54 times,
// b rounds to 1 and its shape term is inf - inf. PCELL may be at most LEPI
// times this (1 - b then holds at least 2^-51).
inline constexpr double kMaxPcellPerLepi = 4503599627370496.0; // 2^52
inline constexpr const char* kEpiShapeReason =
    "the epitaxial substrate resistance takes ln((1 + b) / (1 - b)) and ln(4 b / (1 - b^2)) with b = 1 - 2 LEPI / "
    "PCELL, which need b above 0 and below 1 by more than rounding";

namespace detail {
struct UsableTable {
    torvex_core::Usable rows[std::size(torvex_core::kUsable) + std::size(kOuterUsable)];
};
constexpr UsableTable makeUsable()
{
    UsableTable t{};
    std::size_t n = 0;
    for (const torvex_core::Usable& u : torvex_core::kUsable) t.rows[n++] = u;
    for (const torvex_core::Usable& u : kOuterUsable) t.rows[n++] = u;
    return t;
}
inline constexpr UsableTable kUsableTable = makeUsable();
} // namespace detail

// The intrinsic rows' usable ranges and the outer network's, in declaration order.
inline constexpr const auto& kUsable = detail::kUsableTable.rows;

static_assert(torvex_core::detail::usableRowsFit(kParams, kUsable),
              "usable ranges narrow ranges of real parameters, in order");
static_assert(detail::namesDistinct(), "parameter names must be distinct");
static_assert(detail::count(kReal) == kNumRealParams && detail::count(kInt) == kNumIntParams);
static_assert(detail::countRanged() == 150, "150 range-limited parameters");

constexpr int rowOfIndex(int index)
{
    for (int k = 0; k < kNumParams; ++k)
        if (kParams[k].index == index) return k;
    return -1;
}
constexpr int rowOfLocation(ParamKind type, int location)
{
    for (int k = 0; k < kNumParams; ++k)
        if (kParams[k].type == type && kParams[k].location == location) return k;
    return -1;
}

// Location of a parameter by name, checked at compile time.
consteval int locOf(const char* name, ParamKind type)
{
    for (const ParamRow& p : kParams)
        if (p.type == type && detail::cmp(p.name, name) == 0) return p.location;
    throw "no such parameter";
}
consteval int realLoc(const char* name) { return torvex_en::locOf(name, kReal); }
consteval int intLoc(const char* name) { return torvex_en::locOf(name, kInt); }

static_assert(realLoc("NCELL") == 86 && intLoc("RTHCALC") == 3 && kParams[kNumParams - 1].index == 46 &&
              kParams[kNumParams - 1].location == 44);

} // namespace torvex_en

#endif // TORVEX_EN_PARAMS_H

// The intrinsic kernel on its own, as every TORVEX model calls it: the same
// values from the plain-double policy and from the dual numbers of both
// derivative revisions (1.60 guards the square-root slope at 0, 1.42 does
// not), and the same results with a temperature cache as without.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "torvex_core_params.h"
#include "torvex_intrinsic.h"

namespace {

// The TORVEX_CORE defaults, with the optional terms switched on.
torvex::Derived derived(int type, double part = -1.0)
{
    auto defaultOf = [](const char* name) {
        for (const torvex_core::ParamRow& r : torvex_core::kParams)
            if (torvex_core::detail::cmp(r.name, name) == 0) return r.def;
        return 0.0;
    };
    torvex::Params p{};
    p.TYPE = type;
#define TORVEX_DEFAULT(name) p.name = defaultOf(#name);
    TORVEX_INTRINSIC_REAL_PARAMS(TORVEX_DEFAULT)
#undef TORVEX_DEFAULT
    p.KPINV = 0.2;
    p.CS = 0.1;
    p.A1CH = 0.5;
    p.A1DR = 0.3;
    p.DELQ = 0.2;
    p.CGSO = 1e-15;
    p.CGDO = 2e-15;
    if (part >= 0) p.PART = part;
    torvex::Derived d;
    torvex::deriveParams(p, d);
    return d;
}

template <class S>
void expectSameValues(const torvex::Result<torvex::Values>& a, const torvex::Result<S>& b)
{
    using vxr::value_of;
    EXPECT_EQ(a.IDS, value_of(b.IDS));
    EXPECT_EQ(a.IAVCH, value_of(b.IAVCH));
    EXPECT_EQ(a.IDRIFT, value_of(b.IDRIFT));
    EXPECT_EQ(a.IAVDR, value_of(b.IAVDR));
    EXPECT_EQ(a.IRBB, value_of(b.IRBB));
    EXPECT_EQ(a.IRPW, value_of(b.IRPW));
    EXPECT_EQ(a.IRD1, value_of(b.IRD1));
    EXPECT_EQ(a.IRD3, value_of(b.IRD3));
    EXPECT_EQ(a.ITH, value_of(b.ITH));
    for (int k = 0; k < torvex::kNumCharges; ++k) EXPECT_EQ(a.Q[k], value_of(b.Q[k])) << "charge " << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.pStatic[k], value_of(b.pStatic[k])) << "power term " << k;
    EXPECT_EQ(a.CHDIR, b.CHDIR);
    EXPECT_EQ(a.DRDIR, b.DRDIR);
    EXPECT_EQ(a.Tdev, b.Tdev);
}

TEST(IntrinsicKernel, EveryPolicyGivesTheSameValues)
{
    const double probes[][torvex::kNumProbes] = {
        {0.5, 0.1, 3.0, 3.0, 1.2, 6.0, 6.0, 0.02, -0.1, -0.3, 0.03, -0.02, 1.8},
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {2.0, 0.0, -1.0, 1.5, -0.8, -0.3, 0.4, 0.7, 0.9, 0.6, -0.2, 0.1, -2.3},
    };
    for (int type : {1, -1}) {
        const torvex::Derived d = derived(type);
        for (const auto& v : probes) {
            torvex::Result<torvex::Values> a;
            torvex::Result<torvex::Partials<160>> b;
            torvex::Result<torvex::Partials<142>> c;
            torvex::evaluate(d, v, 300.15, a);
            torvex::evaluate(d, v, 300.15, b);
            torvex::evaluate(d, v, 300.15, c);
            expectSameValues(a, b);
            expectSameValues(a, c);
        }
    }
}

// The channel's two ends trade places where V(CORE_ID, S) changes sign, and
// PART's split of the channel charge goes with them: the charges on the
// CORE_ID-gate and gate-source branches keep their value and slope through
// that point whatever PART is (PART = 0.4 made QIG jump by a third).
TEST(IntrinsicKernel, ChannelChargesAreSmoothWhereTheChannelReverses)
{
    auto charges = [](const torvex::Derived& d, double vis) {
        double v[torvex::kNumProbes] = {0.0, 0.0, 5.0, 5.0, vis, 0.5, 0.5, 0.0, -0.5, -0.5, 0.0, 0.0, vis - 5.0};
        for (double& x : v) x *= d.type; // the same bias mirrored for p-type
        torvex::Result<torvex::Values> r;
        torvex::evaluate(d, v, 300.15, r);
        return std::pair{r.Q[torvex::Q_IG], r.Q[torvex::Q_GS]};
    };
    for (double part : {0.4, 0.5, 0.8}) {
        for (int type : {1, -1}) {
            SCOPED_TRACE("PART " + std::to_string(part) + " TYPE " + std::to_string(type));
            torvex::Derived d = derived(type, part);
            d.p.CGDO = d.p.CGSO = 0.0; // the overlap charges bend there on their own
            const double e = 1e-12, h = 1e-6;
            const auto [igL, gsL] = charges(d, -e);
            const auto [igR, gsR] = charges(d, e);
            const double scale = std::abs(igR) + std::abs(gsR);
            EXPECT_NEAR(igL, igR, 1e-9 * scale);
            EXPECT_NEAR(gsL, gsR, 1e-9 * scale);
            const double slopeL = (igL - charges(d, -e - h).first) / h, slopeR = (charges(d, e + h).first - igR) / h;
            EXPECT_NEAR(slopeL, slopeR, 1e-3 * std::abs(slopeR) + 1e-6 * scale);
        }
    }
}

// Channel capacitances at gate voltage vg, S and CORE_B1 at 0, the drain at
// CORE_ID: C_ID = dQIG/dV(CORE_ID), Cdg = -dQIG/dV(G), Csg = dQGS/dV(G), by
// the exact partials of the full load's policy.
struct ChannelCaps {
    double cdd, cdg, csg;
};
ChannelCaps channelCaps(const torvex::Derived& d, double vg, double vis)
{
    double v[torvex::kNumProbes] = {};
    v[torvex::P_GB1] = v[torvex::P_GS] = vg;
    v[torvex::P_IS] = v[torvex::P_DS] = v[torvex::P_DB] = vis;
    v[torvex::P_IG] = vis - vg;
    for (double& x : v) x *= d.type;
    torvex::Result<torvex::Partials<160>> r;
    torvex::evaluate(d, v, 300.15, r);
    const auto& ig = r.Q[torvex::Q_IG].d;
    const auto& gs = r.Q[torvex::Q_GS].d;
    return {ig[torvex::P_IS] + ig[torvex::P_IG], -(ig[torvex::P_GB1] + ig[torvex::P_GS] - ig[torvex::P_IG]),
            gs[torvex::P_GB1] + gs[torvex::P_GS] - gs[torvex::P_IG]};
}

// Above PART = 0.5 the blend moves charge off CORE_ID as V(CORE_ID, S) falls
// towards reversal; its slope must stay small enough that CORE_ID's own
// capacitance stays positive there, from near threshold to a hard-driven
// gate, for every PART: finely near reversal, coarsely out to where the wide
// window ends (a window that ends must still spread a large share thinly),
// with and without the gate depletion.
TEST(IntrinsicKernel, CoreIdCapacitanceStaysPositiveThroughThePartBlend)
{
    std::vector<double> voltages;
    for (int k = -60; k <= 60; ++k) voltages.push_back(0.005 * k + (k == 0 ? 1e-9 : 0.0));
    for (double vis = 0.4; vis < 1000.0; vis *= 1.1) voltages.push_back(vis);
    for (double kpinv : {0.2, 0.0})
        for (double part : {0.5, 0.6, 0.7, 0.8, 0.95, 2.0, 5.0})
            for (double vg : {1.0, 2.0, 5.0, 10.0, 20.0, 40.0})
                for (int type : {1, -1}) {
                    SCOPED_TRACE("KPINV " + std::to_string(kpinv) + " PART " + std::to_string(part) + " VG " +
                                 std::to_string(vg) + " TYPE " + std::to_string(type));
                    torvex::Params p = derived(type, part).p;
                    p.KPINV = kpinv;
                    p.CGDO = p.CGSO = 0.0;
                    torvex::Derived d;
                    torvex::deriveParams(p, d);
                    for (double vis : voltages)
                        EXPECT_GT(channelCaps(d, vg, vis).cdd, 0.0) << "V(CORE_ID, S) " << vis;
                }
}

// In forward conduction the blend's pull of the split towards 0.5 fades with
// V(CORE_ID, S) and ends at the wide window's edge (at VG = 5 V within 15 V at
// PART = 0.6, 60 V at 0.8, 90 V at 0.95). The unblended split is affine in
// PART, so the unblended capacitances at any PART follow from those at 0.5
// and 0.2 (no blend at either at these voltages).
TEST(IntrinsicKernel, PartBlendFadesWithTheChannelVoltage)
{
    auto prescribed = [](int type, double part, double vg, double vis) {
        torvex::Derived a = derived(type, 0.5), b = derived(type, 0.2);
        const ChannelCaps ca = channelCaps(a, vg, vis), cb = channelCaps(b, vg, vis);
        const double t = (part - 0.5) / (0.2 - 0.5);
        return ChannelCaps{ca.cdd + t * (cb.cdd - ca.cdd), ca.cdg + t * (cb.cdg - ca.cdg),
                           ca.csg + t * (cb.csg - ca.csg)};
    };
    const struct {
        double part, vis, cdg, csg; // largest relative effect allowed on Cdg and Csg
    } cases[] = {
        {0.6, 15.0, 1e-12, 1e-12}, {0.8, 5.0, 0.25, 1.1}, {0.8, 20.0, 0.1, 1.0},
        {0.8, 60.0, 1e-12, 1e-12}, {0.95, 90.0, 1e-12, 1e-12},
    };
    for (const auto& c : cases)
        for (int type : {1, -1}) {
            SCOPED_TRACE("PART " + std::to_string(c.part) + " V(CORE_ID, S) " + std::to_string(c.vis) + " TYPE " +
                         std::to_string(type));
            const ChannelCaps want = prescribed(type, c.part, 5.0, c.vis);
            const ChannelCaps got = channelCaps(derived(type, c.part), 5.0, c.vis);
            EXPECT_LE(std::abs(got.cdg / want.cdg - 1.0), c.cdg);
            EXPECT_LE(std::abs(got.csg / want.csg - 1.0), c.csg);
            EXPECT_GT(got.cdd, 0.0);
        }
}

// The charges QIG and QGS land on CORE_ID and S. With overlap capacitances
// that dwarf the channel's, their capacitance matrix with respect to
// V(CORE_ID) and V(S) (node potentials, central differences) must stay
// positive semi-definite on both sides of channel reversal and must not jump
// there: an overlap charge that followed the channel's orientation instead of
// its own terminal would swap the rows, leaving an indefinite matrix (and
// growing modes through a gate resistor) for V(CORE_ID, S) < 0.
TEST(IntrinsicKernel, OverlapChargesStayPassiveWhereTheChannelReverses)
{
    enum Node { G, S, ID, D, kNodes };
    auto charges = [](const torvex::Derived& d, const double (&n)[kNodes]) {
        double v[torvex::kNumProbes] = {};
        v[torvex::P_GB1] = n[G];
        v[torvex::P_GS] = n[G] - n[S];
        v[torvex::P_IS] = n[ID] - n[S];
        v[torvex::P_DS] = n[D] - n[S];
        v[torvex::P_DB] = n[D];
        v[torvex::P_SB2] = n[S];
        v[torvex::P_IG] = n[ID] - n[G];
        torvex::Result<torvex::Values> r;
        torvex::evaluate(d, v, 300.15, r);
        return std::pair{r.Q[torvex::Q_IG], r.Q[torvex::Q_GS]};
    };
    // C[i][j]: charge i (QIG, QGS) with respect to node j (CORE_ID, S).
    using Matrix = std::array<std::array<double, 2>, 2>;
    auto capacitance = [&](const torvex::Derived& d, double vg, double vis) {
        const double h = 1e-7;
        Matrix c{};
        for (int j = 0; j < 2; ++j) {
            const Node node = j == 0 ? ID : S;
            double up[kNodes] = {vg, 0.0, vis, vis}, dn[kNodes] = {vg, 0.0, vis, vis};
            for (int k = 0; k < kNodes; ++k) { // mirrored for p-type
                up[k] *= d.type;
                dn[k] *= d.type;
            }
            up[node] += h;
            dn[node] -= h;
            const auto [igU, gsU] = charges(d, up);
            const auto [igD, gsD] = charges(d, dn);
            c[0][j] = (igU - igD) / (2 * h);
            c[1][j] = (gsU - gsD) / (2 * h);
        }
        return c;
    };
    const struct {
        double cgdo, cgso;
    } overlaps[] = {{1e-11, 1e-11}, {1e-11, 2e-12}, {2e-12, 1e-11}};
    for (const auto& o : overlaps)
        for (int type : {1, -1})
            for (double vg : {-1.0, 2.0, 3.0, 4.0, 8.0}) {
                SCOPED_TRACE("CGDO " + std::to_string(o.cgdo) + " CGSO " + std::to_string(o.cgso) + " TYPE " +
                             std::to_string(type) + " VG " + std::to_string(vg));
                torvex::Derived d = derived(type);
                d.p.CGDO = o.cgdo;
                d.p.CGSO = o.cgso;
                const double scale = std::max(o.cgdo, o.cgso);
                Matrix atZero{};
                for (double vis : {1e-4, -1e-4, 1e-2, -1e-2}) {
                    SCOPED_TRACE("V(CORE_ID, S) " + std::to_string(vis));
                    const Matrix c = capacitance(d, vg, vis);
                    const double off = 0.5 * (c[0][1] + c[1][0]);
                    EXPECT_GE(c[0][0], 0.0);
                    EXPECT_GE(c[1][1], 0.0);
                    EXPECT_GE(c[0][0] * c[1][1] - off * off, -1e-6 * scale * scale);
                    if (std::abs(vis) > 1e-3) continue;
                    if (vis > 0) {
                        atZero = c;
                        continue;
                    }
                    for (int i = 0; i < 2; ++i)
                        for (int j = 0; j < 2; ++j)
                            EXPECT_NEAR(c[i][j], atZero[i][j], 1e-2 * scale) << "C[" << i << "][" << j << "]";
                }
            }
}

} // namespace

namespace {

// Every number of a result (values and partials), as bits.
template <class S>
std::vector<uint64_t> bitsOf(const torvex::Result<S>& r)
{
    std::vector<uint64_t> out;
    auto add = [&](const auto& x) {
        auto one = [&](double d) { out.push_back(std::bit_cast<uint64_t>(d)); };
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, double>) {
            one(x);
        } else {
            one(x.v);
            for (double d : x.d) one(d);
        }
    };
    for (const auto* x : {&r.IDS, &r.IAVCH, &r.IDRIFT, &r.IAVDR, &r.IRBB, &r.IRPW, &r.IRD1, &r.IRD3, &r.ITH, &r.ITEXT,
                          &r.QCS, &r.QTH})
        add(*x);
    for (const auto& x : r.Q) add(x);
    for (const auto& x : r.pStatic) add(x);
    for (const auto& x : r.pRes) add(x);
    for (const auto& x : r.qFactor) add(x);
    for (double x : {r.VDS, r.Tdev, r.RDIO1, r.RDIO3, r.RthT}) add(x);
    return out;
}

// One cache through a sequence of evaluations, in both policies, at moving
// V(TINT) and simulator temperatures: each result equals, bit for bit, the
// evaluation without a cache.
TEST(IntrinsicKernel, TemperatureCacheChangesNoResult)
{
    struct Step {
        bool partials;
        double vTintText, Tsim;
    };
    const Step steps[] = {{false, 0.5, 300.15}, {true, 0.5, 300.15}, {true, 0.5, 300.15},   {false, 0.5, 300.15},
                          {false, 0.5, 350.0},  {true, 0.5, 350.0},  {true, 0.7, 350.0},    {false, 0.7, 300.15},
                          {true, 0.7, 300.15},  {true, 0.5, 300.15}, {false, 0.5, 300.15}};
    const torvex::Derived d = derived(1);
    torvex::TemperatureCache cache{};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.partials) + " " + std::to_string(s.vTintText) + " " + std::to_string(s.Tsim));
        const double v[torvex::kNumProbes] = {s.vTintText, 0.1, 3.0, 3.0, 1.2, 6.0, 6.0, 0.02, -0.1, -0.3, 0.03, -0.02, 1.8};
        if (s.partials) {
            torvex::Result<torvex::Partials<160>> a, b;
            torvex::evaluate(d, v, s.Tsim, a, &cache);
            torvex::evaluate(d, v, s.Tsim, b);
            EXPECT_EQ(bitsOf(a), bitsOf(b));
        } else {
            torvex::Result<torvex::Values> a, b;
            torvex::evaluate(d, v, s.Tsim, a, &cache);
            torvex::evaluate(d, v, s.Tsim, b);
            EXPECT_EQ(bitsOf(a), bitsOf(b));
        }
    }
}

// The values the models refuse where the ranges admit them, each beside a
// value that is used: on a grid of gate and channel voltages the refused
// value leaves some current or charge, or a partial of one, without a value
// (NaN or infinite) and the used one none. A negative CS of any size has such points for a large
// enough body factor KO: near flat band QGM is about 0 and QIM about -KO
// sqrt(0.01), so CS (QGM - QIM)^2 / (QGM^2 + 0.01) reaches CS KO^2 and the
// mobility-reduction factor, 1 plus it, falls to 0 and below.
TEST(IntrinsicKernel, ValuesTheModelsRefuseLeaveTheEquationsWithoutAValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    using Values = std::vector<std::pair<const char*, double>>;
    struct Case {
        Values refused, used;
    };
    const Case cases[] = {
        {{{"CS", -2.0}}, {{"CS", 2.0}}},
        {{{"CS", -0.5}, {"KO", 3.0}}, {{"CS", 0.0}, {"KO", 3.0}}},
        {{{"CS", -0.01}, {"KO", 20.0}}, {{"CS", 0.01}, {"KO", 20.0}}},
        {{{"CS", inf}}, {{"CS", 1e300}}},
        {{{"TR", -273.15}}, {{"TR", std::nextafter(-273.15, 0.0)}}},
        {{{"VDEP", inf}}, {{"VDEP", 1e300}}},
        {{{"VFB", -inf}}, {{"VFB", -1e3}}},
        {{{"NSAT", inf}}, {{"NSAT", 1e6}}},
        {{{"DTA", inf}}, {{"DTA", 1e3}}},
        // At 300.15 K: the thermal resistance's law at 0 K; the p-well
        // resistance without a finite conductance.
        {{{"DTA", -300.15}}, {{"DTA", -300.0}}},
        {{{"DTA", -1800.15}, {"EXRTH", 1.0}}, {{"DTA", -300.0}, {"EXRTH", 1.0}}},
        {{{"RPW", 5e-324}}, {{"RPW", 1e-290}}},
        {{{"LPW", 5e-324}}, {{"LPW", 1e-290}}},
        // A pinch voltage so small that the pinch's partials overflow; a
        // depletion voltage whose product with the field does.
        {{{"VPDR", 1e-310}}, {{"VPDR", 1e-100}}},
        {{{"VPDR", 1e-303}}, {{"VPDR", 0.0}}},
        {{{"VDEP", 1e308}}, {{"VDEP", 1e250}}},
        // A field reduction whose partials form 1 / ETAMOB^4.
        {{{"ETAMOB", 1e-300}}, {{"ETAMOB", 1e-50}}},
    };
    auto defaultOf = [](const char* name) {
        return torvex_core::kParams[torvex_core::detail::rowOfName(torvex_core::kParams, name)].def;
    };
    // Points of the grid where a result has no value.
    auto pointsWithoutValue = [&](const Values& values) {
        torvex::Params p{};
        p.TYPE = 1;
#define TORVEX_DEFAULT(name) p.name = defaultOf(#name);
        TORVEX_INTRINSIC_REAL_PARAMS(TORVEX_DEFAULT)
#undef TORVEX_DEFAULT
        for (const auto& [name, value] : values) {
#define TORVEX_SET(param) if (std::string(name) == #param) p.param = value;
            TORVEX_INTRINSIC_REAL_PARAMS(TORVEX_SET)
#undef TORVEX_SET
        }
        torvex::Derived d;
        torvex::deriveParams(p, d);
        int bad = 0;
        for (double vgb = -20.0; vgb <= 20.0; vgb += 0.1)
            for (double vis = 0.0; vis <= 20.0; vis += 4.0) {
                double v[torvex::kNumProbes] = {};
                v[torvex::P_GB1] = v[torvex::P_GS] = vgb;
                v[torvex::P_IS] = vis;
                v[torvex::P_DS] = v[torvex::P_DB] = vis + 1.0;
                torvex::Result<torvex::Partials<160>> r;
                torvex::evaluate(d, v, 300.15, r);
                bool finite = true;
                auto check = [&](const auto& x) {
                    finite = finite && std::isfinite(x.v);
                    for (double dx : x.d) finite = finite && std::isfinite(dx);
                };
                for (const auto* x : {&r.IDS, &r.IAVCH, &r.IDRIFT, &r.IAVDR, &r.ITH, &r.IRPW}) check(*x);
                for (const auto& q : r.Q) check(q);
                bad += !finite;
            }
        return bad;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.refused[0].first) + " = " + std::to_string(c.refused[0].second));
        EXPECT_GT(pointsWithoutValue(c.refused), 0);
        EXPECT_EQ(pointsWithoutValue(c.used), 0);
    }
}

// A gain factor too small for the channel current or the drift field's
// divisor to stay normal numbers (down to the least double) gives the
// values of BET = 0 but for the channel current itself, which is BET times
// a finite quantity; one just above the floor where the drift field divides
// by the gain does as well.
TEST(IntrinsicKernel, TinyGainFactorGivesTheValuesOfNoGain)
{
    auto evaluateAt = [](double bet, double vgb, double vis) {
        torvex::Derived d = derived(1);
        torvex::Params p = d.p;
        p.BET = bet;
        torvex::deriveParams(p, d);
        double v[torvex::kNumProbes] = {};
        v[torvex::P_GB1] = v[torvex::P_GS] = vgb;
        v[torvex::P_IS] = vis;
        v[torvex::P_DS] = v[torvex::P_DB] = vis + 1.0;
        torvex::Result<torvex::Values> r;
        torvex::evaluate(d, v, 300.15, r);
        return r;
    };
    for (const double bet : {5e-324, 1e-310, 1e-300, 1e-200, 1e-149})
        for (double vgb = -5.0; vgb <= 10.0; vgb += 2.5)
            for (const double vis : {0.0, 3.0, 12.0}) {
                SCOPED_TRACE(std::to_string(bet) + " at " + std::to_string(vgb) + ", " + std::to_string(vis));
                const torvex::Result<torvex::Values> r = evaluateAt(bet, vgb, vis), r0 = evaluateAt(0.0, vgb, vis);
                EXPECT_TRUE(std::isfinite(r.IDS) && std::isfinite(r.IDRIFT) && std::isfinite(r.IAVDR));
                EXPECT_NEAR(r.IDS, r0.IDS, 1e-120);
                EXPECT_NEAR(r.IDRIFT, r0.IDRIFT, 1e-12 * std::fabs(r0.IDRIFT));
                EXPECT_NEAR(r.IAVDR, r0.IAVDR, 1e-12 * std::fabs(r0.IAVDR));
                for (int k = 0; k < torvex::kNumCharges; ++k) EXPECT_EQ(r.Q[k], r0.Q[k]) << "charge " << k;
            }
}

} // namespace

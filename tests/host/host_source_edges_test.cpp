// Sources' instant edges in transients: a PULSE rise or fall of 0, two PWL
// corners at one time and edges shorter than a step resolves, against the
// exact response of an RC to a piecewise-linear input.
#include "host_test_util.h"
#include "vxrhost/BuiltinElements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace vxr;

namespace {

using Corner = std::pair<double, double>; // time, value

// An input that is `before` up to the delay and then repeats one period's
// corners, their times from the period's start in (0, per], to the stop time.
std::vector<Corner> repeated(double before, double td, double per, double tstop, const std::vector<Corner>& period) {
    std::vector<Corner> u{{0.0, before}, {td, before}};
    for (double start = td; start < tstop; start += per)
        for (auto [t, v] : period) u.push_back({start + t, v});
    return u;
}

// The exact response y of tau y' = u - y to a piecewise-linear input u
// (corners in time order, two at one time a jump), at rest at u's first value
// at t = 0; asked at times that do not decrease.
class RcResponse {
public:
    RcResponse(std::vector<Corner> u, double tau) : u_(std::move(u)), tau_(tau), y_(u_.front().second) {}

    double at(double t) {
        while (i_ + 1 < u_.size() && u_[i_ + 1].first <= t) {
            follow(u_[i_ + 1].first);
            ++i_;
        }
        follow(t);
        return y_;
    }

private:
    // y from t_ to t within the segment that starts at corner i_.
    void follow(double t) {
        if (t <= t_) return;
        const Corner& a = u_[i_];
        double slope = 0.0;
        if (i_ + 1 < u_.size() && u_[i_ + 1].first > a.first)
            slope = (u_[i_ + 1].second - a.second) / (u_[i_ + 1].first - a.first);
        const double u0 = a.second + slope * (t_ - a.first), d = t - t_;
        y_ = u0 + slope * d - slope * tau_ + (y_ - u0 + slope * tau_) * std::exp(-d / tau_);
        t_ = t;
    }

    std::vector<Corner> u_;
    double tau_;
    double y_;
    double t_ = 0.0;
    size_t i_ = 0;
};

// The largest difference of a transient's V(out) rows from the response.
double worstError(const Table& t, RcResponse ref, double from = 0.0) {
    double worst = 0.0;
    const size_t out = column(t, "V(out)");
    for (auto& row : t.rows)
        if (row[0] >= from) worst = std::max(worst, std::abs(row[out] - ref.at(row[0])));
    return worst;
}

Table transient(const std::string& lines) {
    auto tables = quietNetlist(lines + ".print tran V(out)\n")->run();
    EXPECT_EQ(tables.size(), 1u);
    return tables.empty() ? Table{} : tables[0];
}

} // namespace

// A step lands on each instant edge with the value before it and leaves it
// with the value after it, in every form a source can give one: the rows
// follow the exact response as closely as those of smooth inputs do.
TEST(SourceEdges, InstantEdgesFollowTheExactResponse) {
    const double ms = 1e-3, tstop = 5 * ms;
    const std::vector<Corner> square = repeated(0, 0.5 * ms, 2 * ms, tstop, {{0, 1}, {ms, 1}, {ms, 0}, {2 * ms, 0}});
    const std::string rc = "R1 in out 1k\nC1 out 0 1u\n", tran = ".tran 10u 5m\n";
    struct Case {
        const char* name;
        std::string lines;
        std::vector<Corner> input;
        double bound;
    } cases[] = {
        {"rise and fall of 0", "V1 in 0 PULSE(0 1 0.5m 0 0 1m 2m)\n" + rc + tran, square, 3e-5},
        {"rise and fall of 0, largest step 1u", "V1 in 0 PULSE(0 1 0.5m 0 0 1m 2m)\n" + rc + ".tran 10u 5m 0 1u\n", square,
         1e-7},
        {"two PWL corners at one time",
         "V1 in 0 PWL(0 0 0.5m 0 0.5m 1 1.5m 1 1.5m 0 2.5m 0 2.5m 1 3.5m 1 3.5m 0 4.5m 0 4.5m 1)\n" + rc + tran, square,
         3e-5},
        {"edges shorter than a step resolves", "V1 in 0 PULSE(0 1 0.5m 1e-19 1e-19 1m 2m)\n" + rc + tran, square, 3e-5},
        {"PWL corners a rounding error apart",
         "V1 in 0 PWL(0 0 0.5m 0 0.50000000000002m 1 1.5m 1 1.50000000000002m 0 2.5m 0 2.50000000000002m 1 3.5m 1 "
         "3.50000000000002m 0 4.5m 0 4.50000000000002m 1)\n" +
             rc + tran,
         square, 3e-5},
        {"a current source's", "I1 0 out PULSE(0 1m 0.5m 0 0 1m 2m)\nR1 out 0 1k\nC1 out 0 1u\n" + tran, square, 3e-5},
        {"an edge at t = 0", "V1 in 0 PULSE(0 1 0 0 0 1m 2m)\n" + rc + tran,
         repeated(0, 0, 2 * ms, tstop, {{0, 1}, {ms, 1}, {ms, 0}, {2 * ms, 0}}), 3e-5},
        {"width 0, then a fall", "V1 in 0 PULSE(0 1 0.5m 0 0.2m 0 2m)\n" + rc + tran,
         repeated(0, 0.5 * ms, 2 * ms, tstop, {{0, 1}, {0.2 * ms, 0}, {2 * ms, 0}}), 3e-5},
        {"a rise, then a fall of 0 at the period's end", "V1 in 0 PULSE(0 1 0.5m 0.5m 0 1m 1.5m)\n" + rc + tran,
         repeated(0, 0.5 * ms, 1.5 * ms, tstop, {{0.5 * ms, 1}, {1.5 * ms, 1}, {1.5 * ms, 0}}), 3e-5},
        {"a fall the next period cuts short", "V1 in 0 PULSE(0 1 0.5m 0 1m 1m 1.5m)\n" + rc + tran,
         repeated(0, 0.5 * ms, 1.5 * ms, tstop, {{0, 1}, {ms, 1}, {1.5 * ms, 0.5}}), 3e-5},
        {"as wide as its period", "V1 in 0 PULSE(0 1 0.5m 0 0 2m 2m)\n" + rc + tran, repeated(0, 0.5 * ms, 2 * ms, tstop, {{0, 1}}),
         3e-5},
    };
    for (const Case& c : cases) {
        const Table t = transient(c.lines);
        ASSERT_EQ(t.rows.size(), 501u) << c.name;
        EXPECT_LT(worstError(t, RcResponse(c.input, 1e-3)), c.bound) << c.name;
    }
}

// A 1 ns square wave through 1k into 1p, its edges instant or shorter than
// the rounding of time: its steady state, with the rows a PWL of corners at
// one time gives, whatever the integration method.
TEST(SourceEdges, SquareWaveReachesItsSteadyState) {
    const double ns = 1e-9, tstop = 1000 * ns;
    const std::vector<Corner> input = repeated(0, 0, 2 * ns, tstop, {{0, 1}, {ns, 1}, {ns, 0}, {2 * ns, 0}});
    std::string pwl = "V1 in 0 PWL(0 0";
    for (int k = 0; k < 1000; ++k) {
        char corner[64];
        std::snprintf(corner, sizeof corner, " %.17g %d %.17g %d", k * ns, k % 2, k * ns, 1 - k % 2);
        pwl += corner;
    }
    pwl += ")\n";
    const std::string rest = "R1 in out 1k\nC1 out 0 1p\n.tran 1n 1u\n";
    struct Method {
        const char* name;
        double bound; // the method's truncation error at the default tolerances
    } methods[] = {{"trap", 4e-3}, {"be", 2e-2}, {"gear", 6e-3}};
    for (const Method& m : methods) {
        const std::string options = ".options method=" + std::string(m.name) + "\n";
        const Table corners = transient(options + pwl + rest);
        ASSERT_EQ(corners.rows.size(), 1001u) << m.name;
        EXPECT_LT(worstError(corners, RcResponse(input, ns), 500 * ns), m.bound) << m.name;
        for (const char* edge : {"0", "1e-21", "1e-25"}) {
            SCOPED_TRACE(std::string(m.name) + ", edges of " + edge);
            const Table t = transient(options + "V1 in 0 PULSE(0 1 0 " + edge + " " + edge + " 1n 2n)\n" + rest);
            ASSERT_EQ(t.rows.size(), corners.rows.size());
            for (size_t k = 0; k < t.rows.size(); ++k) {
                ASSERT_NEAR(t.rows[k][0], corners.rows[k][0], 1e-21) << k;
                ASSERT_NEAR(t.rows[k][1], corners.rows[k][1], 1e-9) << "t=" << t.rows[k][0];
            }
        }
    }
}

// A pulse's breakpoints are its corners: at each the value is the one
// before it, and the one after it holds from the next representable time on,
// in every period however its times round; where a period ends on an edge,
// the next one starts with it.
TEST(SourceEdges, PulseHasTheValueBeforeAnEdgeOnTheEdge) {
    using Sides = std::pair<double, double>; // the values before and after a corner
    struct Case {
        const char* name;
        std::vector<double> args; // v1 = -1, v2 = 2
        double until;
        Sides first;              // at the delay
        std::vector<Sides> cycle; // at the corners after it, repeating
    } cases[] = {
        {"1 ns square wave", {-1, 2, 0, 0, 0, 1e-9, 2e-9}, 20e-6, {-1, 2}, {{2, -1}, {-1, 2}}},
        {"1 ns square wave, delayed", {-1, 2, 0.1e-9, 0, 0, 1e-9, 2e-9}, 20e-6, {-1, 2}, {{2, -1}, {-1, 2}}},
        {"square wave, times in thirds", {-1, 2, 1e-3 / 3, 0, 0, 0.7e-3 / 3, 1.1e-3 / 3}, 3.0, {-1, 2}, {{2, -1}, {-1, 2}}},
        {"square wave, 1e4 periods", {-1, 2, 0.5e-3, 0, 0, 1e-3, 2e-3}, 20.0, {-1, 2}, {{2, -1}, {-1, 2}}},
        {"a rise, then a fall of 0 at the period's end", {-1, 2, 0.1e-9, 1e-9, 0, 1e-9, 2e-9}, 20e-6, {-1, -1},
         {{2, 2}, {2, -1}}},
        {"a rise of 0, then a fall to the period's end", {-1, 2, 0.1e-9, 0, 1e-9, 1e-9, 2e-9}, 20e-6, {-1, 2},
         {{2, 2}, {-1, 2}}},
    };
    for (const Case& c : cases) {
        Waveform w;
        w.kind = Waveform::PULSE;
        w.args = c.args;
        const double per = c.args[6];
        std::vector<double> corners;
        const double window = 100 * per; // a query lists at most 1000 periods
        for (double t0 = -per; t0 < c.until; t0 += window) w.breakpoints(t0, std::min(t0 + window, c.until), corners);
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        ASSERT_GT(corners.size(), 1000u) << c.name;
        for (size_t k = 0; k < corners.size(); ++k) {
            const double t = corners[k];
            const Sides expect = k == 0 ? c.first : c.cycle[(k - 1) % c.cycle.size()];
            const auto at = [&](double time) { return w.value(time, AnalysisKind::TRAN); };
            ASSERT_NEAR(at(std::nextafter(t, -1.0)), expect.first, 1e-9) << c.name << ": corner " << k << " at " << t;
            ASSERT_NEAR(at(t), expect.first, 1e-9) << c.name << ": corner " << k << " at " << t;
            ASSERT_NEAR(at(std::nextafter(t, 2 * t + 1)), expect.second, 1e-9) << c.name << ": corner " << k << " at " << t;
        }
    }
}

// Far into a run of 1e6 to 1e9 periods a pulse finds the period that holds a
// time from the time itself: walked corner by corner, the first corner after
// a time is the next one of the exact waveform (its times in long double),
// the listing of the corners in that stretch gives the same ones, and each
// has the value before it on it and the one after it just past it.
TEST(SourceEdges, LatePeriodsHaveTheirCornersAndValues) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Corner3 {
        double offset;         // from the period's start
        double before, after;  // the values on either side (v1 = -1, v2 = 2)
    };
    struct Case {
        const char* name;
        std::vector<double> args;
        double tstop;
        std::vector<Corner3> cycle; // a late period's corners
    } cases[] = {
        {"square wave, 1e6 periods", {-1, 2, 0, 0, 0, 0.5e-9, 1e-9}, 1e-3, {{0, -1, 2}, {0.5e-9, 2, -1}}},
        {"edges of 0.1 ns, delayed, 1e7 periods",
         {-1, 2, 0.3e-9, 0.1e-9, 0.1e-9, 0.4e-9, 1e-9},
         0.3e-9 + 1e-2,
         {{0, -1, -1}, {0.1e-9, 2, 2}, {0.5e-9, 2, 2}, {0.6e-9, -1, -1}}},
        {"a fall the next period cuts short, delay -1 ms, 1e8 periods",
         {-1, 2, -1e-3, 0, 0.8e-9, 0.6e-9, 1e-9},
         0.099,
         {{0, 0.5, 2}, {0.6e-9, 2, 2}}},
        {"empty pulses, all four corners at each start, 1e7 periods", {-1, 2, 0, 0, 0, 0, 1e-9}, 1e-2, {{0, -1, -1}}},
        {"square wave, times in thirds, 1e9 periods",
         {-1, 2, 1e-9 / 3, 0, 0, 0.7e-9 / 3, 1.1e-9 / 3},
         1e-9 / 3 + 1.1 / 3,
         {{0, -1, 2}, {0.7e-9 / 3, 2, -1}}},
    };
    for (const Case& c : cases) {
        Waveform w;
        w.kind = Waveform::PULSE;
        w.args = c.args;
        w.setTransientSpan(c.tstop / 1000, c.tstop);
        const long double td = c.args[2], per = c.args[6];
        const double span = c.tstop - std::min(c.args[2], 0.0);
        const double periods = std::floor(span / c.args[6]);
        ASSERT_GE(periods, 1e6) << c.name;
        // The times round the period's start twice and its corner once.
        const double tolerance = 0x1p-51 * span;
        const auto at = [&](double time) { return w.value(time, AnalysisKind::TRAN); };
        for (double k : {1.0, std::floor(periods / 2) + 7, std::floor(periods * 0.9) + 1, periods - 2}) {
            SCOPED_TRACE(std::string(c.name) + ", period " + std::to_string(static_cast<long long>(k)));
            // From an eighth of a period before the start of period k on.
            double t = static_cast<double>(td + k * per - per / 8);
            std::vector<double> walked;
            for (double p = k; p < k + 2; ++p)
                for (const Corner3& corner : c.cycle) {
                    const double next = w.nextBreakpoint(t, c.tstop);
                    const long double exact = td + p * per + corner.offset;
                    ASSERT_LE(std::abs(next - exact), tolerance) << "corner at " << static_cast<double>(exact) << ": " << next;
                    ASSERT_GT(next, t);
                    EXPECT_NEAR(at(std::nextafter(next, -kInf)), corner.before, 1e-6) << next;
                    EXPECT_NEAR(at(next), corner.before, 1e-6) << next;
                    EXPECT_NEAR(at(std::nextafter(next, kInf)), corner.after, 1e-6) << next;
                    // Just before the corner, the corner is the next one.
                    EXPECT_EQ(w.nextBreakpoint(std::nextafter(next, -kInf), c.tstop), next);
                    walked.push_back(next);
                    t = next;
                }
            std::vector<double> listed;
            w.breakpoints(static_cast<double>(td + k * per - per / 8), walked.back(), listed);
            std::sort(listed.begin(), listed.end());
            listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
            EXPECT_EQ(listed, walked);
            // The next is the start of period k + 2, and none before it.
            const double after = w.nextBreakpoint(walked.back(), c.tstop);
            EXPECT_LE(std::abs(after - (td + (k + 2) * per)), tolerance);
            EXPECT_EQ(w.nextBreakpoint(walked.back(), std::nextafter(after, -kInf)), kInf);
        }
    }
}

// A periodic pulse is refused, by its source's name, where its periods'
// start times in double precision may come closer than half a period: from
// 2^51 periods between the earlier of the delay and 0 and the stop time.
// Below that, late in the run, its corners stay apart and in order; a pulse
// that starts after the run or does not repeat is taken whatever its period.
TEST(SourceEdges, PulsePeriodsTheTimesCannotTellApartAreRefused) {
    const double edge = 0x1p51, above = 1 + 0x1p-40;
    struct Case {
        const char* name;
        const char* source; // its element
        double td, per, tstop;
        bool perGiven;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"1e16 periods from a delay of -1 s", "V1", -1, 1e-16, 4e-15, true,
         "line 2: V1: PULSE period 1e-16 s is too short for the run's times in double precision ((tstop - td) / per = "
         "1e+16; below 2^51 = 2.25e+15 the periods' start times stay apart)"},
        {"2^51 periods, no delay", "V1", 0, 1e-3 / edge, 1e-3, true,
         "(tstop / per = 2.25e+15; below 2^51 = 2.25e+15 the periods' start times stay apart)"},
        {"just below 2^51 periods, no delay", "V1", 0, 1e-3 / edge * above, 1e-3, true, nullptr},
        {"just above 2^51 periods, a delay of -1 s", "I1", -1, (1 + 1e-3) / edge / above, 1e-3, true,
         "I1: PULSE period 4.44533e-16 s is too short for the run's times in double precision ((tstop - td) / per = "
         "2.251799813687e+15; below 2^51 = 2.251799813685e+15"},
        {"just below 2^51 periods, a delay of -1 s", "I1", -1, (1 + 1e-3) / edge * above, 1e-3, true, nullptr},
        {"a delay within the run counts from 0", "V1", 0.5e-3, 1e-3 / edge, 1e-3, true, "(tstop / per = 2.25e+15"},
        {"the period left out, a delay of -1e4 s", "V1", -1e4, 1e-12, 1e-12, false, "PULSE period 1e-12 s"},
        {"the period left out, a delay of -1e3 s", "V1", -1e3, 1e-12, 1e-12, false, nullptr},
        {"starts at the stop time", "V1", 1e-3, 1e-30, 1e-3, true, nullptr},
        {"one pulse: a period of 0", "V1", -1, 0, 1e-3, true, nullptr},
        {"one pulse: a negative period", "V1", -1, -1e-30, 1e-3, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char pulse[160];
        std::snprintf(pulse, sizeof pulse, "PULSE(0 1 %.17g 0 0 %.17g", c.td, std::abs(c.per) / 2);
        std::string netlist = std::string(c.source) + " a 0 " + pulse;
        if (c.perGiven) {
            std::snprintf(pulse, sizeof pulse, " %.17g", c.per);
            netlist += pulse;
        }
        std::snprintf(pulse, sizeof pulse, ")\nR1 a 0 1k\n.tran %.17g %.17g\n", c.tstop / 1000, c.tstop);
        netlist += pulse;
        if (c.refusal) {
            try {
                quietNetlist(netlist);
                ADD_FAILURE() << "accepted: " << netlist;
            } catch (const NetlistError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            // A transient called directly refuses it with the same words.
            auto nl = quietNetlist(netlist.substr(0, netlist.find(".tran")) + ".op\n");
            Simulator sim(nl->circuit());
            try {
                sim.tran(TranSpec{c.tstop / 1000, c.tstop, 0, 0}, {});
                ADD_FAILURE() << "the transient accepted it";
            } catch (const SimError& e) {
                EXPECT_NE(("line 2: " + std::string(e.what())).find(c.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        // The run's steps are another check's (a period below the minimum
        // step needs too many): the shape is looked at without the .tran.
        auto nl = quietNetlist(netlist.substr(0, netlist.find(".tran")) + ".op\n");
        Waveform* w = nl->circuit().find(c.source)->independentWaveform();
        ASSERT_NE(w, nullptr);
        w->setTransientSpan(c.tstop / 1000, c.tstop);
        EXPECT_EQ(w->transientFault(c.tstop / 1000, c.tstop), "");
        if (!(c.per > 0) || c.td >= c.tstop) continue;
        // The last corners of the run are apart and in order.
        double t = c.tstop - 50 * c.per;
        for (int k = 0; k < 40; ++k) {
            const double next = w->nextBreakpoint(t, c.tstop);
            ASSERT_GT(next, t) << k;
            ASSERT_LT(next, c.tstop) << k;
            t = next;
        }
    }
}

// A source whose corners (a periodic pulse's, from the later of its delay and
// 0) or periods (a moving sine's, four steps each) need more steps than the
// step bound is refused up front by its name, with the count and the bound:
// such a run could not finish.
TEST(SourceEdges, SourcesThatNeedTooManyStepsAreRefused) {
    struct Case {
        const char* name;
        const char* source; // V1's waveform
        const char* tran;
        const char* refusal; // nullptr: accepted
        const char* element = "V1 a 0 ";
    } cases[] = {
        {"a 1e12 Hz sine from 1 ms", "SIN(0 1e3 1e12 0.001)", ".tran 1e-4 0.01",
         "line 2: V1: too many time steps for its SIN ((tstop - td) x freq x 4 steps per period = 3.6e+10; at most 1e+07)"},
        {"a 1e12 Hz sine from 1e5 s", "SIN(0 1e3 1e12 1e5)", ".tran 1e4 1e6",
         "line 2: V1: too many time steps for its SIN ((tstop - td) x freq x 4 steps per period = 3.6e+18"},
        {"a 1e30 Hz gate drive", "SIN(15u 1k 1e30 1n 0 0)", ".tran 1e-4 0.01", "= 4e+28; at most 1e+07)"},
        {"a negative frequency", "SIN(0 1 -1e12)", ".tran 1e-4 0.01", "(tstop x freq x 4 steps per period = 4e+10"},
        {"a sine that starts at the stop time", "SIN(0 1 1e30 0.01)", ".tran 1e-4 0.01", nullptr},
        {"a sine of no amplitude", "SIN(1 0 1e30)", ".tran 1e-4 0.01", nullptr},
        // A sine counts while its amplitude can move a node by more than
        // the tolerance of its own quantity; a pulse to its own value never.
        {"a sine below vntol", "SIN(0 0.9u 1e30)", ".tran 1e-4 0.01", nullptr},
        {"a sine damped below vntol within picoseconds", "SIN(0 1 1e9 0 1e12)", ".tran 1m 1", nullptr},
        {"a sine damped below vntol within 0.14 s", "SIN(0 1 1e9 0 100)", ".tran 1m 1",
         "line 2: V1: too many time steps for its SIN (ln(|va| / vntol) / theta x freq x 4 steps per period = 5.53e+08; at most 1e+07)"},
        {"the same from a delay", "SIN(0 1 1e9 0.5 100)", ".tran 1m 1",
         "(ln(|va| / vntol) / theta x freq x 4 steps per period = 5.53e+08"},
        {"a damped current beyond abstol", "SIN(0 1 1e9 0 100)", ".tran 1m 1",
         "line 2: I1: too many time steps for its SIN (ln(|va| / abstol) / theta x freq x 4 steps per period = 1.11e+09", "I1 0 a "},
        {"a current below abstol", "SIN(0 0.9p 1e30)", ".tran 1e-4 0.01", nullptr, "I1 0 a "},
        {"a pulse from a value to itself", "PULSE(1 1 0 1n 1n 1n 2n)", ".tran 1m 1", nullptr},
        {"1e12 periods of instant edges", "PULSE(0 1 0 0 0 5e-16 1e-15)", ".tran 1m 1m",
         "line 2: V1: too many time steps for its PULSE (tstop / per x 2 corners per period = 2e+12; at most 1e+07)"},
        {"a period below the minimum step, below 2^51 periods", "PULSE(0 1 0 0.1 0.1 0.1 0.5)", ".tran 1e13 1.1258999068426e15",
         "line 2: V1: too many time steps for its PULSE (tstop / per x 4 corners per period = 9.01e+15; at most 1e+07)"},
        {"just above the bound", "PULSE(0 1 0 1n 1n 1n 4n)", ".tran 10n 10.4m", "(tstop / per x 4 corners per period = 1.04e+07"},
        {"corners at one time count once", "PULSE(0 1 0 0 0 2n 4n)", ".tran 10n 10.4m", nullptr},
        {"a delay within the run counts from there", "PULSE(0 1 5m 1n 1n 1n 4n)", ".tran 10n 10.4m", nullptr},
        {"a negative delay counts from 0", "PULSE(0 1 -1 1n 1n 1n 4n)", ".tran 10n 9m", nullptr},
        {"one pulse", "PULSE(0 1 0 1e-30 1e-30 1e-30)", ".tran 10n 9m", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string circuit = std::string(c.element) + c.source + "\nR1 a b 1k\nC1 b 0 1p\n";
        if (!c.refusal) {
            EXPECT_NO_THROW(quietNetlist(circuit + c.tran + "\n"));
            continue;
        }
        try {
            quietNetlist(circuit + c.tran + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const NetlistError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        // A transient called directly refuses it with the same words.
        auto nl = quietNetlist(circuit + ".op\n");
        Simulator sim(nl->circuit());
        const TranSpec setup = quietNetlist(std::string("R1 a 0 1\n") + c.tran + "\n")->analyses().at(0).tran;
        try {
            sim.tran(setup, {});
            ADD_FAILURE() << "the transient accepted it";
        } catch (const SimError& e) {
            EXPECT_NE(("line 2: " + std::string(e.what())).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

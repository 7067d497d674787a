// The independent sources' waveforms: DC, PULSE, SIN and PWL.
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/BuiltinElements.h"
#include "vxrhost/Options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace vxr {

namespace {

// A pulse width or period without end: a one-shot pulse that stays at v2.
constexpr double kEndless = 1e300;
// Pulse periods whose corners one breakpoint query lists at most.
constexpr int kMaxPeriodsListed = 1000;
// The most periods from the earlier of the delay and 0 to the stop time.
// A period's start td + k per rounds twice (the product and the sum), each
// time by at most 2^-53 of that span: below 2^51 periods each start is off
// by less than half a period, so that the starts stay apart and in order.
constexpr double kMaxPulsePeriods = 0x1p51;
// Steps by one that put the period count a division gives on the period
// that holds the time: within kMaxPulsePeriods the division is off by half
// a period at most and the starts by half a period, which puts it within two.
constexpr int kPeriodCountFixes = 2;
// Periods after the one that holds a time among which the first corner past
// it lies: that period's corners end at or after the time; the next one's
// may all sit at its start, which may be the time itself; the one after
// starts later.
constexpr int kPeriodsToNextCorner = 2;
// Steps in each period of a sine at least: from points a multiple of a half
// period apart a sine looks constant, and a quarter period apart it does not.
constexpr double kStepsPerSinePeriod = 4.0;
// Segments a PWL value steps forward from the last one before it searches
// by halves: a transient step passes few corners, a jump passes many.
constexpr size_t kForwardScan = 8;

using Corner = std::pair<double, double>; // time, value

bool beforeTime(const Corner& corner, double t) { return corner.first < t; }

// The value at t, a.first < t <= b.first, on the segment from corner a to
// corner b. Segments end at their corner: at a time that two corners share
// (an instant edge) the value is the one before the edge, and the one after
// it holds from just past it. So a step that lands on the edge integrates
// up to it with the value before, and the step after it with the value after.
double onSegment(const Corner& a, const Corner& b, double t) {
    return b.first > a.first ? a.second + (b.second - a.second) * (t - a.first) / (b.first - a.first) : b.second;
}

// The corners of one pulse period, in time order.
struct PeriodCorners {
    std::array<Corner, 4> at;
    size_t n = 0;
    bool cut = false; // the last one is the period's end, where the next period cuts the pulse short
};

struct PulseShape {
    double v1, v2, td, tr, tf, pw, per;
    bool periodic() const { return per > 0 && per < kEndless; }
    // A pulse from a value to itself has no corner that changes anything.
    bool moves() const { return v1 != v2; }
    // Where period k starts; its end, the next one's start, belongs to it.
    double start(double k) const { return td + k * per; }
    double end(double k) const { return periodic() ? start(k + 1) : std::numeric_limits<double>::infinity(); }
    // The period that holds a time t after the delay (period 0 up to it).
    double periodOf(double t) const {
        if (!periodic()) return 0.0;
        double k = std::max(0.0, std::floor((t - td) / per));
        for (int i = 0; i < kPeriodCountFixes && k > 0 && start(k) >= t; ++i) k -= 1;
        for (int i = 0; i < kPeriodCountFixes && end(k) < t; ++i) k += 1;
        return k;
    }
    // Period k as PWL corners, an instant edge as two corners at one time:
    // the value and the breakpoints of the pulse both come from these
    // times, so that a step that lands on an edge sees the value before it.
    // A corner at or past the period's end is cut there, on its segment.
    PeriodCorners corners(double k) const {
        const double rise = std::max(0.0, tr), width = std::max(0.0, pw), fall = std::max(0.0, tf);
        const double offset[4] = {0.0, rise, rise + width, rise + width + fall};
        const double value[4] = {v1, v2, v2, v1};
        const double span = periodic() ? per : std::numeric_limits<double>::infinity();
        const double s = start(k), e = end(k);
        PeriodCorners c;
        for (size_t i = 0; i < 4; ++i) {
            if (offset[i] < span) {
                c.at[c.n++] = {std::min(s + offset[i], e), value[i]};
                continue;
            }
            const Corner before{offset[i - 1], value[i - 1]};
            c.at[c.n++] = {e, onSegment(before, {offset[i], value[i]}, span)};
            c.cut = true;
            break;
        }
        return c;
    }
};

} // namespace

double Waveform::value(double t, AnalysisKind a) const {
    if (a != AnalysisKind::TRAN) {
        // .op, .dc and .ac: the DC value; a source given only a shape uses its value at t = 0.
        if (kind == DC || dcGiven) return dc;
        t = 0.0;
    }
    switch (kind) {
    case DC: return dc;
    case PULSE: return pulse(t);
    case PWL: return piecewise(t);
    case SIN: return sine(t);
    }
    return dc;
}

namespace {
// The pulse's arguments, the left-out ones as SPICE takes them: no delay,
// rise and fall in one print step, width and period the whole transient.
PulseShape pulseShape(const std::vector<double>& args, double tstep, double tstop) {
    auto arg = [&](size_t i, double def) { return i < args.size() ? args[i] : def; };
    const double span = tstop > 0 ? tstop : kEndless;
    return {arg(0, 0), arg(1, 0), arg(2, 0), arg(3, tstep), arg(4, tstep), arg(5, span), arg(6, span)};
}

struct SineShape {
    double vo, va, freq, td, theta, phase;
};

// The sine's arguments, the left-out ones as SPICE takes them: one period
// over the whole transient (also for a frequency given as 0), no delay,
// damping or phase.
SineShape sineShape(const std::vector<double>& args, double tstop) {
    auto arg = [&](size_t i, double def) { return i < args.size() ? args[i] : def; };
    const double wholeRun = tstop > 0 ? 1.0 / tstop : 0.0;
    return {arg(0, 0), arg(1, 0), arg(2, 0) != 0 ? arg(2, 0) : wholeRun, arg(3, 0), arg(4, 0), arg(5, 0)};
}

} // namespace

std::string Waveform::transientFault(double tstep, double tstop) const {
    if (kind != PULSE) return {};
    const PulseShape p = pulseShape(args, tstep, tstop);
    if (!p.periodic() || !p.moves() || !(p.td < tstop)) return {};
    const double periods = (tstop - std::min(p.td, 0.0)) / p.per;
    if (periods < kMaxPulsePeriods) return {};
    char per[32];
    std::snprintf(per, sizeof per, "%g", p.per);
    return std::string("PULSE period ") + per + " s is too short for the run's times in double precision (" +
           (p.td < 0 ? "(tstop - td)" : "tstop") + " / per = " + ratioText(periods, kMaxPulsePeriods) +
           "; below 2^51 = " + ratioText(kMaxPulsePeriods, periods) + " the periods' start times stay apart)";
}

Waveform::Motion Waveform::sineMotion(double tstop, double still) const {
    Motion m;
    if (kind != SIN) return m;
    const SineShape s = sineShape(args, tstop);
    const double amplitude = std::abs(s.va);
    if (!(amplitude > still) || !(s.td < tstop)) return m;
    m.from = std::max(s.td, 0.0);
    // A damped sine's amplitude |va| exp(-theta (t - td)) reaches still at
    // td + ln(|va| / still) / theta.
    m.to = s.theta > 0 ? std::min(tstop, s.td + std::log(amplitude / still) / s.theta) : tstop;
    if (!(m.to > m.from)) m.to = m.from;
    m.period = 1.0 / std::abs(s.freq);
    return m;
}

double Waveform::leastSteps(double tstep, double tstop, double still, std::string& how) const {
    if (kind == PULSE) {
        const PulseShape p = pulseShape(args, tstep, tstop);
        if (!p.periodic() || !p.moves() || !(p.td < tstop)) return 0.0;
        // A period's corners at distinct times before its end, which is the
        // next period's start (counted from a delay of 0, which rounds none).
        PulseShape first = p;
        first.td = 0.0;
        const PeriodCorners c = first.corners(0.0);
        double corners = 1.0;
        for (size_t j = 1; j < c.n; ++j)
            if (c.at[j].first > c.at[j - 1].first && c.at[j].first < first.end(0.0)) corners += 1.0;
        char text[80];
        std::snprintf(text, sizeof text, "%s / per x %g corners per period", p.td > 0 ? "(tstop - td)" : "tstop", corners);
        how = text;
        return (tstop - std::max(p.td, 0.0)) / p.per * corners;
    }
    const Motion m = sineMotion(tstop, still);
    if (!m.moves()) return 0.0;
    const SineShape s = sineShape(args, tstop);
    // The span it moves over: to the stop time, or a damped one's until its
    // amplitude falls to the tolerance.
    std::string span = s.td > 0 ? "(tstop - td)" : "tstop";
    if (m.to < tstop) {
        span = std::string("ln(|va| / ") + (drivesCurrent ? "abstol" : "vntol") + ") / theta";
        if (s.td < 0) span = "(td + " + span + ")";
    }
    char text[64];
    std::snprintf(text, sizeof text, " x freq x %g steps per period", kStepsPerSinePeriod);
    how = span + text;
    return (m.to - m.from) / m.period * kStepsPerSinePeriod;
}

double Waveform::largestStep(double tstop, double still, Motion& m) const {
    m = sineMotion(tstop, still);
    return m.moves() ? m.period / kStepsPerSinePeriod : 0.0;
}

double Waveform::period(double tstep, double tstop, double still) const {
    if (kind == PULSE) {
        const PulseShape p = pulseShape(args, tstep, tstop);
        return p.periodic() && p.moves() && p.td < tstop ? p.per : 0.0;
    }
    return sineMotion(tstop, still).period;
}

double Waveform::pulse(double t) const {
    const PulseShape p = pulseShape(args, tstep_, tstop_);
    if (t <= p.td) return p.v1;
    // The period's corners read as a PWL's.
    const PeriodCorners c = p.corners(p.periodOf(t));
    const auto first = c.at.begin(), last = first + static_cast<long>(c.n);
    const auto i = std::lower_bound(first, last, t, beforeTime);
    if (i == first) return i->second;
    if (i == last) return std::prev(last)->second;
    return onSegment(*std::prev(i), *i, t);
}

size_t Waveform::seek(double t, size_t& cursor) const {
    const size_t n = pwl.size();
    if (n == 0 || t <= pwl.front().first) return 0;
    // From the cursor when t has not gone back behind it, a few steps on,
    // else a search by halves.
    size_t i = cursor;
    if (i == 0 || i > n || !(pwl[i - 1].first < t)) {
        i = static_cast<size_t>(std::lower_bound(pwl.begin(), pwl.end(), t, beforeTime) - pwl.begin());
    } else {
        for (size_t k = 0; k < kForwardScan && i < n && pwl[i].first < t; ++k) ++i;
        if (i < n && pwl[i].first < t)
            i = static_cast<size_t>(std::lower_bound(pwl.begin() + static_cast<long>(i), pwl.end(), t, beforeTime) - pwl.begin());
    }
    cursor = i;
    return i;
}

double Waveform::piecewise(double t) const {
    if (pwl.empty()) return 0.0;
    if (t <= pwl.front().first) return pwl.front().second;
    if (t > pwl.back().first) return pwl.back().second;
    const size_t i = seek(t, valueCursor_);
    return onSegment(pwl[i - 1], pwl[i], t);
}

double Waveform::sine(double t) const {
    const SineShape s = sineShape(args, tstop_);
    if (t < s.td) return s.vo + s.va * std::sin(kPi * s.phase / 180.0);
    double tt = t - s.td;
    return s.vo + s.va * std::exp(-tt * s.theta) * std::sin(2 * kPi * s.freq * tt + kPi * s.phase / 180.0);
}

void Waveform::breakpoints(double t0, double t1, std::vector<double>& out) const {
    auto add = [&](double t) {
        if (t > t0 && t <= t1) out.push_back(t);
    };
    if (kind == PULSE) {
        const PulseShape p = pulseShape(args, tstep_, tstop_);
        if (!p.moves()) return;
        // A period's cut end is the next one's start, listed with it.
        auto addPeriod = [&](double k) {
            const PeriodCorners c = p.corners(k);
            for (size_t j = 0; j < c.n - (c.cut ? 1 : 0); ++j) add(c.at[j].first);
        };
        if (p.periodic()) {
            // An integer count, since k0 + i may round to k0.
            const double k0 = p.periodOf(t0);
            for (int i = 0; i < kMaxPeriodsListed && p.start(k0 + i) <= t1; ++i) addPeriod(k0 + i);
        } else {
            addPeriod(0.0);
        }
    } else if (kind == PWL) {
        size_t i = seek(t0, breakCursor_);
        while (i < pwl.size() && pwl[i].first <= t0) ++i;
        for (; i < pwl.size() && pwl[i].first <= t1; ++i) out.push_back(pwl[i].first);
    } else if (kind == SIN) {
        add(arg(3, 0.0));
    }
}

double Waveform::nextBreakpoint(double t0, double t1) const {
    if (kind == PULSE) {
        // From the period that holds t0: the cost does not grow with the
        // periods up to t1.
        const PulseShape p = pulseShape(args, tstep_, tstop_);
        if (!p.moves()) return std::numeric_limits<double>::infinity();
        const double k = p.periodOf(t0);
        for (int i = 0; i <= kPeriodsToNextCorner; ++i) {
            const PeriodCorners c = p.corners(k + i);
            for (size_t j = 0; j < c.n; ++j)
                if (c.at[j].first > t0) return c.at[j].first <= t1 ? c.at[j].first : std::numeric_limits<double>::infinity();
            if (!p.periodic()) break;
        }
        return std::numeric_limits<double>::infinity();
    }
    if (kind != PWL) {
        std::vector<double> bps;
        breakpoints(t0, t1, bps);
        const auto first = std::min_element(bps.begin(), bps.end());
        return first == bps.end() ? std::numeric_limits<double>::infinity() : *first;
    }
    size_t i = seek(t0, breakCursor_);
    while (i < pwl.size() && pwl[i].first <= t0) ++i;
    return i < pwl.size() && pwl[i].first <= t1 ? pwl[i].first : std::numeric_limits<double>::infinity();
}

std::complex<double> Waveform::acPhasor() const { return std::polar(acMag, acPhaseDeg * kPi / 180.0); }

} // namespace vxr

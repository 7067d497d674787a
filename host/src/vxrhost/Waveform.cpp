// The independent sources' waveforms: DC, PULSE, SIN and PWL.
#include "vxrhost/BuiltinElements.h"
#include "vxrhost/Options.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxr {

namespace {

// A pulse width or period without end: a one-shot pulse that stays at v2.
constexpr double kEndless = 1e300;
// Pulse periods whose corners one breakpoint query lists at most.
constexpr int kMaxPeriodsListed = 1000;
// Segments a PWL value steps forward from the last one before it searches
// by halves: a transient step passes few corners, a jump passes many.
constexpr size_t kForwardScan = 8;

struct PulseShape {
    double v1, v2, td, tr, tf, pw, per;
    bool periodic() const { return per > 0 && per < kEndless; }
};

bool beforeTime(const std::pair<double, double>& corner, double t) { return corner.first < t; }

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
} // namespace

double Waveform::pulse(double t) const {
    const PulseShape p = pulseShape(args, tstep_, tstop_);
    if (t < p.td) return p.v1;
    double tt = t - p.td;
    // A period's end belongs to it (a pulse as wide as its period stays on).
    if (p.periodic() && tt > p.per) tt = std::fmod(tt, p.per);
    if (p.tr > 0 && tt < p.tr) return p.v1 + (p.v2 - p.v1) * tt / p.tr;
    if (tt < p.tr + p.pw) return p.v2;
    if (p.tf > 0 && tt < p.tr + p.pw + p.tf) return p.v2 + (p.v1 - p.v2) * (tt - p.tr - p.pw) / p.tf;
    return p.v1;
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
    auto [t0, v0] = pwl[i - 1];
    auto [t1, v1] = pwl[i];
    return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
}

double Waveform::sine(double t) const {
    // Left out: one period over the whole transient (also for a frequency
    // given as 0), no delay, damping or phase.
    const double wholeRun = tstop_ > 0 ? 1.0 / tstop_ : 0.0;
    const double vo = arg(0, 0), va = arg(1, 0), fr = arg(2, 0) != 0 ? arg(2, 0) : wholeRun, td = arg(3, 0),
                 th = arg(4, 0), ph = arg(5, 0);
    if (t < td) return vo + va * std::sin(kPi * ph / 180.0);
    double tt = t - td;
    return vo + va * std::exp(-tt * th) * std::sin(2 * kPi * fr * tt + kPi * ph / 180.0);
}

void Waveform::breakpoints(double t0, double t1, std::vector<double>& out) const {
    auto add = [&](double t) {
        if (t > t0 && t <= t1) out.push_back(t);
    };
    if (kind == PULSE) {
        const PulseShape p = pulseShape(args, tstep_, tstop_);
        const double corners[4] = {0.0, p.tr, p.tr + p.pw, p.tr + p.pw + p.tf};
        if (p.periodic()) {
            // An integer count, since k0 + i may round to k0.
            double k0 = std::max(0.0, std::floor((t0 - p.td) / p.per) - 1);
            for (int i = 0; i < kMaxPeriodsListed && p.td + (k0 + i) * p.per <= t1; ++i)
                for (double c : corners) add(p.td + (k0 + i) * p.per + c);
        } else {
            for (double c : corners) add(p.td + c);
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

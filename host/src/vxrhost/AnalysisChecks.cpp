/*
 * Checks analysis parameters before an analysis runs and formats the numbers its refusals print.
 * Each check throws SimError, or ElementError for a source's waveform, with the refused values in
 * the message. The row functions also return how many output rows a valid request gives, bounded
 * by kMaxAnalysisPoints; AC and transient counts are not floored. The formatters add digits until
 * a value reads back exactly or prints apart from its bound.
 */
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/BuiltinElements.h"
#include "vxrhost/NameIndex.h"
#include "vxrhost/ShownText.h"
#include "vxrhost/StepControl.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vxr {

// Only subnormals count; zero, infinity and NaN do not.
bool belowNormal(double v) { return std::fpclassify(v) == FP_SUBNORMAL; }

std::string belowNormalText() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "below the smallest normal number (%g)", DBL_MIN);
    return buf;
}

// Starts at 3 digits and adds more until v and bound print differently, are equal, or reach 17
// digits. For 1.00004e7 against 1e7, both print "1e+07" up to 5 digits, and 6 digits give
// 1.00004e+07.
std::string ratioText(double v, double bound) {
    char text[32], boundText[32];
    for (int digits = 3;; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        std::snprintf(boundText, sizeof boundText, "%.*g", digits, bound);
        if (v == bound || std::string(text) != boundText || digits >= std::numeric_limits<double>::max_digits10) return text;
    }
}

namespace {
// A parameter's value in a message: %g, or more digits where that does not
// read back, so that a refused value never prints as its bound.
std::string num(double v) {
    char buf[32];
    // Adds digits from 6 to 17 until strtod reads the text back as v; 0.1 stops at 6 digits.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}
// A value a message shows for scale only.
std::string approx(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string atMost() { return " (at most " + num(kMaxAnalysisPoints) + ")"; }

// The count in a refusal of too many points or time steps, "(count = n; at
// most ...)", n as text.
std::string countAtMost(const std::string& count, const std::string& n) {
    return "(" + count + " = " + n + "; at most " + num(kMaxAnalysisPoints) + ")";
}

void requireNormal(const char* analysis, const char* what, double v) {
    if (belowNormal(v)) throw SimError(std::string(analysis) + ": " + what + " " + num(v) + " is " + belowNormalText());
}
// A sweep whose span is within this fraction of a step short of a whole
// number of steps ends on its stop value: the division's rounding.
constexpr double kStepCountRounding = 1e-9;
// Most points per decade, per octave or in all of an AC sweep (the message
// below gives it).
constexpr double kMaxAcPointsPerUnit = 1e6;

} // namespace

long dcSweepSteps(const SweepSpec& s) {
    const double span = (s.stop - s.start) / s.step;
    // A zero step is tested here too, because 0/0 gives NaN, which span < 0 would let through. A
    // negative span means the step points away from stop.
    if (s.step == 0 || span < 0) throw SimError(".dc: the step of " + s.source + " does not lead from start to stop");
    // The negated test also refuses NaN and infinite spans.
    if (!(span <= kMaxAnalysisPoints)) throw SimError(".dc: too many points" + atMost());
    requireNormal(".dc", ("the step of " + s.source).c_str(), s.step);
    // From 0 to 1 in steps of 0.1, the span may come out as 9.999999999999998; the added margin
    // floors it to 10 steps, so there are 11 points ending on stop.
    return static_cast<long>(std::floor(span + kStepCountRounding));
}

double dcSweepRows(const SweepSpec& inner, const SweepSpec* outer) {
    // Steps plus one, since both ends are points; an outer loop multiplies the two counts.
    double rows = static_cast<double>(dcSweepSteps(inner)) + 1.0;
    if (!outer) return rows;
    rows *= static_cast<double>(dcSweepSteps(*outer)) + 1.0;
    if (NameIndex::sameName(inner.source, outer->source)) throw SimError(".dc: both loops sweep '" + shown(inner.source) + "'");
    if (!(rows <= kMaxAnalysisPoints)) throw SimError(".dc: too many points" + atMost());
    return rows;
}

Waveform& sweptWaveform(Circuit& c, const std::string& source) {
    Element* e = c.find(source);
    if (!e) throw SimError(".dc: no source '" + shown(source) + "' in the circuit");
    if (Waveform* w = e->independentWaveform()) return *w;
    throw SimError(".dc: '" + shown(source) + "' is not an independent source");
}

double acSweepRows(const std::string& type, double points, double fstart, double fstop) {
    const bool lin = type == "lin", oct = type == "oct";
    if (!lin && !oct && type != "dec") throw SimError(".ac: unknown sweep type '" + shown(type) + "'");
    // NaN fails the first test; the count must be a whole number from 1 to 1e6.
    if (!(points >= 1) || points != std::floor(points) || points > kMaxAcPointsPerUnit)
        throw SimError(".ac: bad number of points (" + num(points) + "; a whole number from 1 to 1e6)");
    // fstop may equal fstart, which gives a single frequency.
    if (!(fstart > 0) || !(fstop >= fstart))
        throw SimError(".ac: bad frequency range (fstart " + num(fstart) + ", fstop " + num(fstop) +
                       "; 0 < fstart <= fstop)");
    requireNormal(".ac", "fstart", fstart);
    if (lin) return points;
    const double perDecade = oct ? points / std::log10(2.0) : points;
    const double steps = std::log10(fstop / fstart) * perDecade;
    if (!(steps <= kMaxAnalysisPoints)) throw SimError(".ac: too many points" + atMost());
    // The row estimate is the unfloored step count plus one: dec 10 over 1 to 500 Hz returns
    // 27.99, while ac makes 27 points.
    return steps + 1.0;
}

double tranRows(const TranSpec& t) {
    // The first failing condition gives the reason. The subnormal checks below run before it is
    // thrown, so a subnormal tstep is refused as such even when another parameter is also bad.
    const char* why = !(t.tstep > 0)        ? "tstep must be positive"
                      : !(t.tstop > 0)        ? "tstop must be positive"
                      : !(t.tstart >= 0)      ? "tstart must not be negative"
                      : !(t.tstart < t.tstop) ? "tstart must be below tstop"
                      : !(t.tmax >= 0)        ? "tmax must not be negative"
                                              : nullptr;
    requireNormal(".tran", "tstep", t.tstep);
    requireNormal(".tran", "tstop", t.tstop);
    requireNormal(".tran", "tmax", t.tmax);
    if (why)
        throw SimError(".tran: bad time parameters (tstep " + num(t.tstep) + ", tstop " + num(t.tstop) + ", tstart " +
                       num(t.tstart) + ", tmax " + num(t.tmax) + ": " + why + ")");
    // Rows before tstart are not written.
    const double printed = (t.tstop - t.tstart) / t.tstep;
    if (!(printed <= kMaxAnalysisPoints))
        throw SimError(".tran: too many output points " +
                       countAtMost(std::string(t.tstart > 0 ? "(tstop - tstart)" : "tstop") + " / tstep", num(printed)));
    // A tmax of 0 puts no bound on the step count here.
    if (t.tmax > 0 && !(t.tstop / t.tmax <= kMaxAnalysisPoints))
        throw SimError(".tran: too many time steps " + countAtMost("tstop / tmax", num(t.tstop / t.tmax)));
    // The step control cannot take a first step below the minimum step.
    if (firstStep(t) < minimumStep(t))
        throw SimError(".tran: tstep " + num(t.tstep) + " is too short: the first step, 1/" + num(kInitialStepDivisor) +
                       " of tstep (" + approx(firstStep(t)) + " s), is below the minimum step, " + approx(kMinStepFraction) +
                       " of tstop (" + approx(minimumStep(t)) + " s)");
    // The steps before tstart are no longer than the print step either.
    if (const double steps = t.tstop / largestStep(t); !(steps <= kMaxAnalysisPoints))
        throw SimError(".tran: too many time steps " + countAtMost("tstop / tstep, the steps before tstart counted", num(steps)));
    return (t.tstop - t.tstart) / t.tstep + 1.0;
}

void checkSourceTimes(Circuit& c, const TranSpec& t) {
    for (auto& e : c.elements()) {
        const Waveform* w = e->independentWaveform();
        if (!w) continue;
        // A non-empty fault text from the waveform refuses the source, named by the element.
        if (std::string why = w->transientFault(t.tstep, t.tstop); !why.empty())
            throw ElementError(e->name() + ": " + why, e->name());
        std::string how;
        // PULSE names pulse waveforms; every other kind is named SIN.
        const char* shape = w->kind == Waveform::PULSE ? "PULSE" : "SIN";
        // ratioText keeps a refused count from printing as equal to the bound.
        if (const double steps = w->leastSteps(t.tstep, t.tstop, w->still(c.options()), how); !(steps <= kMaxAnalysisPoints))
            throw ElementError(e->name() + ": too many time steps for its " + shape + " " + countAtMost(how, ratioText(steps, kMaxAnalysisPoints)),
                               e->name());
    }
}

void checkSomethingToSolve(const Circuit& c, const std::string& what) {
    if (c.size() == 0) throw SimError(what + ": nothing to solve (the circuit has no node other than ground)");
}

void checkOutputSize(const std::string& kind, double rows, double columns) {
    // Row counts may be fractional (AC and transient estimates), so the message floors them.
    if (rows * columns <= kMaxOutputValues) return;
    char buf[160];
    std::snprintf(buf, sizeof buf, ".%s: too much output (%.0f rows of %.0f columns; at most %.0f values)", kind.c_str(), std::floor(rows),
                  columns, kMaxOutputValues);
    throw SimError(buf);
}

} // namespace vxr

// The small-signal AC analysis about the operating point.
#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/FloatMode.h"
#include "vxrhost/StopRequest.h"

#include <cmath>

#include "VXR_Interface.h"

namespace vxr {

namespace {
// A log sweep's last point counts when the stop frequency lies within this
// fraction of a point beyond it: fstop itself, rounded in the logarithm.
constexpr double kLastPointRounding = 1e-9;
} // namespace

// Solves the operating point once and loads G and C there. At each frequency it builds Y = G + jwC
// plus the delay and element terms, factors and solves Y against the fixed excitation b, and adds
// one row of probe parts.
Table Simulator::ac(const std::string& type, int count, double fstart, double fstop, const std::vector<Probe>& probes) {
    const SolverFloatMode mode;
    acSweepRows(type, count, fstart, fstop);
    checkSomethingToSolve(c_, ".ac");
    // An octave count becomes a per-decade rate: 10 per octave is 10 / 0.30103, about 33.2 per
    // decade.
    const double perDecade = type == "oct" ? count / std::log10(2.0) : count;
    Eigen::VectorXd x = operatingPoint();
    EvalContext ctx = makeContext(AnalysisKind::AC, VXR_ANALYSIS_AC);
    beginAnalysis(AnalysisKind::AC, ctx);
    ctx.loadMatrix = true;
    // The solves are refined against the matrix of the unrounded sums.
    ctx.carryRounding = true;
    c_.evaluate(ctx, x);
    // The AC excitation is loaded once, since it does not change with frequency.
    Eigen::VectorXcd b = Eigen::VectorXcd::Zero(c_.size());
    for (auto& e : c_.elements()) e->loadAc(b);

    std::vector<double> freqs;
    if (type == "lin") {
        // With count 1 only fstart is used. Otherwise both ends are included, evenly spaced: 1 to
        // 10 Hz with count 4 gives 1, 4, 7, 10.
        for (int i = 0; i < count; ++i) freqs.push_back(count == 1 ? fstart : fstart + (fstop - fstart) * i / (count - 1));
    } else {
        // Steps after fstart. For dec 10 from 1 Hz to 1 kHz, 3 * 10 = 30, even when the logarithm
        // comes out just under 30, so there are 31 points and the last is fstop. For 1 Hz to 500
        // Hz the value is 26.99, floored to 26: 27 points, none beyond fstop.
        int n = static_cast<int>(std::floor(std::log10(fstop / fstart) * perDecade + kLastPointRounding));
        for (int i = 0; i <= n; ++i) freqs.push_back(fstart * std::pow(10.0, i / perDecade));
    }
    Table& t = startTable("AC analysis");
    t.columns.push_back("frequency");
    t.columns.reserve(t.columns.size() + probes.size());
    for (auto& p : probes) t.columns.push_back(p.label);
    points = static_cast<long>(freqs.size());
    MatrixPattern& pattern = c_.pattern();
    std::vector<int> delaySlots;
    // The delay entries' slots are looked up once, as the pattern is fixed for the sweep.
    for (const auto& d : ctx.delayEntries) delaySlots.push_back(pattern.slot(d.row, d.col));
    // Each matrix gets one entry per slot of the pattern.
    for (auto* M : {&ctx.G, &ctx.C, &ctx.Glo, &ctx.Clo}) M->resize(pattern.size(), 0.0);
    MatrixSolver<std::complex<double>>& solver = MatrixSolver<std::complex<double>>::of(acSolver_, c_.options().solver);
    // Y + Ylo: the admittance matrix with each slot's rounding beside it.
    std::vector<std::complex<double>> Y, Ylo;
    for (double f : freqs) {
        stopIfRequested();
        const double w = 2 * kPi * f;
        Y.resize(ctx.G.size());
        Ylo.resize(ctx.G.size());
        for (size_t s = 0; s < Y.size(); ++s) {
            const double wc = w * ctx.C[s];
            Y[s] = {ctx.G[s], wc};
            // The low imaginary part is the rounding lost in w * C plus w times C's own carried
            // rounding.
            Ylo[s] = {ctx.Glo[s], roundingOfProduct(w, ctx.C[s], wc) + w * ctx.Clo[s]};
        }
        for (size_t k = 0; k < ctx.delayEntries.size(); ++k) {
            const auto& d = ctx.delayEntries[k];
            // A delayed entry adds value * (e^(-jw delay) - 1), which is zero at w = 0.
            const std::complex<double> v = d.value * (std::polar(1.0, -w * d.delay) - 1.0), y = Y[delaySlots[k]];
            Y[delaySlots[k]] += v;
            // The rounding of each part of this sum goes into Ylo beside the slot.
            Ylo[delaySlots[k]] += std::complex<double>(roundingOfSum(y.real(), v.real(), Y[delaySlots[k]].real()),
                                                       roundingOfSum(y.imag(), v.imag(), Y[delaySlots[k]].imag()));
        }
        // Elements add their own frequency-dependent entries after the delay terms.
        for (auto& e : c_.elements()) e->loadAcMatrix(Y, w);
        // X starts as the excitation and is solved in place.
        Eigen::VectorXcd X = b;
        if (c_.size()) {
            const auto at = [&] { return ".ac at " + timeText(f) + " Hz: "; };
            // factor returns a value only when Y is singular, and the message then names the
            // unknown and the frequency.
            if (auto singular = solver.factor(pattern, c_.size(), Y))
                failAtUnknown(c_, singular->unknown(), at() + singularText(c_, singular->unknown(), true));
            // The refinement takes Ylo, so its residuals are measured against the unrounded
            // admittances.
            solver.solveRefined(pattern, Y, X, &Ylo);
            ++linearSolves;
            // An overflow fails the analysis as it fails the operating point.
            for (Eigen::Index i = 0; i < X.size(); ++i)
                if (!std::isfinite(X[i].real()) || !std::isfinite(X[i].imag()))
                    failAtUnknown(c_, static_cast<int>(i),
                                  at() + "a non-finite value in the equation of " + unknownLabel(c_, static_cast<int>(i)));
        }
        std::vector<double> row{f};
        // Each probe's phasor is reduced to the part it prints, such as magnitude in decibels or
        // phase in degrees.
        for (auto& p : probes) row.push_back(p.partOf(p.phasor(X)));
        t.addRow(std::move(row));
    }
    return std::move(t);
}

} // namespace vxr

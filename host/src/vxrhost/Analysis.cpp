#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/DcContinuation.h"
#include "vxrhost/FloatMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "VXR_Interface.h"
#include "vxrhost/OutputSampler.h"
#include "vxrhost/StepControl.h"
#include "vxrhost/TranMethod.h"

namespace vxr {

std::string timeText(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", t);
    return buf;
}

std::string unknownLabel(const Circuit& c, int unknown) {
    const Unknown& u = c.unknowns()[unknown];
    return (u.isCurrent() ? "branch '" : "node '") + u.name + "'";
}

namespace {

// In AC, a resonance at the frequency is singular too.
std::string singularText(const Circuit& c, int unknown, bool ac = false) {
    return "singular matrix at " + unknownLabel(c, unknown) + " (" + (ac ? "a resonance at this frequency, " : "") +
           "a floating node or a loop of voltage sources?)";
}

// Iterations without progress (Integration::stallLimit) after which a sweep
// point's start is given up.
constexpr int kSweepStall = 16;
// Most parts a sweep step is cut into before the DC fallbacks.
constexpr int kMaxSweepParts = 8;
// Sweep points solved in a row with the parts the last ones needed, after
// which the next point tries half as many.
constexpr int kSweepCalmPoints = 3;

} // namespace

std::pair<std::string, std::string> valueBesideTolerance(double value, double tol) {
    char v[32], t[32], a[32];
    for (int digits = 3; digits <= 17; ++digits) {
        std::snprintf(v, sizeof v, "%.*g", digits, value);
        std::snprintf(a, sizeof a, "%.*g", digits, std::abs(value));
        std::snprintf(t, sizeof t, "%.*g", digits, tol);
        if (std::string(a) != t) break;
    }
    return {v, t};
}

double Probe::value(const Eigen::VectorXd& x) const {
    if (kind == VOLTAGE) return (a >= 0 ? x[a] : 0.0) - (b >= 0 ? x[b] : 0.0);
    if (unknown >= 0) return x[unknown];
    return elem ? elem->current(x) : 0.0;
}

std::complex<double> Probe::phasor(const Eigen::VectorXcd& x) const {
    if (kind == VOLTAGE) return (a >= 0 ? x[a] : 0.0) - (b >= 0 ? x[b] : 0.0);
    int i = unknown >= 0 ? unknown : (elem ? elem->currentIndex() : -1);
    return i >= 0 ? x[i] : 0.0;
}

Simulator::Simulator(Circuit& c) : c_(c) {
    c_.setup();
    for (auto& e : c_.elements())
        if (e->acceptsPoints()) pointElements_.push_back(e.get());
    for (auto& e : c_.elements()) {
        LimitGroup g;
        if (!e->limitGroup(g)) continue;
        std::erase_if(g.internals, [&](int i) { return i < 0 || i >= c_.size() || c_.unknowns()[i].isCurrent(); });
        g.own = g.internals.size();
        // A terminal nothing else connects to (a monitor output) is the
        // element's own node as much as an internal one.
        for (int& t : g.terminals)
            if (t >= 0 && c_.nodeUses(t) == 1 && !c_.unknowns()[t].isCurrent()) {
                g.internals.push_back(t);
                t = -2;
            }
        std::erase(g.terminals, -2);
        if (g.internals.empty()) continue;
        limitGroups_.push_back(std::move(g));
    }
}

EvalContext Simulator::makeContext(AnalysisKind kind, unsigned long mask) const {
    EvalContext ctx;
    ctx.analysis = kind;
    ctx.mask = mask;
    return ctx;
}

void Simulator::resetStatistics() {
    newtonIterations = 0;
    linearSolves = 0;
    loadPassBase_ = c_.loadPasses();
    points = 0;
    rejectedSteps = 0;
}

void Simulator::beginAnalysis(AnalysisKind kind, EvalContext& ctx) {
    for (auto& e : c_.elements()) {
        e->beginAnalysis(kind, ctx);
        c_.host().checkExit();
    }
}

void Simulator::acceptAndStrobe(EvalContext& ctx, const Eigen::VectorXd& x, bool accept) {
    const ElementFloatMode mode; // one switch for the pass, not one per library call
    ctx.x = &x;
    for (Element* e : pointElements_) {
        if (accept) e->accept(ctx);
        e->strobe(ctx);
        c_.host().checkExit();
    }
}

std::string Simulator::failure(const std::string& what) const {
    switch (fault_.kind) {
    case NewtonFault::SINGULAR: return what + ": " + singularText(c_, fault_.singular->unknown());
    case NewtonFault::NON_FINITE: return what + ": a non-finite value in the equation of " + unknownLabel(c_, fault_.unknown);
    case NewtonFault::NOT_CONVERGED: {
        if (fault_.unknown < 0) break;
        auto [value, tol] = valueBesideTolerance(fault_.value, fault_.tol);
        return what + " (worst: " + unknownLabel(c_, fault_.unknown) + ": " + (fault_.byStep ? "last step " : "residual ") +
               value + ", tolerance " + tol + ")";
    }
    case NewtonFault::NONE: break;
    }
    return what;
}

// The Newton runs of one DC point for the continuation strategies.
class Simulator::PointNewton final : public DcNewton {
public:
    PointNewton(Simulator& sim, EvalContext& ctx) : sim_(sim), ctx_(ctx) {}
    bool solve(Eigen::VectorXd& x, double gshunt, const Eigen::VectorXd* anchor) override {
        Integration in;
        in.anchor = anchor;
        in.residualSearch = residualSearch;
        in.terminalSpan = terminalSpan;
        in.carried = &carried_;
        // A run that throws an internal node out of its terminals' range
        // gives up at once, leaving the iterations to the next stage or
        // strategy; the strategies that let such a node span its terminals
        // are the ones that bring it back.
        if (!terminalSpan) in.strayLimit = sim_.c_.options().vlimit;
        return sim_.newton(x, ctx_, in, sim_.c_.options().itl1, gshunt);
    }
    EvalContext& context() override { return ctx_; }
    const Options& options() const override { return sim_.c_.options(); }
    int size() const override { return sim_.c_.size(); }
    int iterations() const override { return sim_.newtonIterations; }
    bool hasFloatingSource() const override {
        for (auto& e : sim_.c_.elements())
            if (auto* v = dynamic_cast<const VoltageSource*>(e.get()); v && v->floating()) return true;
        return false;
    }
    bool residualSearch = false;
    bool terminalSpan = false;

private:
    Simulator& sim_;
    EvalContext& ctx_;
    bool carried_ = false;
};

// Operating point: the continuation strategies in their order, each from
// the point's start, until one converges.
bool Simulator::solveDc(Eigen::VectorXd& x, EvalContext& ctx) {
    PointNewton nw(*this, ctx);
    const Eigen::VectorXd x0 = x;
    // The failure names the last fault a strategy met, even when that
    // strategy then stopped on its own limit after a converged run.
    NewtonFault last;
    StartFault start = StartFault::ANY;
    for (const DcStrategy& s : dcStrategies()) {
        if (s.after != StartFault::ANY && s.after != start) continue;
        x = x0;
        ctx.srcScale = 1.0;
        nw.residualSearch = s.residualSearch;
        nw.terminalSpan = s.terminalSpan;
        const bool ok = s.run(nw, x);
        ctx.srcScale = 1.0;
        if (ok) return true;
        if (fault_.kind != NewtonFault::NONE) last = fault_;
        if (start == StartFault::ANY)
            start = fault_.strayed ? StartFault::STRAYED : fault_.held ? StartFault::HELD : StartFault::OTHER;
    }
    fault_ = last;
    x = x0;
    return false;
}

Eigen::VectorXd Simulator::operatingPoint() {
    const SolverFloatMode mode;
    resetStatistics();
    EvalContext ctx = makeContext(AnalysisKind::OP, VXR_ANALYSIS_DC | VXR_ANALYSIS_STATIC);
    beginAnalysis(AnalysisKind::OP, ctx);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(c_.size());
    points = 1;
    if (!solveDc(x, ctx)) throw SimError(failure("no convergence at the operating point"));
    acceptAndStrobe(ctx, x, false);
    return x;
}

Table& Simulator::startTable(const std::string& title) {
    table_ = Table{};
    table_.title = title;
    return table_;
}

Table Simulator::op(const std::vector<Probe>& probes) {
    Table& t = startTable("Operating point");
    for (auto& p : probes) t.columns.push_back(p.label);
    Eigen::VectorXd x = operatingPoint();
    std::vector<double> row;
    for (auto& p : probes) row.push_back(p.value(x));
    t.rows.push_back(row);
    return t;
}

namespace {
// Puts the swept sources back when the sweep ends, normally or not.
struct WaveformRestore {
    std::vector<std::pair<Waveform*, Waveform>> saved;
    ~WaveformRestore() {
        for (auto& [w, v] : saved) *w = v;
    }
};
} // namespace

Table Simulator::dcSweep(const SweepSpec& inner, const std::vector<Probe>& probes, const SweepSpec* outer) {
    const SolverFloatMode mode;
    Waveform* wi = &sweptWaveform(c_, inner.source);
    const long ni = dcSweepSteps(inner);
    Waveform* wo = outer ? &sweptWaveform(c_, outer->source) : nullptr;
    const long no = outer ? dcSweepSteps(*outer) : 0;
    dcSweepRows(inner, outer);
    WaveformRestore restore;
    for (Waveform* w : {wi, wo})
        if (w) {
            restore.saved.emplace_back(w, *w);
            w->kind = Waveform::DC;
        }
    Table& t = startTable("DC sweep of " + inner.source + (outer ? " within " + outer->source : ""));
    if (outer) t.columns.push_back(outer->source);
    t.columns.push_back(inner.source);
    for (auto& p : probes) t.columns.push_back(p.label);
    resetStatistics();
    EvalContext ctx = makeContext(AnalysisKind::DC, VXR_ANALYSIS_DC | VXR_ANALYSIS_STATIC);
    beginAnalysis(AnalysisKind::DC, ctx);
    // Each inner sweep starts from the first point of the one before.
    Eigen::VectorXd x, first = Eigen::VectorXd::Zero(c_.size());
    for (long j = 0; j <= no; ++j) {
        const double vo = outer ? outer->start + j * outer->step : 0.0;
        if (wo) wo->dc = vo;
        x = first;
        Eigen::VectorXd before; // the solution before x's (from the third point on)
        bool extrapolate = true;
        // The parts of the sweep step the points start with: once a point's
        // start from the last point strayed and it needed parts, the next
        // points start with as many (in a steep stretch of the curve the
        // whole step strays again), and with half as many after
        // kSweepCalmPoints points that needed no more.
        int startParts = 1, calm = 0;
        // The last point was reached by the jump past a fold: the line
        // through it and the point before crosses the fold, so the next
        // point starts from the last one.
        bool jumped = false;
        for (long k = 0; k <= ni; ++k) {
            const double v = inner.start + k * inner.step;
            wi->dc = v;
            // Continuation: start from the line through the last two points,
            // then from the last point, then the DC fallbacks. Either start
            // is given up once it throws a model's internal node out of its
            // terminals' range (past a fold of the device's curve the line
            // lands where Newton's step collapses the device current, and
            // that node then wanders off over many iterations); after the
            // line has done so, the sweep's later points start from the last
            // point. Either start is also given up once its residuals stall
            // (kSweepStall iterations without halving).
            Eigen::VectorXd xp = x;
            Integration none, guarded;
            guarded.strayLimit = c_.options().vlimit;
            guarded.stallLimit = kSweepStall;
            ctx.srcScale = 1.0;
            bool done = false, strayed = false;
            Eigen::VectorXd lineAt, lastAt; // where a start stalled (empty: it did not)
            if (k >= 2 && extrapolate && startParts == 1 && !jumped) {
                x = 2.0 * xp - before;
                done = newton(x, ctx, guarded, c_.options().itl1, 0.0);
                if (!done && fault_.strayed) extrapolate = false;
                if (!done && fault_.stalled) lineAt = x;
                if (!done) x = xp;
            }
            before = xp;
            jumped = false;
            if (!done && startParts == 1) {
                done = newton(x, ctx, k > 0 ? guarded : none, c_.options().itl1, 0.0);
                strayed = !done && fault_.strayed;
                if (!done && fault_.stalled) lastAt = x;
            }
            // A start that stalled circles a fold with no solution near: the
            // pseudo-transient from the last point, held stiffly at first,
            // carries the model's internal nodes onto the branch beyond it.
            // When it fails, the stalled starts go on from where they stopped
            // (one may still fall onto the other branch).
            if (!done && (lineAt.size() > 0 || lastAt.size() > 0)) {
                PointNewton nw(*this, ctx);
                x = xp;
                // The stiff anchor's first conductance keeps the first step
                // beside the last point rather than throwing it past the fold again.
                done = pseudoTransientFrom(nw, x, c_.options().dc.ptranGStiff, 0, c_.options().dc.ptranShrink);
                jumped = done;
                Integration resumed = guarded;
                resumed.stallLimit = 0;
                for (Eigen::VectorXd* at : {&lineAt, &lastAt}) {
                    if (done || at->size() == 0) continue;
                    x = *at;
                    done = newton(x, ctx, resumed, c_.options().itl1, 0.0);
                    if (!done && fault_.strayed) {
                        if (at == &lineAt) extrapolate = false;
                        else strayed = true;
                    }
                }
                if (!done) x = xp;
            }
            // Then in smaller steps of the swept source from the last point.
            int used = 1;
            for (int parts = std::max(2, startParts); !done && k > 0 && parts <= kMaxSweepParts; parts *= 2) {
                x = xp;
                used = parts;
                done = true;
                for (int i = 1; i <= parts && done; ++i) {
                    wi->dc = v - inner.step + inner.step * i / parts;
                    done = newton(x, ctx, none, c_.options().itl1, 0.0);
                }
            }
            wi->dc = v;
            if (done && used > startParts && (startParts > 1 || strayed)) {
                startParts = used;
                calm = 0;
            } else if (done && startParts > 1 && ++calm >= kSweepCalmPoints) {
                startParts /= 2;
                calm = 0;
            }
            if (!done) {
                x = xp;
                if (!solveDc(x, ctx)) {
                    std::string at = inner.source + " = " + std::to_string(v);
                    if (outer) at += ", " + outer->source + " = " + std::to_string(vo);
                    throw SimError(failure(".dc: no convergence at " + at));
                }
            }
            if (k == 0) first = x;
            ++points;
            acceptAndStrobe(ctx, x, false);
            std::vector<double> row;
            if (outer) row.push_back(vo);
            row.push_back(v);
            for (auto& p : probes) row.push_back(p.value(x));
            t.rows.push_back(row);
        }
    }
    return t;
}

Table Simulator::ac(const std::string& type, int count, double fstart, double fstop, const std::vector<Probe>& probes) {
    const SolverFloatMode mode;
    acSweepRows(type, count, fstart, fstop);
    const double perDecade = type == "oct" ? count / std::log10(2.0) : count;
    Eigen::VectorXd x = operatingPoint();
    EvalContext ctx = makeContext(AnalysisKind::AC, VXR_ANALYSIS_AC);
    beginAnalysis(AnalysisKind::AC, ctx);
    ctx.loadMatrix = true;
    // The solves are refined against the matrix of the unrounded sums.
    ctx.carryRounding = true;
    c_.evaluate(ctx, x);
    Eigen::VectorXcd b = Eigen::VectorXcd::Zero(c_.size());
    for (auto& e : c_.elements()) e->loadAc(b);

    std::vector<double> freqs;
    if (type == "lin") {
        for (int i = 0; i < count; ++i) freqs.push_back(count == 1 ? fstart : fstart + (fstop - fstart) * i / (count - 1));
    } else {
        int n = static_cast<int>(std::floor(std::log10(fstop / fstart) * perDecade + 1e-9));
        for (int i = 0; i <= n; ++i) freqs.push_back(fstart * std::pow(10.0, i / perDecade));
    }
    Table& t = startTable("AC analysis");
    t.columns.push_back("frequency");
    for (auto& p : probes) t.columns.push_back(p.label);
    points = static_cast<long>(freqs.size());
    MatrixPattern& pattern = c_.pattern();
    std::vector<int> delaySlots;
    for (const auto& d : ctx.delayEntries) delaySlots.push_back(pattern.slot(d.row, d.col));
    for (auto* M : {&ctx.G, &ctx.C, &ctx.Glo, &ctx.Clo}) M->resize(pattern.size(), 0.0);
    MatrixSolver<std::complex<double>>& solver = MatrixSolver<std::complex<double>>::of(acSolver_, c_.options().solver);
    // Y + Ylo: the admittance matrix with each slot's rounding beside it.
    std::vector<std::complex<double>> Y, Ylo;
    for (double f : freqs) {
        const double w = 2 * kPi * f;
        Y.resize(ctx.G.size());
        Ylo.resize(ctx.G.size());
        for (size_t s = 0; s < Y.size(); ++s) {
            const double wc = w * ctx.C[s];
            Y[s] = {ctx.G[s], wc};
            Ylo[s] = {ctx.Glo[s], roundingOfProduct(w, ctx.C[s], wc) + w * ctx.Clo[s]};
        }
        for (size_t k = 0; k < ctx.delayEntries.size(); ++k) {
            const auto& d = ctx.delayEntries[k];
            const std::complex<double> v = d.value * (std::polar(1.0, -w * d.delay) - 1.0), y = Y[delaySlots[k]];
            Y[delaySlots[k]] += v;
            Ylo[delaySlots[k]] += std::complex<double>(roundingOfSum(y.real(), v.real(), Y[delaySlots[k]].real()),
                                                       roundingOfSum(y.imag(), v.imag(), Y[delaySlots[k]].imag()));
        }
        for (auto& e : c_.elements()) e->loadAcMatrix(Y, w);
        Eigen::VectorXcd X = b;
        if (c_.size()) {
            if (auto singular = solver.factor(pattern, c_.size(), Y))
                throw SimError(".ac at " + timeText(f) + " Hz: " + singularText(c_, singular->unknown(), true));
            solver.solveRefined(pattern, Y, X, &Ylo);
            ++linearSolves;
        }
        std::vector<double> row{f};
        for (auto& p : probes) {
            std::complex<double> z = p.phasor(X);
            switch (p.part) {
            case Probe::REAL: row.push_back(z.real()); break;
            case Probe::IMAG: row.push_back(z.imag()); break;
            case Probe::MAG: row.push_back(std::abs(z)); break;
            case Probe::PHASE: row.push_back(std::arg(z) * 180.0 / kPi); break;
            case Probe::DB: row.push_back(20.0 * std::log10(std::abs(z))); break;
            }
        }
        t.rows.push_back(row);
    }
    return t;
}

Table Simulator::tran(const TranSpec& setup, const std::vector<Probe>& probes) {
    const SolverFloatMode mode;
    const Options& o = c_.options();
    tranRows(setup);
    const int n = c_.size();
    resetStatistics();
    acceptedSteps.clear();
    OutputSampler sampler(setup, probes, startTable("Transient analysis"));

    // Initial point.
    EvalContext ctx = makeContext(AnalysisKind::TRAN, VXR_ANALYSIS_TRAN | VXR_ANALYSIS_IC | VXR_ANALYSIS_STATIC);
    beginAnalysis(AnalysisKind::TRAN, ctx);
    ctx.time = 0.0;
    ctx.initialStep = true;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    if (!setup.uic && !solveDc(x, ctx)) throw SimError(failure("no convergence at the initial transient point"));
    // The point at time 0 is still the initial solution: it is loaded and
    // accepted under the initial analysis mask.
    ctx.loadMatrix = false;
    c_.evaluate(ctx, x);
    IntegrationMethod method(o.gear ? IntegrationMethod::GEAR
                             : o.trapezoidal ? IntegrationMethod::TRAPEZOIDAL
                                             : IntegrationMethod::EULER);
    method.restart(0.0, x, ctx.q);
    acceptAndStrobe(ctx, x, true);
    ctx.mask = VXR_ANALYSIS_TRAN;
    ctx.initialStep = false;
    sampler.record(0.0, x);
    if (onAccept) onAccept(0.0, x);
    StepController steps(c_, setup);
    steps.collectRequests(ctx, 0.0);

    double time = 0.0;
    bool newtonFailed = false; // the last try's Newton iteration failed
    while (time < setup.tstop * (1 - kTimeRounding)) {
        sampler.catchUp(time, x);
        // Next target: a print point, a breakpoint or the stop time.
        const double tBreak = steps.nextBreak(time, sampler.next());
        const PlannedStep s = steps.plan(time, sampler.target(tBreak), tBreak, method.fresh());
        rejectedSteps = steps.tried() - static_cast<long>(acceptedSteps.size());
        points = static_cast<long>(acceptedSteps.size());
        steps.countTry(time, s.h);

        const int order = method.stepOrder();
        Integration in;
        in.active = true;
        method.coefficients(order, s.h, in.a0, in.hist);
        const Eigen::VectorXd xp = method.predict(time + s.h);
        ctx.time = s.tNew;
        ctx.minStep = steps.minStep();
        ctx.finalStep = s.tNew >= setup.tstop * (1 - kTimeRounding);
        // After a failure Newton starts from the last accepted point: the
        // prediction from points before a sharp turn is what failed.
        Eigen::VectorXd xn = newtonFailed ? x : xp;
        if (!newton(xn, ctx, in, o.itl4, 0.0)) {
            steps.newtonFailed(failure("no convergence"), s.h, order == 2);
            newtonFailed = true;
            method.damp();
            continue;
        }
        newtonFailed = false;
        // A library found that the step went past a point it must not skip.
        if (steps.cutOntoEvent(ctx.crossPoint, time, s.h)) continue;
        const std::vector<char> stateful = statefulUnknowns(ctx, n);
        TruncationError lte;
        if (method.canEstimate()) {
            lte = steps.truncationError(method, stateful, xn, xp, x, ctx.q, s.h);
            bool damp = false;
            if (!steps.admits(lte, s.h, order, damp)) {
                if (damp) method.damp();
                continue;
            }
        }
        // Newton's last load pass was at xn: its values stand.
        ctx.loadMatrix = false;
        if (!evaluatedAtResult_) c_.evaluate(ctx, xn);
        if (steps.retryOntoEvent(ctx.crossPoint, time, s.tNew)) {
            method.damp();
            continue;
        }
        method.accept(s.tNew, xn, ctx.q, s.h, in.a0, in.hist);
        const Eigen::VectorXd xBefore = std::move(x);
        x = xn;
        time = s.tNew;
        acceptedSteps.push_back({s.h, order});
        acceptAndStrobe(ctx, x, true);
        steps.collectRequests(ctx, time);
        if (onAccept) onAccept(time, x);
        method.chooseOrder(lte.waived, stateful, c_.unknowns(), o, s.h);
        time = sampler.landed(time, s.h, x);
        // Not with gear, whose second order loses accuracy and stability at
        // a large step ratio.
        const bool backToPlanned = method.kind() != IntegrationMethod::GEAR;
        if (steps.accepted(time, s, order, lte, tBreak, backToPlanned)) method.restart(time, x, method.lastCharges());
        // A damped step after a second-order one is sized by the first-order
        // error the accepted points show, not by the second-order growth.
        else if (order == 2 && method.stepOrder() == 1 && !lte.waived && method.canEstimateFirstOrder())
            steps.dampedNext(s.h, steps.truncationError(method.latestFirstOrderFactor(), method, stateful, x,
                                                        method.predictLatestLinearly(), xBefore, ctx.q, s.h));
    }
    ctx.finalStep = false;
    rejectedSteps = steps.tried() - static_cast<long>(acceptedSteps.size());
    points = static_cast<long>(acceptedSteps.size());
    return table_;
}

} // namespace vxr

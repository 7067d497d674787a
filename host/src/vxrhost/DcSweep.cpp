// The DC sweep: one or two nested loops of a source, each point continued
// from the ones before through a ladder of starts.
#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/FloatMode.h"
#include "vxrhost/StopRequest.h"
#include "vxrhost/PointNewton.h"

#include <algorithm>
#include <array>
#include <string>

#include "VXR_Interface.h"

namespace vxr {

namespace {
// Iterations without the residuals' fall after which a sweep point's start
// is given up: a start beside a fold circles it with its residuals pinned,
// while one that converges halves them within a few iterations.
constexpr int kSweepStall = 16;
// Most parts a sweep step is cut into before the operating point's
// strategies: beyond it the cut steps cost more than those strategies.
constexpr int kMaxSweepParts = 8;
// Sweep points solved in a row with the parts the last ones needed, after
// which the next point tries half as many: the steep stretch is behind.
constexpr int kSweepCalmPoints = 3;

// Puts the swept sources back when the sweep ends, normally or not.
struct WaveformRestore {
    std::vector<std::pair<Waveform*, Waveform>> saved;
    ~WaveformRestore() {
        for (auto& [w, v] : saved) *w = v;
    }
};
} // namespace

// One inner sweep: the continuation state carried from point to point and
// the starts each point tries in order, from its table, until one converges.
class Simulator::SweepRun {
public:
    SweepRun(Simulator& sim, EvalContext& ctx, Waveform& swept, const SweepSpec& inner)
        : sim_(sim), ctx_(ctx), swept_(swept), inner_(inner) {
        guarded_.strayLimit = sim.c_.options().vlimit;
        guarded_.stallLimit = kSweepStall;
    }

    // Solves point k (the swept source at v) from x, the last point; false
    // when every start failed.
    bool solvePoint(long k, double v, Eigen::VectorXd& x) {
        struct Start {
            const char* name;
            bool (SweepRun::*run)(Eigen::VectorXd& x);
            // A continuation from the last points: its success steers the
            // parts the next points start with.
            bool continuation;
        };
        static constexpr std::array<Start, 5> kStarts{{
            {"the line through the last two points", &SweepRun::fromLine, true},
            {"the last point", &SweepRun::fromLast, true},
            {"a pseudo-transient past a fold", &SweepRun::pastFold, true},
            {"the sweep step in parts", &SweepRun::inParts, true},
            {"the operating point's strategies", &SweepRun::fromScratch, false},
        }};
        beginPoint(k, v, x);
        for (const Start& s : kStarts) {
            x = xp_;
            if (!(this->*s.run)(x)) continue;
            if (s.continuation) noteParts();
            return true;
        }
        x = xp_;
        return false;
    }

private:
    void beginPoint(long k, double v, const Eigen::VectorXd& x) {
        k_ = k;
        v_ = v;
        xp_ = x;
        // The line is drawn from the third point on, while the last points
        // needed no parts, and not across a fold the last point jumped.
        lineAllowed_ = k >= 2 && extrapolate_ && startParts_ == 1 && !jumped_;
        line_ = before_;
        before_ = xp_;
        jumped_ = false;
        strayed_ = false;
        used_ = 1;
        lineAt_.resize(0);
        lastAt_.resize(0);
    }

    // Continuation: the line through the last two points, then the last
    // point. Either start is given up once it throws a model's internal
    // node out of its terminals' range (past a fold of the device's curve
    // the line lands where Newton's step collapses the device current, and
    // that node then wanders off over many iterations); after the line has
    // done so, the sweep's later points start from the last point. Either
    // start is also given up once its residuals stall.
    bool fromLine(Eigen::VectorXd& x) {
        if (!lineAllowed_) return false;
        x = 2.0 * xp_ - line_;
        if (sim_.newton(x, ctx_, guarded_, sim_.c_.options().itl1, 0.0)) return true;
        if (sim_.fault_.strayed) extrapolate_ = false;
        if (sim_.fault_.stalled) lineAt_ = x;
        return false;
    }

    bool fromLast(Eigen::VectorXd& x) {
        if (startParts_ != 1) return false;
        if (sim_.newton(x, ctx_, k_ > 0 ? guarded_ : none_, sim_.c_.options().itl1, 0.0)) return true;
        strayed_ = sim_.fault_.strayed;
        if (sim_.fault_.stalled) lastAt_ = x;
        return false;
    }

    // A start that stalled circles a fold with no solution near: the
    // pseudo-transient from the last point, held stiffly at first, carries
    // the model's internal nodes onto the branch beyond it. When it fails,
    // the stalled starts go on from where they stopped (one may still fall
    // onto the other branch).
    bool pastFold(Eigen::VectorXd& x) {
        if (lineAt_.size() == 0 && lastAt_.size() == 0) return false;
        PointNewton nw(sim_, ctx_);
        const DcContinuationOptions& dc = sim_.c_.options().dc;
        // The stiff anchor's first conductance keeps the first step beside
        // the last point rather than throwing it past the fold again.
        jumped_ = pseudoTransientFrom(nw, x, dc.ptranGStiff, 0, dc.ptranShrink);
        if (jumped_) return true;
        Integration resumed = guarded_;
        resumed.stallLimit = 0;
        for (Eigen::VectorXd* at : {&lineAt_, &lastAt_}) {
            if (at->size() == 0) continue;
            x = *at;
            if (sim_.newton(x, ctx_, resumed, sim_.c_.options().itl1, 0.0)) return true;
            if (!sim_.fault_.strayed) continue;
            if (at == &lineAt_) extrapolate_ = false;
            else strayed_ = true;
        }
        return false;
    }

    // Smaller steps of the swept source from the last point.
    bool inParts(Eigen::VectorXd& x) {
        bool done = false;
        for (int parts = std::max(2, startParts_); !done && k_ > 0 && parts <= kMaxSweepParts; parts *= 2) {
            x = xp_;
            used_ = parts;
            done = true;
            for (int i = 1; i <= parts && done; ++i) {
                swept_.dc = v_ - inner_.step + inner_.step * i / parts;
                done = sim_.newton(x, ctx_, none_, sim_.c_.options().itl1, 0.0);
            }
        }
        swept_.dc = v_;
        return done;
    }

    bool fromScratch(Eigen::VectorXd& x) { return sim_.solveDc(x, ctx_); }

    // Once a point's start from the last point strayed and it needed parts,
    // the next points start with as many (in a steep stretch of the curve
    // the whole step strays again), and with half as many after
    // kSweepCalmPoints points that needed no more.
    void noteParts() {
        if (used_ > startParts_ && (startParts_ > 1 || strayed_)) {
            startParts_ = used_;
            calm_ = 0;
        } else if (startParts_ > 1 && ++calm_ >= kSweepCalmPoints) {
            startParts_ /= 2;
            calm_ = 0;
        }
    }

    Simulator& sim_;
    EvalContext& ctx_;
    Waveform& swept_;
    const SweepSpec& inner_;
    Integration none_, guarded_;
    // Carried from point to point.
    Eigen::VectorXd before_; // the point before the last one
    bool extrapolate_ = true;
    int startParts_ = 1, calm_ = 0;
    // The last point was reached by the jump past a fold: the line through
    // it and the point before crosses the fold.
    bool jumped_ = false;
    // The point being solved.
    long k_ = 0;
    double v_ = 0.0;
    Eigen::VectorXd xp_, line_;
    bool lineAllowed_ = false, strayed_ = false;
    int used_ = 1;
    Eigen::VectorXd lineAt_, lastAt_; // where a start stalled (empty: it did not)
};

Table Simulator::dcSweep(const SweepSpec& inner, const std::vector<Probe>& probes, const SweepSpec* outer) {
    const SolverFloatMode mode;
    Waveform* wi = &sweptWaveform(c_, inner.source);
    const long ni = dcSweepSteps(inner);
    Waveform* wo = outer ? &sweptWaveform(c_, outer->source) : nullptr;
    const long no = outer ? dcSweepSteps(*outer) : 0;
    dcSweepRows(inner, outer);
    checkSomethingToSolve(c_, ".dc");
    WaveformRestore restore;
    for (Waveform* w : {wi, wo})
        if (w) {
            restore.saved.emplace_back(w, *w);
            w->kind = Waveform::DC;
        }
    Table& t = startTable("DC sweep of " + inner.source + (outer ? " within " + outer->source : ""));
    if (outer) t.columns.push_back(outer->source);
    t.columns.push_back(inner.source);
    t.columns.reserve(t.columns.size() + probes.size());
    for (auto& p : probes) t.columns.push_back(p.label);
    resetStatistics();
    EvalContext ctx = makeContext(AnalysisKind::DC, VXR_ANALYSIS_DC | VXR_ANALYSIS_STATIC);
    beginAnalysis(AnalysisKind::DC, ctx);
    const SourceScaleGuard full(ctx, 1.0);
    // Each inner sweep starts from the first point of the one before.
    Eigen::VectorXd x, first = Eigen::VectorXd::Zero(c_.size());
    for (long j = 0; j <= no; ++j) {
        const double vo = outer ? outer->start + j * outer->step : 0.0;
        if (wo) wo->dc = vo;
        x = first;
        SweepRun run(*this, ctx, *wi, inner);
        for (long k = 0; k <= ni; ++k) {
            const double v = inner.start + k * inner.step;
            wi->dc = v;
            c_.host().sweepSource = inner.source; // messages name the point
            c_.host().sweepValue = v;
            if (!run.solvePoint(k, v, x)) {
                std::string at = inner.source + " = " + std::to_string(v);
                if (outer) at += ", " + outer->source + " = " + std::to_string(vo);
                fail(".dc: no convergence at " + at);
            }
            stopIfRequested();
            if (k == 0) first = x;
            ++points;
            acceptAndStrobe(ctx, x, false);
            std::vector<double> row;
            if (outer) row.push_back(vo);
            row.push_back(v);
            for (auto& p : probes) row.push_back(p.value(x));
            t.addRow(std::move(row));
        }
    }
    return std::move(t);
}

} // namespace vxr

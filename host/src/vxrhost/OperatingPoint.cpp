// The operating point: the continuation strategies of one DC point.
#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/FloatMode.h"
#include "vxrhost/PointNewton.h"

#include "VXR_Interface.h"

namespace vxr {

// Operating point: the continuation strategies in their order, each from
// the point's start, until one converges.
bool Simulator::solveDc(Eigen::VectorXd& x, EvalContext& ctx) {
    PointNewton nw(*this, ctx);
    const Eigen::VectorXd x0 = x;
    // The failure names the last fault a strategy met, even when that
    // strategy then stopped on its own limit after a converged run; but a
    // singular matrix at the plain Newton start comes first: a floating node
    // leaves every run without a shunt singular there, while the runs that
    // tie the nodes through one fail elsewhere.
    NewtonFault last, startSingular;
    StartFault start = StartFault::ANY;
    for (const DcStrategy& s : dcStrategies()) {
        if (s.after != StartFault::ANY && s.after != start) continue;
        x = x0;
        const SourceScaleGuard full(ctx, 1.0);
        nw.residualSearch = s.residualSearch;
        nw.terminalSpan = s.terminalSpan;
        if (s.run(nw, x)) return true;
        if (fault_.kind != NewtonFault::NONE) last = fault_;
        if (start == StartFault::ANY) {
            start = fault_.strayed ? StartFault::STRAYED : fault_.held ? StartFault::HELD : StartFault::OTHER;
            if (fault_.kind == NewtonFault::SINGULAR) startSingular = fault_;
        }
    }
    fault_ = startSingular.kind == NewtonFault::SINGULAR ? startSingular : last;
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
    if (!solveDc(x, ctx)) fail("no convergence at the operating point");
    acceptAndStrobe(ctx, x, false);
    return x;
}

Table& Simulator::startTable(const std::string& title) {
    table_ = Table{};
    table_.title = title;
    table_.sink = rowSink;
    table_.keepRows = !rowSink;
    return table_;
}

Table Simulator::op(const std::vector<Probe>& probes) {
    checkSomethingToSolve(c_, ".op");
    Table& t = startTable("Operating point");
    t.columns.reserve(t.columns.size() + probes.size());
    for (auto& p : probes) t.columns.push_back(p.label);
    Eigen::VectorXd x = operatingPoint();
    std::vector<double> row;
    for (auto& p : probes) row.push_back(p.value(x));
    t.addRow(std::move(row));
    return std::move(t);
}

} // namespace vxr

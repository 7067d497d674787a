// The Newton runs of one DC point, as the continuation strategies drive them.
#pragma once

#include "vxrhost/Analysis.h"
#include "vxrhost/DcContinuation.h"

namespace vxr {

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
            if (e->floatingSource()) return true;
        return false;
    }
    bool residualSearch = false;
    bool terminalSpan = false;

private:
    Simulator& sim_;
    EvalContext& ctx_;
    bool carried_ = false;
};

} // namespace vxr

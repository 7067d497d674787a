// One Newton run of the simulator in its parts: the factor policy (with the
// switch to the carried-rounding factorisation), the convergence test, the
// step limits, the line search and the give-up rules.
#pragma once

#include "vxrhost/Analysis.h"

#include <cmath>

namespace vxr {

class Simulator::NewtonRun {
public:
    NewtonRun(Simulator& sim, Eigen::VectorXd& x, EvalContext& ctx, const Integration& in, double gshunt);
    ~NewtonRun() { ctx_.carryRounding = carryRoundingBefore_; }
    NewtonRun(const NewtonRun&) = delete;
    NewtonRun& operator=(const NewtonRun&) = delete;

    // Iterates from x (at most maxIter factorisations); true when converged.
    bool run(int maxIter);

private:
    // How a line search ended: the whole step taken, a cut one, no finite
    // trial, or no trial passing where the policy ends the run on that.
    enum class Search { WHOLE, CUT, FAILED, EXHAUSTED };
    // The two ladders of cuts: of the whole step, and of its internal nodes' part.
    enum class Ladder { WHOLE, INTERNAL };
    // What an iteration's step did.
    enum class Step { TAKEN, CONVERGED, FAILED, CRAWLING };
    // How a run searches along a step that fails its test (the values and
    // their reasons are in Newton.cpp).
    struct SearchPolicy {
        // Each cut of the internal nodes' part must lower the level to this
        // share of the last trial's; one that does not shows that the
        // internal nodes are not what holds the step back.
        double internalProgress;
        // Each cut of the whole step divides it by 2^cutExponent.
        int cutExponent;
        // A ladder of cuts whose level has settled goes straight to its deepest cut.
        bool skipsSettledCuts;
        // A search with no trial passing ends the run instead of taking the best.
        bool endsOnExhaustedSearch;
        // Searches of a run that cut the internal nodes' part before the
        // whole step; later ones cut it where no cut of the whole step passes.
        int internalSearches;
        // Tries of a run's whole, unlimited step where the step limits cut it.
        int unlimitedTries;
    };
    static const SearchPolicy kTransientSearch, kDcSearch;

    bool converged() const { return small_ && norm_ <= 1.0 && !ctx_.prohibitConvergence; }
    Step iterate();
    bool takeStepUnloaded();
    void assembleAt(const Eigen::VectorXd& x) { sim_.assemble(ctx_, x, in_, gshunt_, F_, tol_, norm_); }

    // Factor policy: the double factorisation, or the carried-rounding one.
    void carry();
    bool factor();
    bool solveNewtonStep();
    void linearSolve(Eigen::VectorXd& v);

    // Convergence test of the step dx_.
    void testStep(bool& negligible);
    // The natural level function of a residual (see newton's comment).
    double level(const Eigen::VectorXd& r);
    double wholeLevel();
    void dropOutputs(Eigen::VectorXd& v) const;

    // Step limits and the line search.
    bool tryUnlimitedStep();
    void loadTrial(bool full);
    bool tryPoint(double lambda, bool full, double m0, double r0);
    Search lineSearch(double m0, double r0);
    bool searchCuts(double m0, double r0);
    double cutPoint(Ladder ladder, int k);
    bool tryCut(Ladder ladder, int k, double m0, double r0);
    bool levelSettled(double previous) const;
    bool cutInternalPart(double m0, double r0);
    bool cutWholeStep(double m0, double r0);
    bool passesDeepest(Ladder ladder, int failed, int deepest, double m0, double r0);
    void refineCut(Ladder ladder, int passed, int failed, double m0, double r0);
    Step adopt(Search search);

    // Give-up rules, checked after each step taken.
    bool strayed();
    bool stalled();
    bool crawling(bool whole);
    void fail(NewtonFault::Kind kind, int unknown);

    Simulator& sim_;
    Eigen::VectorXd& x_;
    EvalContext& ctx_;
    const Integration& in_;
    const double gshunt_;
    const int n_;
    const bool carryRoundingBefore_;
    // A DC point small enough for the carried-rounding factorisation.
    const bool carriable_;
    bool carried_ = false, carryFailed_ = false;
    // A step limit held an internal node that the whole step threw further
    // than in.strayLimit out of its terminals' range.
    bool held_ = false;
    bool small_ = false;  // the last step was whole, unlimited and within the value tolerances
    bool clamped_ = false; // the step limits cut this iteration's step
    int unsettled_ = 0;   // consecutive steps with the rows within tolerance, the step not
    int damped_ = 0, stalled_ = 0;
    int stuck_ = 0; // consecutive searches that did not move the run (kStuckSearches)
    // The run's searches that cut the internal nodes' part, and its tries of
    // the unlimited step (SearchPolicy).
    int internalSearches_ = 0, unlimitedTries_ = 0;
    const SearchPolicy& policy_;
    double norm_ = 0, normt_ = 0;
    double lowest_ = 0; // the lowest row residual so far, for in.stallLimit
    // The line search: the best trial's level, the last trial's, whether the
    // last trial is the best and was loaded with its Jacobian.
    double best_ = HUGE_VAL, trialLevel_ = HUGE_VAL;
    bool lastIsBest_ = false, trialFull_ = true;
    MatrixSolver<double>& solver_;
    // Outputs whose level a run with its nodes tied through gshunt ignores.
    const std::vector<char>* outputs_ = nullptr;
    Eigen::VectorXd F_, Ft_, tol_, tolt_, xt_, dx_, dxWhole_, dxInternal_, bestX_, w_, correction_, moved_;
};

} // namespace vxr

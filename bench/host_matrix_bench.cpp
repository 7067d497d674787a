// The circuit matrix's cost as the circuit grows, per solver: N TORVEX_EN
// dies in parallel, each drain behind 10 ohm on one swept supply.
//  - newton/<solver>/N: each gate through a LAMBRET pad; a 21-point DC sweep,
//    with the time per Newton iteration and instance as a counter.
//  - sweep21/<solver>/40: 40 dies (VDEP=0, no pads); the time of the 21-point
//    sweep itself.
//  - pads/<solver>/N: N LAMBRET pads sharing one node, each into 1 kohm; the
//    operating point, with the time per Newton iteration and pad as a
//    counter (constant where the cost is linear in the pads).
//  - gate_pad/<solver>/D/P: the switching module of D dies
//    (bench/switching/power_module_overlap_D.cir) over its first 0.3 us,
//    with die 1's gate pad (P = 1) or without it (P = 0: the gate left to
//    the die's own capacitances); the time per Newton iteration, the
//    operating point's included, as a counter. Dense LU runs the 8 dies only.
//  - held_cluster/<solver>/N: a grid of N nodes (rows of 20) tied by 1 kohm,
//    held to ground and to a swept source only by leaks of 1e-16 of each
//    node's diagonal, below its rounding: each point of the 101-point DC
//    sweep is factored with its rounding carried (CarriedLu). The time per
//    point and the load passes per point as counters.
//  - carried_lu/<cols>/N: CarriedLu alone on such a cluster's matrix (rows of
//    cols nodes, 1 a chain) and the source's branch: a factorisation and a
//    solve.
#include "vxrhost/CarriedLu.h"
#include "vxrhost/Netlist.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxr::SolverKind;

// The netlist of n dies in parallel.
std::string parallelDies(int n, bool pads, SolverKind solver) {
    std::string s = "* " + std::to_string(n) + " TORVEX_EN in parallel\n.lib TORVEX_EN.so\n";
    if (pads) s += ".lib LAMBRET.so\n";
    s += std::string(".options solver=") + vxr::solverName(solver) + "\nVD d 0 DC 0\nVG g 0 DC 5\n";
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i), gate = pads ? "g" + k : "g";
        s += "R" + k + " d d" + k + " 10\n";
        if (pads) s += "NP" + k + " g " + gate + " 0 LAMBRET\n";
        s += "N" + k + " d" + k + " " + gate + " 0 t" + k + " 0 v" + k + " i" + k + " TORVEX_EN VDEP=0\n";
        s += "VI" + k + " i" + k + " 0 DC 0\n";
    }
    return s + ".dc VD 0 20 1\n.print dc i(VD)\n";
}

// Runs the sweep; returns the Newton iterations it took.
double sweep(vxr::Netlist& nl, benchmark::State& state) {
    try {
        nl.run();
    } catch (const vxr::SimError& e) {
        state.SkipWithError(e.what());
        return 0.0;
    }
    return static_cast<double>(nl.statistics().at(0).newtonIterations);
}

// The netlist of n pads on one node.
std::string padsOnOneNode(int n, SolverKind solver) {
    std::string s = "* " + std::to_string(n) + " LAMBRET pads on one node\n.lib LAMBRET.so\n";
    s += std::string(".options solver=") + vxr::solverName(solver) + "\nVIN src 0 DC 1\nRSRC src ext 50\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        s += "NP" + k + " ext int" + k + " 0 LAMBRET\nRL" + k + " int" + k + " 0 1k\n";
    }
    return s + ".op\n.print op V(int0)\n";
}

std::unique_ptr<vxr::Netlist> parse(const std::string& text) {
    setenv("VXR_LIBRARY_PATH", VXR_LIBRARY_DIRS, 1);
    auto nl = vxr::Netlist::parse(text);
    nl->circuit().host().echoMessages = false;
    return nl;
}

std::unique_ptr<vxr::Netlist> load(int n, bool pads, SolverKind solver) {
    setenv("VXR_LIBRARY_PATH", VXR_LIBRARY_DIRS, 1);
    auto nl = vxr::Netlist::parse(parallelDies(n, pads, solver));
    nl->circuit().host().echoMessages = false;
    return nl;
}

void newtonPerInstance(benchmark::State& state, SolverKind solver) {
    const int n = static_cast<int>(state.range(0));
    auto nl = load(n, true, solver);
    vxr::Simulator setup(nl->circuit()); // the instances' topology and stamps, outside the timing
    double iterations = 0.0;
    for (auto _ : state) iterations += sweep(*nl, state);
    state.counters["unknowns"] = nl->circuit().size();
    state.counters["iterations"] = iterations / static_cast<double>(state.iterations());
    // Wall time per (Newton iteration x instance).
    state.counters["per_instance"] =
        benchmark::Counter(iterations * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void sweep21(benchmark::State& state, SolverKind solver) {
    auto nl = load(static_cast<int>(state.range(0)), false, solver);
    double iterations = 0.0;
    for (auto _ : state) iterations += sweep(*nl, state);
    state.counters["iterations"] = iterations / static_cast<double>(state.iterations());
}

void padsPerPad(benchmark::State& state, SolverKind solver) {
    const int n = static_cast<int>(state.range(0));
    auto nl = parse(padsOnOneNode(n, solver));
    vxr::Simulator setup(nl->circuit());
    double iterations = 0.0;
    for (auto _ : state) iterations += sweep(*nl, state);
    state.counters["unknowns"] = nl->circuit().size();
    state.counters["iterations"] = iterations / static_cast<double>(state.iterations());
    state.counters["per_pad"] = benchmark::Counter(iterations * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The module's netlist with the solver chosen and a short transient; without
// the pad, the line of die 1's gate pad left out.
std::string gatePadModule(int dies, bool pad, SolverKind solver) {
    std::istringstream in(
        vxr::readNetlistFile(std::string(VXR_SWITCHING_DIR) + "/power_module_overlap_" + std::to_string(dies) + ".cir"));
    std::string s, line;
    while (std::getline(in, line)) {
        if (!pad && line.rfind("NG1 ", 0) == 0) continue;
        if (line.rfind(".tran", 0) == 0) line = ".tran 2n 0.3u";
        if (line.rfind(".options", 0) == 0) line += std::string(" solver=") + vxr::solverName(solver);
        s += line + "\n";
    }
    return s;
}

void gatePad(benchmark::State& state, SolverKind solver) {
    auto nl = parse(gatePadModule(static_cast<int>(state.range(0)), state.range(1) != 0, solver));
    double iterations = 0.0;
    for (auto _ : state) iterations += sweep(*nl, state);
    state.counters["unknowns"] = nl->circuit().size();
    state.counters["iterations"] = iterations / static_cast<double>(state.iterations());
    state.counters["per_iteration"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The netlist of a held cluster of n nodes.
std::string heldCluster(int n, SolverKind solver) {
    constexpr int kCols = 20;
    constexpr double kLink = 1e3, kLeak = 1e-16;
    std::ostringstream s;
    s.precision(17);
    s << "* cluster of " << n << " nodes held by leaks\n.options solver=" << vxr::solverName(solver)
      << "\nV1 in 0 DC 1\nRS in n0 " << kLink / kLeak << "\n";
    std::vector<int> links(n, 0);
    for (int i = 0; i < n; ++i)
        for (int j : {i % kCols + 1 < kCols ? i + 1 : n, i + kCols})
            if (j < n) {
                s << "R" << i << "_" << j << " n" << i << " n" << j << " " << kLink << "\n";
                ++links[i];
                ++links[j];
            }
    for (int i = 0; i < n; ++i) s << "RL" << i << " n" << i << " 0 " << kLink / (kLeak * links[i]) << "\n";
    s << ".dc V1 0 1 0.01\n.print dc V(n0)\n";
    return s.str();
}

void heldClusterSweep(benchmark::State& state, SolverKind solver) {
    auto nl = parse(heldCluster(static_cast<int>(state.range(0)), solver));
    double points = 0.0, loads = 0.0;
    for (auto _ : state) {
        sweep(*nl, state);
        points += static_cast<double>(nl->statistics().at(0).points);
        loads += static_cast<double>(nl->statistics().at(0).loadPasses);
    }
    state.counters["loads_per_point"] = loads / points;
    state.counters["per_point"] = benchmark::Counter(points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void carriedLu(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    constexpr double kLink = 1e-3, kLeak = 1e-16;
    vxr::MatrixPattern p;
    std::vector<double> hi;
    auto add = [&](int r, int c, double v) {
        const int s = p.slot(r, c);
        hi.resize(p.size(), 0.0);
        hi[s] += v;
    };
    auto link = [&](int a, int b, double g) {
        add(a, a, g);
        add(b, b, g);
        add(a, b, -g);
        add(b, a, -g);
    };
    // Unknowns: the cluster's nodes, the source's node, its branch.
    const int in = n, branch = n + 1;
    for (int i = 0; i < n; ++i) {
        if (cols > 1 && i % cols + 1 < cols && i + 1 < n) link(i, i + 1, kLink);
        if (i + cols < n) link(i, i + cols, kLink);
        add(i, i, kLeak * kLink * 4);
    }
    link(in, 0, kLeak * kLink);
    add(in, branch, 1.0);
    add(branch, in, 1.0);
    vxr::CarriedLu lu;
    Eigen::VectorXd b = Eigen::VectorXd::Zero(n + 2);
    for (auto _ : state) {
        if (lu.factor(p, n + 2, hi, {}) >= 0) state.SkipWithError("singular");
        b.setZero();
        b[branch] = 1.0;
        lu.solve(b);
        benchmark::DoNotOptimize(b.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    for (SolverKind k : {SolverKind::KLU, SolverKind::SPARSELU, SolverKind::DENSE}) {
        if (!vxr::solverAvailable(k)) continue;
        const std::string name = vxr::solverName(k);
        auto* b = benchmark::RegisterBenchmark(("newton/" + name).c_str(), newtonPerInstance, k);
        b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Arg(1)->Arg(10)->Arg(100);
        // Dense LU grows as the cube of the unknowns: 300 dies take minutes per factorisation.
        if (k != SolverKind::DENSE) b->Arg(300);
        benchmark::RegisterBenchmark(("sweep21/" + name).c_str(), sweep21, k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Arg(40);
        auto* p = benchmark::RegisterBenchmark(("pads/" + name).c_str(), padsPerPad, k);
        p->Unit(benchmark::kMillisecond)->UseRealTime();
        // Dense LU holds n^2 entries and takes at most kDenseLimit unknowns: 500
        // pads are 4003.
        if (k == SolverKind::DENSE) p->Arg(100)->Arg(500);
        else p->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10000);
        auto* g = benchmark::RegisterBenchmark(("gate_pad/" + name).c_str(), gatePad, k);
        g->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->ArgNames({"dies", "pad"});
        // Dense LU factors the 32 dies' 1727 unknowns in n^3 time at every iteration.
        for (int dies : k == SolverKind::DENSE ? std::vector<int>{8} : std::vector<int>{8, 32})
            for (int pad : {1, 0}) g->Args({dies, pad});
        benchmark::RegisterBenchmark(("held_cluster/" + name).c_str(), heldClusterSweep, k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Arg(100)
            ->Arg(380);
    }
    benchmark::RegisterBenchmark("carried_lu", carriedLu)
        ->Unit(benchmark::kMicrosecond)
        ->ArgNames({"n", "cols"})
        ->Args({100, 20})
        ->Args({380, 20})
        ->Args({380, 1});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

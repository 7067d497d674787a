// A PWL source's cost per transient step as its corners grow from 1e3 to
// 1e6. A transient steps onto every corner, a few steps per segment: each
// step asks the value and the corners ahead, and every hundredth step goes
// back (a rejected step). The time per step stays flat when a step finds its
// corner in constant time on average.
//
// The same through a whole transient: a PWL source of N corners into a
// resistor with the print step the whole run, so that every step looks for
// the next corner among all that remain before the print point; and the
// reading of that netlist.
//
// A PULSE of 1 ns periods into an RC at a print step of 1000 periods, and the
// same waveform as the PWL corners of each period: the two take the same
// steps to the same rows, and a step costs the same in both when the pulse
// finds its value and next corner from the period that holds the time.
//
// A 1.42 host transition of an input that changes at every accepted point,
// its delay 1e2 to 1e5 steps long: each accepted point queues a change and
// starts the oldest. The time per point stays flat when the oldest pending
// change leaves in constant time.
#include "vxrhost/BuiltinElements.h"
#include "vxrhost/HostWaveforms142.h"
#include "vxrhost/Netlist.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Steps per PWL segment.
constexpr long kStepsPerSegment = 4;
// One step in this many is rejected and taken again from the time before.
constexpr long kRejectEvery = 100;

void BM_PwlStep(benchmark::State& state) {
    const long corners = state.range(0);
    vxr::Waveform w;
    w.kind = vxr::Waveform::PWL;
    for (long i = 0; i < corners; ++i) w.pwl.push_back({static_cast<double>(i), static_cast<double>(i % 7)});
    const long steps = kStepsPerSegment * (corners - 1);
    const double h = 1.0 / kStepsPerSegment;
    std::vector<double> next;
    for (auto _ : state) {
        double sum = 0;
        for (long k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) * h;
            if (k % kRejectEvery == kRejectEvery - 1) sum += w.value(t + 2 * h, vxr::AnalysisKind::TRAN);
            sum += w.value(t, vxr::AnalysisKind::TRAN);
            next.clear();
            w.breakpoints(t, t + 4 * h, next);
            sum += static_cast<double>(next.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PwlStep)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A square wave of corners 1 ns apart, the print step its whole length.
std::string pwlNetlist(long corners) {
    std::string s = "pwl source\nV1 a 0 PWL(";
    for (long i = 0; i < corners; ++i) s += std::to_string(i) + "n " + std::to_string(i % 2) + " ";
    const std::string span = std::to_string(corners - 1) + "n";
    return s + ")\nR1 a 0 1k\n.tran " + span + " " + span + "\n.print tran V(a)\n";
}

void BM_PwlTransient(benchmark::State& state) {
    auto nl = vxr::Netlist::parse(pwlNetlist(state.range(0)));
    long steps = 0;
    for (auto _ : state) {
        auto tables = nl->run();
        benchmark::DoNotOptimize(tables.data());
        steps = nl->statistics().front().acceptedSteps;
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Reading the netlist: the time per corner stays flat when reading is linear.
void BM_PwlRead(benchmark::State& state) {
    const std::string text = pwlNetlist(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vxr::Netlist::parse(text));
    state.counters["per_corner"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PwlRead)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PwlTransient)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pulse and its periods.
constexpr double kPulsePeriod = 1e-9, kPulseRise = 0.1e-9, kPulseWidth = 0.4e-9, kPulseFall = 0.1e-9;
constexpr long kPulsePeriods = 20000;

// The pulse into 100 ohm and 1 pF over kPulsePeriods periods at a print step
// of 1000 periods, as PULSE or as the corners of periods 0 to kPulsePeriods
// (the last one starts at the stop time), at the times the pulse computes.
std::string pulseNetlist(bool asPwl) {
    std::string source = "V1 a 0 PULSE(0 1 0 0.1n 0.1n 0.4n 1n)\n";
    if (asPwl) {
        source = "V1 a 0 PWL(";
        const double offsets[4] = {0.0, kPulseRise, kPulseRise + kPulseWidth, kPulseRise + kPulseWidth + kPulseFall};
        const int values[4] = {0, 1, 1, 0};
        char corner[64];
        for (long k = 0; k <= kPulsePeriods; ++k)
            for (int i = 0; i < 4; ++i) {
                std::snprintf(corner, sizeof corner, "%.17g %d ", static_cast<double>(k) * kPulsePeriod + offsets[i], values[i]);
                source += corner;
            }
        source += ")\n";
    }
    return "pulse\n" + source + "R1 a b 100\nC1 b 0 1p\n.tran 1u 20u\n.print tran V(b)\n";
}

// Each form's rows, kept from its run: the second form run compares.
std::vector<std::vector<double>> pulseRows[2];

void BM_PulseTransient(benchmark::State& state) {
    const bool asPwl = state.range(0) != 0;
    auto nl = vxr::Netlist::parse(pulseNetlist(asPwl));
    long steps = 0;
    for (auto _ : state) {
        auto tables = nl->run();
        benchmark::DoNotOptimize(tables.data());
        steps = nl->statistics().front().acceptedSteps;
        pulseRows[asPwl] = std::move(tables.front().rows);
    }
    const auto& other = pulseRows[!asPwl];
    if (!other.empty() && other != pulseRows[asPwl]) state.SkipWithError("the PULSE and PWL forms' rows differ");
    state.SetLabel(asPwl ? "PWL corners" : "PULSE");
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PulseTransient)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Accepted points per run: four delays.
constexpr long kDelaysPerRun = 4;

void BM_DelayedTransitionAccept(benchmark::State& state) {
    const long pending = state.range(0);
    const long points = kDelaysPerRun * pending;
    const double h = 1e-6, delay = static_cast<double>(pending) * h;
    for (auto _ : state) {
        void* tr = vxr::makeTransitionObject();
        double corner = 0.0, sum = 0.0;
        vxr::WaveformPass pass{0.0, true, 1e-15, &corner};
        for (long k = 0; k <= points; ++k) {
            pass.time = static_cast<double>(k) * h;
            corner = 0.0;
            sum += vxr::loadTransition(tr, pass, static_cast<double>(k % 1000), delay, 1e-8, 1e-8);
            vxr::acceptWaveform(tr, pass);
        }
        vxr::freeWaveformObject(tr);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DelayedTransitionAccept)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

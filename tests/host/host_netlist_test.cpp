// Netlist parsing: numbers, waveforms and the error messages of bad netlists.
#include "host_test_util.h"

#include "vxrhost/BoundedFile.h"
#include "vxrhost/NameIndex.h"
#include "vxrhost/instance/ModelInstance.h"
#include "vxrhost/NetlistParts.h"
#include "vxrhost/StopRequest.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vxr;

namespace {

TEST(HostNetlist, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1", true, 1},        {"1k", true, 1e3},      {"2.5meg", true, 2.5e6}, {"2.5MEG", true, 2.5e6},
                 {"10uF", true, 10e-6}, {"3n", true, 3e-9},     {"4p", true, 4e-12},     {"5f", true, 5e-15},
                 {"1g", true, 1e9},     {"1t", true, 1e12},     {"1e-3", true, 1e-3},    {"-2m", true, -2e-3},
                 {"1ohm", true, 1},     {"1k2", false, 0},      {"abc", false, 0},       {"", false, 0},
                 {"inf", false, 0},     {"nan", false, 0},      {"0x10", false, 0},      {"1e999", false, 0},
                 {"1mil", true, 25.4e-6}, {"2MIL", true, 50.8e-6}, {"1mils", true, 25.4e-6}, {"1m", true, 1e-3}};
    for (auto& c : cases) {
        double v = 0;
        EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // The infinities a model parameter takes; nothing else reads as one.
    const double inf = std::numeric_limits<double>::infinity();
    const Case infinities[] = {{"inf", true, inf},       {"INF", true, inf},      {"+inf", true, inf},
                               {"-Inf", true, -inf},     {"infinity", false, 0},  {"inf1", false, 0},
                               {"1e999", false, 0},      {"-", false, 0},         {"--inf", false, 0},
                               {"nan", false, 0},        {"", false, 0},          {"1", false, 0}};
    for (auto& c : infinities) {
        double v = 0;
        EXPECT_EQ(parseInfinity(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// A number with a scale suffix reads as the same decimal in e-notation, bit
// for bit: the mantissa's digits and the suffix's exponent are one decimal,
// rounded once (15u is 1.5e-05, not 15 * 1e-6).
TEST(HostNetlist, ScaleSuffixesReadAsTheirDecimal) {
    const std::pair<const char*, const char*> suffixes[] = {{"f", "e-15"}, {"p", "e-12"}, {"n", "e-9"}, {"u", "e-6"},
                                                            {"m", "e-3"},  {"k", "e3"},   {"meg", "e6"}, {"g", "e9"},
                                                            {"t", "e12"}};
    const char* mantissas[] = {"15", "1.5", "0.3", "-0.7", "+2.2", "33", "4.7", "6.8", "0.1", "123456789.123456789", "1.", ".3"};
    for (const char* m : mantissas)
        for (const auto& [suffix, exponent] : suffixes) {
            const std::string text = std::string(m) + suffix, decimal = std::string(m) + exponent;
            double v = 0;
            ASSERT_TRUE(parseNumber(text, v)) << text;
            EXPECT_EQ(v, std::strtod(decimal.c_str(), nullptr)) << text << " against " << decimal;
        }
    // A mantissa with its own exponent, units after the suffix, and a mil
    // (25.4 um) against the decimal it names.
    const std::pair<const char*, const char*> cases[] = {
        {"15e-3u", "15e-9"},  {"1.5E2k", "1.5e5"},   {"3e+1meg", "3e7"},     {"15uF", "15e-6"}, {"2.2kohm", "2.2e3"},
        {"1mil", "25.4e-6"},  {"3mil", "76.2e-6"},   {"0.7mil", "17.78e-6"}, {"15MIL", "381e-6"},
        {"1e-300f", "1e-315"}, {"-0u", "-0"},
    };
    for (const auto& [text, decimal] : cases) {
        double v = 0;
        ASSERT_TRUE(parseNumber(text, v)) << text;
        const double want = std::strtod(decimal, nullptr);
        EXPECT_EQ(v, want) << text << " against " << decimal;
        EXPECT_EQ(std::signbit(v), std::signbit(want)) << text;
    }
    double v = 0;
    EXPECT_FALSE(parseNumber("1e300t", v)); // past the largest double
    // Digits many more than a double's exponents span: the exponent counts
    // in full against them, however far it reaches.
    const std::string zeros(100010, '0'), many = "1" + zeros, tiny = "0." + zeros + "1";
    const std::pair<std::string, std::string> longCases[] = {
        {many + "e-100005u", many + "e-100011"},  {many + "e-100005", many + "e-100005"},
        {tiny + "e100008k", tiny + "e100011"},    {many + "e-200030meg", many + "e-200024"},
        {"1e-99999999999999999999u", "0"},       {many + "e-99999999999999999999f", "0"},
    };
    for (const auto& [text, decimal] : longCases) {
        ASSERT_TRUE(parseNumber(text, v)) << text.substr(0, 20) << "... (" << text.size() << " characters)";
        EXPECT_EQ(v, std::strtod(decimal.c_str(), nullptr)) << decimal.substr(decimal.size() - 12);
    }
    EXPECT_FALSE(parseNumber("1e99999999999999999999k", v));
    EXPECT_FALSE(parseNumber(tiny + "e99999999999999999999k", v));
}

// A stop requested while the netlist is read ends the reading with the
// signal and the line it had reached (none before the text is read).
TEST(HostNetlist, StopWhileReadingSaysWhere) {
    stopSignal = SIGTERM;
    try {
        quietNetlist("V1 a 0 1\nR1 a 0 1k\n.op\n");
        ADD_FAILURE() << "read to its end";
    } catch (const NetlistError& e) {
        EXPECT_EQ(std::string(e.what()), "stopped by SIGTERM while reading the netlist at line 1");
    }
    struct Case {
        int signal, line;
        const char* message;
    } cases[] = {{SIGHUP, 7, "stopped by SIGHUP while reading the netlist at line 7"},
                 {SIGINT, 0, "stopped by SIGINT while reading the netlist"},
                 {SIGXCPU, 123456, "stopped by SIGXCPU while reading the netlist at line 123456"}};
    for (const Case& c : cases) {
        stopSignal = c.signal;
        try {
            netlist::stopIfRequestedAt(c.line);
            ADD_FAILURE() << "no stop: " << c.message;
        } catch (const NetlistError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    stopSignal = 0;
    EXPECT_NO_THROW(netlist::stopIfRequestedAt(3));
}

// A read of a FIFO waits for its writer and for the writer's end; a stop,
// requested before the wait or by a signal during it, ends the wait however
// long the writer stays open and silent.
TEST(HostNetlist, StopEndsTheWaitForAFifo) {
    const std::string fifo = (std::filesystem::temp_directory_path() / ("vxr_wait_" + std::to_string(getpid()))).string();
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Requests the stop, as the front end's handler does.
    struct sigaction sa {}, was {};
    sa.sa_handler = [](int sig) { stopSignal = sig; };
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &was), 0);
    sigaddset(&caughtStopSignals(), SIGUSR1);
    const pthread_t reader = pthread_self();
    enum How { WRITES_AND_LEAVES, STOP_BEFORE, SIGNAL_WHILE_WAITING };
    struct Case {
        How how;
        BoundedFile::Fault fault;
        const char* bytes;
    } cases[] = {{WRITES_AND_LEAVES, BoundedFile::Fault::NONE, "V1 a 0 1\n"},
                 {STOP_BEFORE, BoundedFile::Fault::STOPPED, ""},
                 {SIGNAL_WHILE_WAITING, BoundedFile::Fault::STOPPED, ""}};
    for (const Case& c : cases) {
        stopSignal = c.how == STOP_BEFORE ? SIGTERM : 0;
        std::atomic<bool> readEnded{false};
        // A writer held open: it neither writes nor leaves.
        const int held = c.how == STOP_BEFORE ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        std::thread writer;
        if (c.how != STOP_BEFORE)
            writer = std::thread([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); // returns once the read opened the FIFO
                if (c.how == WRITES_AND_LEAVES) {
                    EXPECT_EQ(::write(fd, c.bytes, std::strlen(c.bytes)), static_cast<ssize_t>(std::strlen(c.bytes)));
                } else {
                    pthread_kill(reader, SIGUSR1);
                    while (!readEnded) std::this_thread::yield();
                }
                ::close(fd);
            });
        const BoundedFile f = readBoundedFile(fifo, FileKinds::STREAMS, 1 << 20);
        readEnded = true;
        if (writer.joinable()) writer.join();
        if (held >= 0) ::close(held);
        EXPECT_EQ(f.fault, c.fault) << static_cast<int>(c.how) << ": " << f.why;
        EXPECT_EQ(f.bytes, c.bytes) << static_cast<int>(c.how);
    }
    stopSignal = 0;
    sigdelset(&caughtStopSignals(), SIGUSR1);
    sigaction(SIGUSR1, &was, nullptr);
    ::unlink(fifo.c_str());
}

// Names in any case find their number, through the table's growth; an equal
// name is not filed twice.
TEST(HostNetlist, NameIndexIgnoresCase) {
    std::vector<std::string> names;
    NameIndex index;
    auto nameOf = [&](int k) -> const std::string& { return names[static_cast<size_t>(k)]; };
    for (int k = 0; k < 5000; ++k) {
        names.push_back((k % 2 ? "Node_" : "n") + std::to_string(k));
        ASSERT_EQ(index.insert(names.back(), k, nameOf), std::make_pair(k, true)) << names.back();
    }
    struct Case {
        const char* name;
        int number;
    } cases[] = {{"n0", 0}, {"N0", 0}, {"NODE_1", 1}, {"node_4999", 4999}, {"n4998", 4998},
                 {"n1", -1}, {"node_0", -1}, {"", -1}, {"n00", -1}, {"n5000", -1}};
    for (auto& c : cases) {
        EXPECT_EQ(index.find(c.name, nameOf), c.number) << c.name;
        if (c.number >= 0) {
            EXPECT_EQ(index.insert(c.name, 9999, nameOf), std::make_pair(c.number, false)) << c.name;
        }
    }
    EXPECT_EQ(index.size(), 5000u);
}

TEST(HostNetlist, BadNetlistsNameTheLine) {
    struct Case {
        std::string netlist;
        std::string message;
    } cases[] = {
        {"V1 a 0 1\nQ1 a 0 0 npn\n.op\n", "line 3: unknown element type 'Q1'"},
        {"V1 a 0 1\nR1 a\n.op\n", "line 3: R1: expected two nodes and a value"},
        {"V1 a 0 1\nR1 a 0 1x2\n.op\n", "line 3: bad number '1x2' for R1"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1m\n", "line 4: .tran needs"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.print V(b)\n", "line 5: unknown node 'b'"},
        {"V1 a 0 1\nR1 a 0 1k\n.dc R1 0 1 0.1\n", "line 4: .dc: 'R1' is not an independent source"},
        // The outer loop of a nested sweep is checked like the inner one.
        {"V1 a 0 1\nR1 a 0 1k\n.dc V1 0 1 0.1 R1 0 1 0.5\n", "line 4: .dc: 'R1' is not an independent source"},
        {"V1 a 0 1\nV2 b 0 1\nR1 a b 1k\n.dc V1 0 1 0.1 V2 0 1 0\n", "line 5: .dc: the step of V2 does not lead"},
        {"V1 a 0 1\nV2 b 0 1\nR1 a b 1k\n.dc V1 0 1 0.1 V2 1 0 0.5\n", "line 5: .dc: the step of V2 does not lead"},
        {"V1 a 0 1\nV2 b 0 1\nR1 a b 1k\n.dc V1 0 1 0.1 v1 0 1 0.5\n", "line 5: .dc: both loops sweep 'V1'"},
        {"V1 a 0 1\nV2 b 0 1\nR1 a b 1k\n.dc V1 0 1 0.1 V2 0 1\n", "line 5: .dc needs"},
        {"V1 a 0 1\nV2 b 0 1\nR1 a b 1k\n.dc V1 0 1 1e-4 V2 0 1 1e-4\n", "line 5: .dc: too many points"},
        {"V1 a 0 1\nR1 a 0 1k\n.foo\n", "line 4: unknown directive '.foo'"},
        {"V1 a 0 1\nR1 a 0 1k\n.dc V9 0 1 0.1\n", "line 4: .dc: no source 'V9' in the circuit"},
        {"V1 a 0 1\nR1 a 0 1k\n.ac DECADE 10 1 10\n", "line 4: .ac: unknown sweep type 'decade'"},
        {"V1 a 0 1\nR1 a 0 1k\n.ac dec 2.5 1 10\n", "line 4: .ac: bad number of points (2.5; a whole number from 1 to 1e6)"},
        {"V1 a 0 1\nR1 a 0 1k\n.ac lin 10 10 1\n", "line 4: .ac: bad frequency range (fstart 10, fstop 1; 0 < fstart <= fstop)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1u 1m 2m\n",
         "line 4: .tran: bad time parameters (tstep 1e-06, tstop 0.001, tstart 0.002, tmax 0: tstart must be below tstop)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 0 1m\n", "line 4: .tran: bad time parameters (tstep 0, tstop 0.001, tstart 0, tmax 0: tstep must be positive)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1u 1m 0 -1u\n", ": tmax must not be negative)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1e-8 1\n", "line 4: .tran: too many output points (tstop / tstep = 1e+08; at most 1e+07)"},
        // Directives in any case; .END ends the netlist before the line that would fail.
        {"V1 a 0 1\nR1 a 0 1k\n.Tran 1u 1m 2m\n.END\nQ1 a b\n", "line 4: .tran: bad time parameters"},
        {"V1 a 0 1\nR1 a 0 1k\nN1 a 0 nomodel\n.op\n", "line 4: N1: unknown model 'nomodel'"},
        {".lib /nonexistent.so\n", "line 2: cannot load library"},
        {"V1 a 0 1\nR1 a 0 1k\nR1 a 0 2k\n.op\n", "line 4: duplicate element name 'R1'"},
        {".options reltol=-1\n", "line 2: option 'reltol' out of range: -1 (2.220446049250313e-16 <= reltol < 1)"},
        {".lib " + fixture("rc", 187) + "\nV1 in 0 1\nN1 in out 0 fixrc R=1k RR=3\n.op\n",
         "line 4: N1: model 'fixrc' has no parameter 'RR' (did you mean 'R'?)"},
        {".lib " + fixture("rc", 187) + "\nV1 in 0 1\nN1 in out 0 fixrc RTH =\n.op\n", "line 4: N1: bad parameter assignment 'RTH='"},
        {".lib " + fixture("rc", 187) + "\n.lib " + fixture("rc", 160) + "\n.op\n", "line 3: a second library of module 'fixrc'"},
        {".lib nowhere.so\n.op\n", "searched: ./nowhere.so"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1e-7 1 0 1e-7\n", "line 4: .tran: too much output"},
        {".temp -274\n.op\n", "line 2: .temp: -274 degrees Celsius is not above absolute zero"},
        {".options temp=-300\n.op\n", "line 2: option 'temp': -300 degrees Celsius is not above absolute zero"},
        {"V1 a 0 1\nR1 a 0 " + std::string(1000000, '9') + "x\n.op\n", "(1000001 characters)' for R1"},
        {".lib " + fixture("rl", 160) + "\nV1 in 0 1\nN1 in 0 fixrl L=x\n.op\n", "line 4: bad number 'x' for parameter 'L' of N1"},
        {".lib " + fixture("rl", 142) + "\nV1 in 0 1\nN1 in 0 fixrl R=0\n.op\n", "parameter 'R' out of range"},
        // Fewer nodes than terminals reach the module, which refuses them in
        // revisions 1.60 and 1.42; more nodes never reach it.
        {".lib " + fixture("rc", 160) + "\nV1 in 0 1\nN1 in out fixrc\n.op\n",
         "line 4: instance 'N1' requested the simulation to stop: Expected 3 ports; received 2 ports instead."},
        {".lib " + fixture("diode", 142) + "\nV1 in 0 1\nN1 in fixdiode\n.op\n",
         "line 4: instance 'N1' requested the simulation to stop: Expected 2 ports; received 1 ports instead."},
        // SPICE forms this reader does not take are refused by name.
        {".simparam anything=1\n.op\n", "line 2: unknown simulation parameter 'anything' (known: "},
        {"V1 a 0 EXP(0 1 1n 1n)\nR1 a 0 1k\n.op\n", "line 2: V1: the EXP waveform is not supported"},
        {"V1 a 0 SIN(0)\nR1 a 0 1k\n.op\n", "line 2: V1: SIN needs at least 2 values"},
        // Values the analyses cannot compute with are refused before the first analysis.
        {".temp -273.15\n.op\n", "line 2: .temp: -273.15 degrees Celsius is not above absolute zero"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.dc V1 0 4.9e-324 4.9e-324\n",
         "line 5: .dc: the step of V1 4.94066e-324 is below the smallest normal number (2.22507e-308)"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.tran 4.9e-324 1e-320\n", "line 5: .tran: tstep 4.94066e-324 is below the smallest normal"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.tran 1u 1m 0 1e-310\n", "line 5: .tran: tmax 1e-310 is below the smallest normal"},
        // Options as the analyses' arguments: none is subnormal.
        {".options trtol=1e-320\n.op\n", "line 2: option 'trtol' = 1e-320 is below the smallest normal number (2.22507e-308)"},
        {".options temp=1e-320\n.op\n", "line 2: option 'temp': 1e-320 is below the smallest normal number (2.22507e-308)"},
        {".temp -4.9e-324\n.op\n", "line 2: .temp: -4.9e-324 is below the smallest normal number (2.22507e-308)"},
        {".options vntol=2e-308\n.op\n", "line 2: option 'vntol' = 2e-308 is below the smallest normal number"},
        {".options abstol=5e-324\n.op\n", "line 2: option 'abstol' = 5e-324 is below the smallest normal number"},
        {".options chgtol=1e-310\n.op\n", "line 2: option 'chgtol' = 1e-310 is below the smallest normal number"},
        {".options gmin=1e-315\n.op\n", "line 2: option 'gmin' = 1e-315 is below the smallest normal number"},
        {".options idt_scale=-1e-320\n.op\n", "line 2: option 'idt_scale' = -1e-320 is below the smallest normal number"},
        // A print step whose first step (a hundredth of it) is below the
        // minimum step fails at t = 0: refused up front.
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1e-25 1e-9 0.9999999999e-9\n",
         "line 4: .tran: tstep 1e-25 is too short: the first step, 1/100 of tstep (1e-27 s), is below the minimum step, "
         "1e-15 of tstop (1e-24 s)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 9.99e-23 1e-9 0.99999999e-9\n", "line 4: .tran: tstep 9.99e-23 is too short"},
        // A refused ratio prints apart from its bound.
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1e-9 1.00000000006e-2\n",
         "line 4: .tran: too many output points (tstop / tstep = 10000000.000599999; at most 1e+07)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1e-9 1.00000000006e-2 0 1e-9\n",
         "line 4: .tran: too many output points (tstop / tstep = 10000000.000599999; at most 1e+07)"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1e-2 1.00000000006e-2 0 1e-9\n",
         "line 4: .tran: too many time steps (tstop / tmax = 10000000.000599999; at most 1e+07)"},
        // The steps before tstart are no longer than the print step.
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1p 1 0.99999999\n",
         "line 4: .tran: too many time steps (tstop / tstep, the steps before tstart counted = 1e+12; at most 1e+07)"},
        // Settings are read whole: every bad one is named, each line once.
        {".options abstol=0\n.temp 1e-320\n.options chgtol=-1 method=x\n.op\n",
         "line 2: option 'abstol' out of range: 0 (0 < abstol < 1); line 3: .temp: 1e-320 is below the smallest normal "
         "number (2.22507e-308); line 4: option 'chgtol' out of range: -1 (0 < chgtol < 1); unknown integration method "
         "'x' (trap, trapezoidal, be, euler, gear)"},
        // The tolerances together: named at the line that set the later one.
        {".options trtol=1e-300\n.options abstol=1e-10\n.op\n",
         "line 3: options trtol = 1e-300 and abstol = 1e-10 leave the least truncation-error tolerance, trtol x abstol = "
         "1e-310, below the smallest normal number (2.22507e-308)"},
        {".options abstol=1e-300\n.options trtol=1e-9\n.op\n", "line 3: options trtol = 1e-09 and abstol = 1e-300"},
        // A print item whose quote has no pair would read as another name.
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.print op V(\"a)\n", "line 5: cannot print 'V(\"a)': a quote without its pair"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.print op V(a) I(\"V1)\n", "line 5: cannot print 'I(\"V1)': a quote without its pair"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.print op V(\"a\",\"0)\n", "line 5: cannot print 'V(\"a\",\"0)': a quote without"},
        // A quote inside a node name is the name's fault, not the value's.
        {"V1 a 0 1\nR1 a b\"x 1k\n.op\n", "line 3: R1: node name 'b\"x' has a quote"},
        {".lib " + fixture("rc", 187) + "\nV1 in 0 1\nN1 in out 0 0 fixrc\n.op\n",
         "line 4: N1: model 'fixrc' has 3 terminals (IN OUT REF), 4 nodes given"},
        // Only a model parameter's value may be infinite, and the model's
        // range check has its say; an integer parameter takes the values of
        // its type.
        {"V1 a 0 inf\nR1 a 0 1k\n.op\n", "line 2: bad number 'inf' for V1"},
        {"V1 a 0 1\nR1 a 0 -inf\n.op\n", "line 3: bad number '-inf' for R1"},
        {".options reltol=inf\n.op\n", "line 2: bad number 'inf' for reltol"},
        {"V1 a 0 1\nR1 a 0 1k\n.tran 1u inf\n", "line 4: bad number 'inf' for .tran tstop"},
        {".lib " + fixture("rc", 187) + "\nV1 in 0 1\nN1 in out 0 fixrc C=-inf\n.op\n", "parameter 'C' out of range"},
        {".lib " + fixture("diode", 187) + "\nV1 in 0 1\nN1 in 0 fixdiode VERBOSE=2147483648\n.op\n",
         "line 4: parameter 'VERBOSE' of instance 'N1' = 2147483648 is too large for an integer (its type holds "
         "-2147483648 to 2147483647)"},
        {".lib " + fixture("diode", 160) + "\nV1 in 0 1\nN1 in 0 fixdiode VERBOSE=1e10\n.op\n",
         "parameter 'VERBOSE' of instance 'N1' = 1e+10 is too large for an integer (its type holds -2147483648 to "
         "2147483647)"},
        {".lib " + fixture("diode", 142) + "\nV1 in 0 1\nN1 in 0 fixdiode VERBOSE=-2147483649\n.op\n",
         "parameter 'VERBOSE' of instance 'N1' = -2147483649 is too small for an integer (its type holds -2147483648 "
         "to 2147483647)"},
        {".lib " + fixture("diode", 187) + "\nV1 in 0 1\nN1 in 0 fixdiode VERBOSE=inf\n.op\n",
         "parameter 'VERBOSE' of instance 'N1' = inf is too large for an integer"},
        {".lib " + fixture("diode", 187) + "\nV1 in 0 1\nN1 in 0 fixdiode VERBOSE=-inf\n.op\n",
         "parameter 'VERBOSE' of instance 'N1' = -inf is too small for an integer"},
        {".lib " + fixture("diode", 187) + "\nV1 in 0 1\nN1 in 0 fixdiode VERBOSE=2.5\n.op\n",
         "parameter 'VERBOSE' of instance 'N1' = 2.5 is not a whole number (the parameter is an integer)"},
    };
    for (auto& c : cases) {
        try {
            quietNetlist(c.netlist);
            ADD_FAILURE() << "accepted: " << c.netlist;
        } catch (const NetlistError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A model parameter takes the ends of its type: every int, and an infinite
// real where the model's range admits it (fixrc's R > 0 does). The module
// holds the value given.
template <int R> std::string readBack(Element& e, const ParamInfo& p) {
    auto* m = dynamic_cast<instance::ModelInstance<R>*>(&e);
    return m ? m->readParam(p) : "";
}
TEST(HostNetlist, ModelParametersTakeTheEndsOfTheirTypes) {
    struct Case {
        const char* kind;
        const char* param;
        const char* value;
        const char* held; // as the get slot reads it back
    } cases[] = {
        {"diode", "VERBOSE", "-2147483648", "-2147483648"},
        {"diode", "VERBOSE", "2147483647", "2147483647"},
        {"diode", "VERBOSE", "-2.147483648e9", "-2147483648"},
        {"rc", "R", "inf", "inf"},
        {"rc", "R", "+INF", "inf"},
    };
    for (int rev : {187, 160, 142})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(rev) + " " + c.param + "=" + c.value);
            const std::string path = fixture(c.kind, rev);
            const std::string nodes = std::string(c.kind) == "rc" ? "in out 0" : "in 0";
            auto nl = quietNetlist(".lib " + path + "\nV1 in 0 1\nN1 " + nodes + " fix" + c.kind + " " + c.param +
                                   "=" + c.value + "\n.op\n");
            const ParamInfo* p = ModelLibrary::open(path)->findParam(c.param);
            ASSERT_NE(p, nullptr);
            Element* n1 = nullptr;
            for (auto& e : nl->circuit().elements())
                if (e->name() == "N1") n1 = e.get();
            ASSERT_NE(n1, nullptr);
            EXPECT_EQ(readBack<187>(*n1, *p) + readBack<160>(*n1, *p) + readBack<142>(*n1, *p), c.held);
        }
}

// Node and element names print back as they were read: a name with a
// control character, bytes that are not UTF-8 or a quote is refused with its
// line, wherever it stands; any other UTF-8 is taken.
TEST(HostNetlist, NamesThatCannotPrintBackAreRefused) {
    struct Case {
        std::string name;
        const char* problem; // nullptr: accepted
    } cases[] = {
        {std::string("b\0x", 3), "has a control character"},
        {"b\x01x", "has a control character"},
        {"b\x1b[2Jx", "has a control character"},
        {"b\x7fx", "has a control character"},
        {"b\xc2\x85x", "has a control character"}, // U+0085, a C1 control
        {"b\xffx", "is not valid UTF-8"},
        {"b\xc0\xafx", "is not valid UTF-8"},          // an overlong '/'
        {"b\xe2\x82", "is not valid UTF-8"},           // cut short
        {"b\xed\xa0\x80x", "is not valid UTF-8"},      // a surrogate
        {"b\xf4\x90\x80\x80x", "is not valid UTF-8"},  // above U+10FFFF
        {"b\x80x", "is not valid UTF-8"},              // a lone continuation byte
        {"\"b\"", "has a quote"},
        {"b\"x", "has a quote"}, // inside a name a quote starts no quoted token
        {"b\"", "has a quote"},
        {"b\xc3\xa9\xe2\x82\xac", nullptr},            // e acute and the euro sign
        {"b\xf0\x9f\x94\x8c", nullptr},                // a four-byte character
        {"b\xc2\xa0x", nullptr},                        // U+00A0, past the C1 controls
    };
    for (const Case& c : cases) {
        // The name as a node of a resistor, of a source and as an element
        // name (where a quote at its start starts a token of its own).
        std::vector<std::pair<std::string, std::string>> where = {
            {"V1 a 0 1\nR1 a " + c.name + " 1k\nR2 " + c.name + " 0 1k\n.op\n", "line 3: R1: node name '"},
            {"V1 " + c.name + " 0 1\nR1 " + c.name + " 0 1k\n.op\n", "line 2: V1: node name '"},
        };
        if (c.name[0] != '"') where.push_back({"V1 a 0 1\nR" + c.name + " a 0 1k\n.op\n", "line 3: element name '"});
        for (auto& [netlist, line] : where) {
            try {
                auto nl = quietNetlist(netlist);
                EXPECT_FALSE(c.problem) << "accepted: " << netlist;
                EXPECT_NO_THROW(nl->run()) << netlist;
            } catch (const NetlistError& e) {
                const std::string m = e.what();
                EXPECT_TRUE(c.problem) << m;
                if (!c.problem) continue;
                EXPECT_EQ(m.rfind(line, 0), 0u) << m;
                EXPECT_NE(m.find(c.problem), std::string::npos) << m;
                // The message itself is printable: no control character, no stray byte.
                for (unsigned char ch : m) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << m;
            }
        }
    }
}

// Netlist text a message quotes keeps its UTF-8 and shows each control
// character or byte that is not part of one as '?'.
TEST(HostNetlist, MessagesQuoteNetlistTextPrintably) {
    struct Case {
        std::string netlist, message;
    } cases[] = {
        {"V1 a 0 1\nR1 a 0 1k \x1b[2J\n.op\n", "line 3: R1: unexpected '?[2J'"},
        {"V1 a 0 1\nN1 a 0 mod\xff\n.op\n", "line 3: N1: unknown model 'mod?' (no .lib provides it)"},
        {"V1 a 0 1\nN1 a 0 m\xc3\xa9\n.op\n", "line 3: N1: unknown model 'm\xc3\xa9' (no .lib provides it)"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.print V(a\x7f)\n", "line 5: unknown node 'a?' in V(a?)"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.print V(a)\xc2\x9b\n", "line 5: cannot print 'V(a)?' (use V(node), V(a,b) or I(element))"},
        {"V1 a 0 1\nR1 a 0 1k\n.op\n.f\xe2\x82\n", "line 5: unknown directive '.f?\?'"}, // a character cut short: a '?' for each byte
    };
    for (const Case& c : cases) {
        try {
            quietNetlist(c.netlist);
            ADD_FAILURE() << "accepted: " << c.netlist;
        } catch (const NetlistError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Text a message echoes is cut past its bound, never inside a character,
// with a mark that gives its whole length; text within the bound is whole.
TEST(HostNetlist, EchoedTextIsCutWholeCharactersWithItsLength) {
    const std::string a39(39, 'a'), a40(40, 'a');
    struct Case {
        std::string text;
        size_t most;
        std::string want;
    } cases[] = {
        {a40, 40, a40},
        {a40 + "b", 40, a40 + "... (41 characters)"},
        {a39 + "\xc3\xa9", 40, a39 + "... (41 characters)"},          // e acute would end past the bound
        {a39 + "\xc3\xa9", 41, a39 + "\xc3\xa9"},
        {"\x1b[2J" + a40, 40, "?[2J" + a40.substr(0, 36) + "... (44 characters)"},
        {std::string(300, '/'), kShownPathChars, std::string(256, '/') + "... (300 characters)"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.text, c.most), c.want) << c.want;
    EXPECT_EQ(shown(std::string(1000, 'n')), std::string(kShownChars, 'n') + "... (1000 characters)");
}

// Without .print, every node gets a column whose label, given to .print,
// names that node again: a name with a comma or parentheses that do not pair
// is quoted.
TEST(HostNetlist, DefaultColumnsPrintBack) {
    const std::string circuit = "V1 a 0 4\nR1 a b,c 1k\nR2 b,c x(1 1k\nR3 x(1 y) 1k\nR4 y) f(2) 1k\nR5 f(2) 0 1k\n.op\n";
    auto nl = quietNetlist(circuit);
    const std::vector<std::string> labels = {"V(a)", "V(\"b,c\")", "V(\"x(1\")", "V(\"y)\")", "V(f(2))", "I(V1)"};
    const Table defaults = nl->run().at(0);
    ASSERT_EQ(defaults.columns, labels);
    std::string print = ".print";
    for (auto& l : labels) print += " " + l;
    const Table printed = quietNetlist(circuit + print + "\n")->run().at(0);
    EXPECT_EQ(printed.columns, labels);
    ASSERT_EQ(printed.rows.at(0), defaults.rows.at(0));
    EXPECT_EQ(defaults.rows[0], (std::vector<double>{4, 3.2, 2.4, 1.6, 0.8, -0.8e-3}));
}

// An option value no user can mean, or a name that would set nothing, is
// refused by name: a tolerance that accepts any answer (or none), a
// continuation factor that makes no progress, a fraction of a count.
TEST(HostNetlist, OptionsThatCannotBeMeantAreRefused) {
    struct Case {
        const char* options;
        const char* message;
    } cases[] = {
        {"reltol=1", "option 'reltol' out of range: 1 (2.220446049250313e-16 <= reltol < 1)"},
        {"reltol=1e300", "option 'reltol' out of range: 1e300"},
        {"reltol=1e-300", "option 'reltol' out of range: 1e-300"},
        {"vntol=1", "option 'vntol' out of range: 1 (0 < vntol < 1)"},
        {"abstol=1e3", "option 'abstol' out of range: 1e3 (0 < abstol < 1)"},
        {"chgtol=2", "option 'chgtol' out of range: 2 (0 < chgtol < 1)"},
        {"gmin=1e300", "option 'gmin' out of range: 1e300 (0 < gmin < 1)"},
        {"gminfactor=1", "option 'gminfactor' out of range: 1 (gminfactor > 1)"},
        {"GMINFACTOR=0.5", "option 'GMINFACTOR' out of range: 0.5 (gminfactor > 1)"},
        {"itl1=0.5", "option 'itl1' out of range: 0.5 (a whole number, 1 <= itl1 <= 1e+09)"},
        {"itl4=2.5", "option 'itl4' out of range: 2.5 (a whole number, 1 <= itl4 <= 1e+09)"},
        {"tranlimit=0.5", "option 'tranlimit' out of range: 0.5 (a whole number, 1 <= tranlimit <= 1e+15)"},
        {"srcstepfails=1.5", "option 'srcstepfails' out of range: 1.5 (a whole number, 1 <= srcstepfails <= 1e+09)"},
        {"ptransteps=0.5", "option 'ptransteps' out of range: 0.5 (a whole number, 1 <= ptransteps <= 1e+09)"},
        {"seed=1.5", "option 'seed' out of range: 1.5 (a whole number, 0 <= seed <= 4294967295)"},
        {"tnom=50", "option 'tnom' is refused: no element has a nominal temperature"},
        {"cross_timetol=1e-9", "option 'cross_timetol' is refused: no model library asks the host for it"},
        {"totalcount=3", "option 'totalcount' is refused: no model library asks the host for it"},
        {"varthresh=1e10", "option 'varthresh' is refused: the libraries read it only for debug reports"},
        {"method=foo", "unknown integration method 'foo' (trap, trapezoidal, be, euler, gear)"},
        {"method=", "unknown integration method '' (trap, trapezoidal, be, euler, gear)"},
        // Every bad option of the line at once, whatever its fault.
        {"abstol=0 chgtol=-1", "option 'abstol' out of range: 0 (0 < abstol < 1); option 'chgtol' out of range: -1 (0 < "
                               "chgtol < 1)"},
        {"reltol=2 method=be tnom=1 frob=1 itl1", "option 'reltol' out of range: 2 (2.220446049250313e-16 <= reltol < 1); "
                                                 "option 'tnom' is refused: no element has a nominal temperature (a model's "
                                                 "reference temperature is one of its parameters); unknown option 'frob'; "
                                                 "option 'itl1' needs a value"},
        // A tolerance of each step below the smallest normal number would be 0.
        {"trtol=2.2250738585072014e-308", "options trtol = 2.2250738585072014e-308 and abstol = 1e-12 leave the least "
                                          "truncation-error tolerance, trtol x abstol = 2.2253e-320, below the smallest "
                                          "normal number (2.22507e-308)"},
        {"vntol=1e-300 trtol=1e-9", "options trtol = 1e-09 and vntol = 1e-300 leave the least truncation-error tolerance"},
        {"abstol=1e-300 trtol=2.2e-8", "options trtol = 2.2e-08 and abstol = 1e-300 leave the least truncation-error "
                                       "tolerance, trtol x abstol = 2.1999999999999997e-308, below"},
    };
    for (const Case& c : cases) {
        const std::string netlist = std::string(".options ") + c.options + "\nV1 in 0 1\nR1 in a 1k\nR2 a 0 1k\n.op\n";
        try {
            quietNetlist(netlist);
            ADD_FAILURE() << "accepted: " << c.options;
        } catch (const NetlistError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("line 2: ") + c.message), std::string::npos) << e.what();
        }
    }
}

// Tolerances whose product is a normal number are taken, the least among them.
TEST(HostNetlist, TolerancesAtTheirLeastAreTaken) {
    for (const char* options : {"abstol=1e-300 trtol=2.3e-8", "vntol=1e-300 abstol=1e-300 trtol=1e-5", "trtol=1e-290"}) {
        SCOPED_TRACE(options);
        EXPECT_NO_THROW(quietNetlist(std::string(".options ") + options + "\nV1 in 0 1\nR1 in 0 1k\n.op\n"));
    }
}

// The rows of host/SOLVER.md's table of options: each row's names (its
// first cell) and its defaults (its second cell, one per name).
std::vector<std::pair<std::string, std::string>> documentedOptions() {
    std::ifstream in(std::string(VXR_EXAMPLES_DIR) + "/../SOLVER.md");
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Options";
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        const size_t a = line.find('|', 1), b = line.find('|', a + 1);
        std::vector<std::string> names, defaults;
        const std::string first = line.substr(1, a - 1), second = line.substr(a + 1, b - a - 1);
        static const std::regex quoted("`([a-z_0-9]+)`");
        for (std::sregex_iterator i(first.begin(), first.end(), quoted), e; i != e; ++i)
            names.push_back((*i)[1]);
        std::stringstream ds(second);
        for (std::string d; std::getline(ds, d, ',');) defaults.push_back(d);
        for (size_t k = 0; k < names.size(); ++k)
            rows.emplace_back(names[k], names.size() == defaults.size() ? defaults[k] : defaults[0]);
    }
    return rows;
}

// Every name .options takes is in the table of options, and every name
// there is taken; its documented default leaves the options as they were.
TEST(HostNetlist, EveryOptionIsDocumentedWithItsDefault) {
    const auto rows = documentedOptions();
    ASSERT_FALSE(rows.empty());
    for (const std::string& name : netlist::optionNames()) {
        const bool documented = std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
        EXPECT_TRUE(documented) << "'" << name << "' is taken but not in host/SOLVER.md's table of options";
    }
    for (const auto& [name, cell] : rows) {
        // The default's first word: a number (with its unit after it) or a `word`.
        std::smatch m;
        std::string value;
        if (std::regex_search(cell, m, std::regex("^ *`([a-z]+)`"))) value = m[1];
        else if (std::regex_search(cell, m, std::regex("^ *([-+0-9.e]+)( |$)"))) value = m[1];
        else continue; // unset, or told elsewhere
        if (name == "solver" && !solverAvailable(SolverKind::KLU)) continue;
        SCOPED_TRACE(name + "=" + value);
        try {
            auto nl = quietNetlist(".options " + name + "=" + value + "\nV1 in 0 1\nR1 in 0 1k\n.op\n");
            EXPECT_TRUE(nl->circuit().options() == Options{});
        } catch (const NetlistError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Every spelling of a directive reads the same: aliases, any case, and a
// .title that is skipped.
TEST(HostNetlist, DirectiveAliasesReadAlike) {
    const std::string lib = fixture("rc", 187);
    struct Case {
        std::string netlist;
        std::vector<std::string> columns;
    } cases[] = {
        {".title the aliases\n.model_library " + lib + "\n.option reltol=1e-4\nV1 in 0 1\nN1 in out 0 fixrc R=1k\n.OP\n.save V(out)\n",
         {"V(out)"}},
        {".LIB " + lib + " rcx\n.Options RELTOL=1e-4\nV1 in 0 1\nN1 in out 0 rcx R=1k\n.op\n.probe op I(V1) V(in,out)\n",
         {"I(V1)", "V(in,out)"}},
        {".lib " + lib + "\n.simparam maxLaplace_d_Order=4\nV1 in 0 1\nN1 in out 0 FIXRC R=1k\n.Print V(out)\n.op\n.End\n.bogus\n",
         {"V(out)"}},
    };
    for (auto& c : cases) {
        auto t = quietNetlist(c.netlist)->run();
        ASSERT_EQ(t.size(), 1u) << c.netlist;
        EXPECT_EQ(t[0].columns, c.columns) << c.netlist;
        ASSERT_EQ(t[0].rows.size(), 1u);
    }
}

// An analysis called directly refuses bad parameters with the netlist's
// message (without its line).
TEST(HostNetlist, AnalysesCheckTheirParametersLikeTheNetlist) {
    const std::string circuit = "V1 a 0 1\nV2 b 0 1\nR1 a b 1k\nR2 b 0 1k\n";
    struct Case {
        std::string directive;
        std::function<void(Simulator&)> call;
    } cases[] = {
        {".dc V1 0 1 -0.1", [](Simulator& s) { s.dcSweep(SweepSpec{"V1", 0, 1, -0.1}, {}); }},
        {".dc R1 0 1 0.1", [](Simulator& s) { s.dcSweep(SweepSpec{"R1", 0, 1, 0.1}, {}); }},
        {".dc V1 0 1 0.1 v1 0 1 0.5",
         [](Simulator& s) {
             SweepSpec outer{"v1", 0, 1, 0.5};
             s.dcSweep(SweepSpec{"V1", 0, 1, 0.1}, {}, &outer);
         }},
        {".dc V1 0 1 1e-4 V2 0 1 1e-4",
         [](Simulator& s) {
             SweepSpec outer{"V2", 0, 1, 1e-4};
             s.dcSweep(SweepSpec{"V1", 0, 1, 1e-4}, {}, &outer);
         }},
        {".ac dec 0 1 10", [](Simulator& s) { s.ac("dec", 0, 1, 10, {}); }},
        {".ac oct 1e6 1 1e300", [](Simulator& s) { s.ac("oct", 1000000, 1, 1e300, {}); }},
        {".ac lin 10 0 1", [](Simulator& s) { s.ac("lin", 10, 0, 1, {}); }},
        {".tran 1u 1m 1m", [](Simulator& s) { s.tran(TranSpec{1e-6, 1e-3, 1e-3, 0}, {}); }},
        {".tran 1u 1 0 1e-14", [](Simulator& s) { s.tran(TranSpec{1e-6, 1, 0, 1e-14}, {}); }},
    };
    for (auto& c : cases) {
        std::string fromNetlist;
        try {
            quietNetlist(circuit + c.directive + "\n");
            ADD_FAILURE() << "accepted: " << c.directive;
        } catch (const NetlistError& e) {
            fromNetlist = e.what();
        }
        auto nl = quietNetlist(circuit + ".op\n");
        Simulator sim(nl->circuit());
        try {
            c.call(sim);
            ADD_FAILURE() << "the analysis accepted: " << c.directive;
        } catch (const SimError& e) {
            EXPECT_EQ("line 6: " + std::string(e.what()), fromNetlist) << c.directive;
        }
    }
}

TEST(HostNetlist, FailuresDuringAnalysisAreClear) {
    // A floating node or a loop of voltage sources makes the matrix singular:
    // the error names an unknown of the floating part, a module's internal
    // node included (MID of fixrl floats with both of its terminals). A model
    // whose equations are not finite at the start is named the same way.
    struct Case {
        std::string netlist;
        std::vector<std::string> names; // any of them
        std::string what = "singular matrix at ";
    } cases[] = {
        {"V1 a 0 1\nC1 a b 1n\nR1 b c 1k\n.op\n", {"node 'b'", "node 'c'"}},
        {"V1 a 0 1\nR1 a 0 1k\nR2 x y 1k\n.dc V1 0 1 0.5\n", {"node 'x'", "node 'y'"}},
        {"V1 a 0 1\nV2 a 0 2\nR1 a 0 1k\n.op\n", {"branch 'V1#branch'", "branch 'V2#branch'"}},
        {".lib " + fixture("rl", 187) + "\nV1 a 0 1\nR1 a 0 1k\nN1 x y fixrl\n.tran 1u 10u\n",
         {"node 'x'", "node 'y'", "node 'N1.MID'"}},
        {".lib " + fixture("rc", 160) + "\nV1 in 0 1\nR2 out 0 1k\nN1 in out 0 fixrc R=1e-320\n.op\n",
         {"node 'in'", "node 'out'"}, "a non-finite value in the equation of "},
    };
    for (auto& c : cases) {
        try {
            quietNetlist(c.netlist)->run();
            ADD_FAILURE() << "singular circuit accepted: " << c.netlist;
        } catch (const SimError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(c.what), std::string::npos) << m;
            bool named = false;
            for (auto& n : c.names) named |= m.find(n) != std::string::npos;
            EXPECT_TRUE(named) << m;
        }
    }
    EXPECT_THROW(quietNetlist("V1 a 0 1\nR1 a 0 1\n")->run(), NetlistError);
}

// A failure at an unknown names the line of the element that brought it
// into the circuit: the first that names a netlist node, or the element
// whose own unknown it is (a module's internal node, a source's branch),
// in every analysis and whatever stopped the run there.
TEST(HostNetlist, FailureAtAnUnknownNamesItsLine) {
    struct Case {
        std::string netlist;
        std::string message;
    } cases[] = {
        {"V1 a 0 1\nR1 a 0 1k\nC2 x 0 1p\n.op\n", "no convergence at the operating point: singular matrix at node 'x' of "
                                                   "line 4 (a floating node or a loop of voltage sources?)"},
        {"V1 a 0 1\nR1 a 0 1k\nC1 b 0 1p\nC2 b 0 1p\n.dc V1 0 1 0.5\n", "singular matrix at node 'b' of line 4 ("},
        {".lib " + fixture("rl", 187) + "\nV1 a 0 1\nR1 a 0 1k\nN1 x y fixrl\n.tran 1u 10u\n", "' of line 5 ("},
        {"V1 a 0 1\nV2 a 0 2\nR1 a 0 1k\n.op\n", "#branch' of line "},
        {"V1 a 0 DC 0 AC 1\nL1 a b 1m\nC1 b 0 1u\n.ac lin 1 5032.921210448704 5032.921210448704\n",
         ".ac at 5032.92121 Hz: singular matrix at branch 'L1#branch' of line 3 ("},
        // The worst unknown of a point out of iterations; a transient cut
        // short by Newton failures (a negative inductance's growing mode
        // overflows).
        {"V1 b 0 DC 10\nR2 b a 1k\nR1 a 0 1k\n.options itl1=1\n.op\n", "(worst: branch 'V1#branch' of line 2: "},
        {"V1 a 0 PULSE(0 1 0 1n)\nR1 a b 1\nL1 b 0 -1n\n.tran 10n 2u\n",
         "(cut by Newton failures: no convergence: a non-finite value in the equation of branch 'L1#branch' of line "
         "4; step "},
    };
    for (const Case& c : cases) {
        try {
            quietNetlist(c.netlist)->run();
            ADD_FAILURE() << "ran: " << c.netlist;
        } catch (const SimError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A point that runs out of Newton iterations with its residuals within
// tolerance names the unknown whose last step was furthest outside its
// tolerance, and both numbers: the step beyond a positive tolerance.
TEST(HostNetlist, NoConvergenceGivesTheStepBesideItsTolerance) {
    try {
        quietNetlist("V1 b 0 DC 10\nR2 b a 1k\nR1 a 0 1k\n.options itl1=1\n.op\n")->run();
        ADD_FAILURE() << "one Newton iteration cannot be a converged point";
    } catch (const SimError& e) {
        const std::string m = e.what();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(m, match, std::regex("last step ([-+0-9.e]+), tolerance ([-+0-9.e]+)\\)"))) << m;
        const double step = std::stod(match[1].str()), tol = std::stod(match[2].str());
        EXPECT_GT(tol, 0.0) << m;
        EXPECT_GT(std::abs(step), tol) << m;
    }
}

// Rows run over the outer source, then the inner one; the first two columns
// hold the outer and the inner value. V(a) by superposition.
TEST(HostNetlist, NestedDcSweep) {
    auto nl = quietNetlist("V1 in 0 7\nV2 b 0 -3\nR1 in a 1k\nR2 b a 2k\nR3 a 0 1k\n"
                           ".dc V1 0 2 1 V2 -1 1 0.5\n.print V(a)\n.op\n.print op V(a)\n");
    auto t = nl->run();
    ASSERT_EQ(t.size(), 2u);
    const Table& s = t[0];
    ASSERT_EQ(s.columns, (std::vector<std::string>{"V2", "V1", "V(a)"}));
    ASSERT_EQ(s.rows.size(), 15u);
    for (size_t k = 0; k < s.rows.size(); ++k) {
        const double v2 = -1 + 0.5 * static_cast<double>(k / 3), v1 = static_cast<double>(k % 3);
        EXPECT_DOUBLE_EQ(s.rows[k][0], v2) << k;
        EXPECT_DOUBLE_EQ(s.rows[k][1], v1) << k;
        EXPECT_NEAR(s.rows[k][2], (v1 / 1e3 + v2 / 2e3) / (1 / 1e3 + 1 / 2e3 + 1 / 1e3), 1e-12) << k;
    }
    // Both sources get their own values back after the sweep.
    EXPECT_NEAR(t[1].rows[0][0], (7 / 1e3 - 3 / 2e3) / (1 / 1e3 + 1 / 2e3 + 1 / 1e3), 1e-12);
}

TEST(HostNetlist, SourcesAndContinuations) {
    auto nl = quietNetlist("* comment\nV1 a 0 PWL(0 0 1m 1\n+ 2m 0)\nR1 a 0 1k ; inline comment\n"
                           "I1 0 b 2m\nR2 b 0 1k\nL1 b c 1m\nR3 c 0 1k\n.tran 0.5m 2m\n.print V(a) V(b) I(L1)\n.end\nQ garbage\n");
    auto t = nl->run()[0];
    ASSERT_EQ(t.rows.size(), 5u);
    double va[] = {0, 0.5, 1, 0.5, 0};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(t.rows[i][1], va[i], 1e-9);
    // The current source pushes 2 mA into b, shared by R2 and the R3 through L1.
    EXPECT_NEAR(t.rows[4][2], 1.0, 1e-3);
    EXPECT_NEAR(t.rows[4][3], 1e-3, 1e-6);
}

} // namespace

namespace {

// The value of a column in the row whose first column is at (a transient's
// time, a sweep's value), or in the only row when at is NaN.
double valueAt(const Table& t, const std::string& label, double at) {
    const size_t col = column(t, label);
    for (auto& row : t.rows)
        if (std::isnan(at) || std::abs(row[0] - at) <= 1e-9 * std::max(1.0, std::abs(at))) return row[col];
    ADD_FAILURE() << "no row at " << at << " in " << t.title;
    return NAN;
}

// Each SPICE form gives the value SPICE gives it.
TEST(HostNetlist, SpiceFormsReadAsSpiceReadsThem) {
    const double op = NAN;
    struct Case {
        std::string lines; // one analysis
        std::string column;
        double at;
        double expected;
    } cases[] = {
        // PULSE: td = 0, tr = tf = tstep, pw = per = tstop.
        {"V1 in 0 PULSE(0 1)\nR1 in 0 1k\n.tran 1u 10u\n", "V(in)", 0, 0},
        {"V1 in 0 PULSE(0 1)\nR1 in 0 1k\n.tran 1u 10u\n", "V(in)", 1e-6, 1},
        {"V1 in 0 PULSE(0 1)\nR1 in 0 1k\n.tran 1u 10u\n", "V(in)", 10e-6, 1},
        {"V1 in 0 PULSE(0 1 0.5u)\nR1 in 0 1k\n.tran 1u 10u\n", "V(in)", 1e-6, 0.5},
        {"V1 in 0 PULSE(0 1 0 0 0 2u)\nR1 in 0 1k\n.tran 1u 10u\n", "V(in)", 9e-6, 0},
        // SIN: freq = 1 / tstop.
        {"V1 in 0 SIN(0 1)\nR1 in 0 1k\n.tran 1u 100u\n", "V(in)", 25e-6, 1},
        {"V1 in 0 SIN(0.5 1)\nR1 in 0 1k\n.tran 1u 100u\n", "V(in)", 75e-6, -0.5},
        // A frequency given as 0 is left out.
        {"V1 in 0 SIN(0 1 0)\nR1 in 0 1k\n.tran 1u 100u\n", "V(in)", 25e-6, 1},
        {"V1 in 0 SIN(0 1 0 0 0 90)\nR1 in 0 1k\n.tran 1u 100u\n", "V(in)", 50e-6, -1},
        // The DC value for .op and .dc; the transient starts from the shape at t = 0.
        {"V1 in 0 DC 1 SIN(0 1 1meg)\nR1 in 0 1k\n.op\n", "V(in)", op, 1},
        {"V1 in 0 2 PULSE(0 1)\nR1 in 0 1k\n.op\n", "V(in)", op, 2},
        {"V1 in 0 DC 1 SIN(0 1 1meg)\nR1 in 0 1k\n.tran 0.25u 1u\n", "V(in)", 0, 0},
        {"V1 in 0 DC 1 SIN(0 1 1meg)\nR1 in 0 1k\n.tran 0.25u 1u\n", "V(in)", 0.25e-6, 1},
        {"V1 in 0 SIN(0.5 1 1meg)\nR1 in 0 1k\n.op\n", "V(in)", op, 0.5},
        {"V1 a 0 1\nV2 b 0 DC 3 SIN(0 1 1k)\nR1 a b 1k\n.dc V1 0 1 1\n.print V(a,b)\n", "V(a,b)", 1, -2},
        {"I1 0 a DC 1m PULSE(0 1)\nR1 a 0 1k\n.op\n", "V(a)", op, 1},
        // Print parts of a real value: magnitude, phase 0 or 180, decibels, real and imaginary part.
        {"V1 in 0 -2\nR1 in 0 1k\n.op\n.print VM(in)\n", "VM(in)", op, 2},
        {"V1 in 0 -2\nR1 in 0 1k\n.op\n.print VP(in)\n", "VP(in)", op, 180},
        {"V1 in 0 2\nR1 in 0 1k\n.op\n.print VP(in)\n", "VP(in)", op, 0},
        {"V1 in 0 -10\nR1 in 0 1k\n.op\n.print VDB(in)\n", "VDB(in)", op, 20},
        {"V1 in 0 -2\nR1 in 0 1k\n.op\n.print VR(in)\n", "VR(in)", op, -2},
        {"V1 in 0 -2\nR1 in 0 1k\n.op\n.print VI(in)\n", "VI(in)", op, 0},
        {"V1 in 0 -2\nR1 in 0 1k\n.dc V1 -2 -2 1\n.print VM(in)\n", "VM(in)", -2, 2},
        {"V1 in 0 2\nR1 in 0 1k\n.op\n.print IDB(V1)\n", "IDB(V1)", op, 20 * std::log10(2e-3)},
        {"V1 in 0 2\nR1 in 0 1k\n.op\n.print IP(V1)\n", "IP(V1)", op, 180},
        {"V1 in 0 PULSE(0 -1)\nR1 in 0 1k\n.tran 1u 2u\n.print VM(in) VP(in)\n", "VP(in)", 2e-6, 180},
        // A mil is a thousandth of an inch.
        {"I1 0 a 1\nR1 a 0 1mil\n.op\n", "V(a)", op, 25.4e-6},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto t = quietNetlist(c.lines)->run();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_NEAR(valueAt(t[0], c.column, c.at), c.expected, 1e-9 * std::max(1.0, std::abs(c.expected)));
    }
}

// The first line is the title, never a circuit line; one that reads like a
// circuit line is warned about.
TEST(HostNetlist, FirstLineIsTheTitle) {
    struct Case {
        std::string netlist;
        bool warned;
    } cases[] = {
        {"Ids vs Vgs\nV1 a 0 1\nR1 a 0 1k\n.op\n", false},
        {"* a comment title\nV1 a 0 1\nR1 a 0 1k\n.op\n", false},
        {"\nV1 a 0 1\nR1 a 0 1k\n.op\n", false},
        {".title RC\nV1 a 0 1\nR1 a 0 1k\n.op\n", false},
        {"R2 a 0 1k\nV1 a 0 1\nR1 a 0 1k\n.op\n", true},
        {"V2 a 0 PULSE(0 1)\nV1 a 0 1\nR1 a 0 1k\n.op\n", true},
        {".options reltol=1e-4\nV1 a 0 1\nR1 a 0 1k\n.op\n", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.netlist);
        auto nl = Netlist::parse(c.netlist);
        EXPECT_EQ(nl->title(), c.netlist.substr(0, c.netlist.find('\n')));
        EXPECT_EQ(nl->circuit().elements().size(), 2u); // the title's element is not in the circuit
        ASSERT_EQ(nl->warnings().size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_NE(nl->warnings()[0].find("line 1 is the title"), std::string::npos) << nl->warnings()[0];
        }
        EXPECT_EQ(nl->run()[0].rows.size(), 1u);
    }
    // As in SPICE, a source with a shape and no DC value is named where the
    // DC analyses take its value at t = 0.
    struct NoDc {
        std::string lines;
        size_t warnings;
    } noDc[] = {{"V1 a 0 SIN(0 1 1k)\nR1 a 0 1k\n.op\n", 1},
                {"V1 a 0 SIN(0 1 1k)\nR1 a 0 1k\n.tran 1u 1m\n", 0},
                {"V1 a 0 DC 0 SIN(0 1 1k)\nR1 a 0 1k\n.op\n", 0}};
    for (auto& c : noDc) {
        auto nl = Netlist::parse(titled(c.lines));
        ASSERT_EQ(nl->warnings().size(), c.warnings) << c.lines;
        if (c.warnings) {
            EXPECT_EQ(nl->warnings()[0], "V1 has no DC value: .op, .dc and .ac use its value at t = 0");
        }
    }
    // An error counts the title as line 1, and names a title that reads
    // like a circuit line as a likely cause.
    struct Failing {
        std::string netlist, message;
    } failing[] = {
        {"title\nR1 a\n", "line 2: R1: expected two nodes and a value"},
        {".lib " + fixture("rc", 187) + "\nV1 in 0 1\nN1 in out 0 fixrc\n.op\n",
         "line 3: N1: unknown model 'fixrc' (no .lib provides it) (line 1 is the title, not read as a circuit line: '.lib "},
    };
    for (auto& c : failing) {
        try {
            Netlist::parse(c.netlist);
            ADD_FAILURE() << "accepted: " << c.netlist;
        } catch (const NetlistError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// A PWL value found from the last one (forward, back, repeated, at corners
// and on vertical steps) is the one a scan of every corner finds.
TEST(HostNetlist, PwlValueAgreesWithAScanOfItsCorners) {
    Waveform w;
    w.kind = Waveform::PWL;
    for (int i = 0; i < 200; ++i) {
        w.pwl.push_back({i * 0.5, std::sin(i * 0.7)});
        if (i % 17 == 0) w.pwl.push_back({i * 0.5, 2.0 + i}); // a vertical step
    }
    auto scan = [&](double t) {
        if (t <= w.pwl.front().first) return w.pwl.front().second;
        for (size_t i = 1; i < w.pwl.size(); ++i)
            if (t <= w.pwl[i].first) {
                auto [t0, v0] = w.pwl[i - 1];
                auto [t1, v1] = w.pwl[i];
                return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
            }
        return w.pwl.back().second;
    };
    std::vector<double> times;
    for (int k = -4; k < 420; ++k) times.push_back(k * 0.25);         // forward over corners and between them
    for (int k = 420; k > -4; k -= 7) times.push_back(k * 0.25 + 0.1); // back
    for (int k = 0; k < 300; ++k) times.push_back(std::fmod(k * 37.3, 105.0) - 2); // jumps
    for (double t : times) ASSERT_EQ(w.value(t, AnalysisKind::TRAN), scan(t)) << t;
    // The corners after a time: those within the window, in order.
    std::vector<double> next;
    w.breakpoints(10.0, 12.0, next);
    EXPECT_EQ(next, (std::vector<double>{10.5, 11.0, 11.5, 12.0}));
    // The first corner after a time, over the same walk, within a window
    // that sometimes ends before it.
    for (size_t k = 0; k < times.size(); ++k) {
        const double t = times[k], until = t + (k % 3 == 0 ? 0.3 : 50.0);
        double first = std::numeric_limits<double>::infinity();
        for (auto& [tc, v] : w.pwl)
            if (tc > t && tc <= until) {
                first = tc;
                break;
            }
        ASSERT_EQ(w.nextBreakpoint(t, until), first) << t;
    }
}

// A netlist path is read as a file, a pipe or a device, to its end or its
// bound; what cannot be read is refused by what it is.
TEST(HostNetlist, NetlistPathsByKind) {
    const std::string dir = ::testing::TempDir() + "vxr_netlist_paths";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/fifo.cir", large = dir + "/large.cir", sock = dir + "/socket";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::resize_file((std::ofstream(large), large), (256u << 20) + 1); // sparse
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string text = "* through a pipe\nR1 a 0 1k\n.op\n";
    // The writer opens the FIFO once the reader waits on it, and writes the
    // text in two parts.
    std::thread writer([&] {
        std::ofstream out(fifo);
        out << text.substr(0, 10) << std::flush << text.substr(10);
    });
    EXPECT_EQ(readNetlistFile(fifo), text);
    writer.join();
    EXPECT_EQ(readNetlistFile("/dev/null"), "");
    struct Case {
        std::string path;
        std::string why;
    } cases[] = {{dir, "a directory"},
                 {sock, "a socket"},
                 {"/dev/zero", "larger than 256 MiB"}, // a device without end stops at the bound
                 {large, "larger than 256 MiB"},
                 {"/proc/self/mem", "Input/output error"}, // reports no size, fails when read
                 {dir + "/missing.cir", "No such file or directory"}};
    for (auto& c : cases) {
        try {
            readNetlistFile(c.path);
            ADD_FAILURE() << "read " << c.path;
        } catch (const NetlistError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read netlist '" + c.path + "': " + c.why);
        }
    }
    ::close(s);
    std::filesystem::remove_all(dir);
}

} // namespace

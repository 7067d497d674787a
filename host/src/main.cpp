// vxrsim: command-line front end of the test host.
//   vxrsim [-o results.csv] [-q] [-s] [-L libdir] netlist.cir
//   vxrsim describe library.so
#include "vxrhost/Netlist.h"
#include "vxrhost/ResultFiles.h"
#include "vxrhost/RunOutput.h"
#include "vxrhost/ShownText.h"
#include "vxrhost/StopRequest.h"
#include "vxrhost/TestHold.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <unistd.h>

namespace {
// A signal this soon after the one that asked for the stop is that request
// delivered again: timeout(1) signals the program and then its process
// group, a batch system the job's process and its group, microseconds apart
// unless the machine is loaded. No one presses Ctrl-C twice this fast.
constexpr long long kRepeatDeliveryNs = 50'000'000;

std::string usage() {
    const std::string repeatMs = std::to_string(kRepeatDeliveryNs / 1'000'000);
    return "usage: vxrsim [-o results.csv] [-q] [-s] [-L libdir] netlist\n"
           "       vxrsim describe library\n"
           "  -o FILE  also write each analysis as a CSV file: FILE.csv gives FILE.op.csv,\n"
           "           FILE.dc.csv, FILE.ac.csv, FILE.tran.csv (FILE.dc1.csv, FILE.dc2.csv, ...\n"
           "           where a kind repeats); an analysis that failed is written to\n"
           "           FILE.KIND.incomplete.csv; FILE.lock keeps a second run off these names\n"
           "  -q       do not echo library messages\n"
           "  -s       print each analysis's points, Newton iterations, time steps and time on stderr\n"
           "  -L DIR   search DIR for .lib files (also VXR_LIBRARY_PATH)\n"
           "  --help   print this text\n"
           "  --version\n"
           "Ctrl-C (SIGINT), SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU or SIGXFSZ\n"
           "stops the running analysis and keeps its rows (or stops the reading of the netlist, saying\n"
           "where); a second signal ends the program at once. One ignored when the program starts\n"
           "(nohup, a background job) stays ignored.\n"
           "A signal within " + repeatMs + " ms of the first is that one delivered again (timeout, a kill\n"
           "of the process group): the rows are kept.\n"
           "exit status: 0 success, 1 an analysis failed or a result could not be written,\n"
           "  2 a bad command line, netlist, library or output name, 128+N stopped by signal N\n"
           "  (a signal that came once the analyses had ended stopped nothing: the status stays)\n";
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "vxrsim: %s\n%s", why.c_str(), usage().c_str());
    return 2;
}

// When the stop was requested; written and read by the handler only, which
// does not interrupt itself (every stop signal is blocked while it runs).
timespec stopRequestedAt{};

long long nanosecondsSince(const timespec& from, const timespec& to) {
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1'000'000'000LL + (to.tv_nsec - from.tv_nsec);
}

extern "C" void requestStop(int sig, siginfo_t* info, void*) {
    // A write past the file-size limit signals the writer itself and fails
    // with EFBIG: a write error, not a request to stop.
    if (sig == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
    // The soft CPU limit repeats its signal until the hard limit ends the program.
    if (sig == SIGXCPU && vxr::stopSignal == SIGXCPU && info && info->si_code == SI_KERNEL) return;
    // clock_gettime is async-signal-safe.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A second signal ends the program at once, without the files only this
    // run holds; a repeat delivery of the first leaves the stop to finish.
    if (vxr::stopSignal != 0) {
        if (nanosecondsSince(stopRequestedAt, now) < kRepeatDeliveryNs) return;
        vxr::removeFilesOnSignal();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    stopRequestedAt = now;
    vxr::stopSignal = sig;
}

// Each stop signal stops the analysis at its next step. A blocked write is
// not resumed after one (no SA_RESTART), so a reader that stopped reading
// does not hold the stop. A signal ignored when the program starts (nohup, a
// shell's background job) stays ignored. A closed pipe shows as a write
// error, not as a signal.
void installSignals() {
    struct sigaction sa {};
    sa.sa_sigaction = requestStop;
    sigemptyset(&sa.sa_mask);
    for (int sig : vxr::kStopSignals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_SIGINFO;
    for (int sig : vxr::kStopSignals) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        if (sigaction(sig, &sa, nullptr) == 0) sigaddset(&vxr::caughtStopSignals(), sig);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

// For the tests: with VXRSIM_TEST_HOLD naming a file, a run holds once its
// analyses have ended (their files renamed into place), so that a test can
// signal it at that moment.
constexpr const char* kTestHoldVariable = "VXRSIM_TEST_HOLD";

void holdForTest() {
    if (const char* path = std::getenv(kTestHoldVariable); path && *path) vxr::holdUntilRemoved(path);
}

// Runs the analyses with their rows streamed to stdout and the files; the
// exit status. named: the netlist as the messages name it.
int runAnalyses(vxr::Netlist& nl, const std::string& named, vxr::ResultFiles* files, bool stats) {
    vxr::RunOutput out(nl.analyses(), files);
    nl.streamRows(&out);
    int rc = 0;
    bool interrupted = false;
    std::string failure;
    try {
        nl.run([&](const vxr::Table& t, const vxr::AnalysisCmd&) { out.ended(t); });
    } catch (const vxr::Interrupted& e) {
        failure = e.what();
        rc = 1;
        interrupted = true;
    } catch (const vxr::SimError& e) {
        failure = e.what();
        rc = 1;
    }
    holdForTest();
    out.close();
    nl.streamRows(nullptr);
    const size_t done = out.analysesEnded(), all = nl.analyses().size();
    if (files) files->removeUnwritten();
    // Nothing left to write the results to; a failure of its own is still said.
    if (out.stdoutClosed() && !files && failure == out.stdoutFailure()) return 128 + SIGPIPE;
    // The messages go out as the rows do: after a stop, only while stderr's
    // reader takes them.
    vxr::TextOut err(STDERR_FILENO);
    auto say = [&](const std::string& text) { err.put("vxrsim: " + text + "\n"); };
    if (!failure.empty()) say(named + ": " + failure);
    if (!out.incompleteFile().empty()) say("the rows of the failed analysis are in '" + out.incompleteFile() + "'");
    for (auto& st : nl.statistics())
        if (!st.dampedRings.empty()) say(st.analysis + ": " + st.dampedRings);
    if (stats)
        for (auto& st : nl.statistics()) say(st.text());
    if (!out.writeError().empty() && out.writeError() != failure) {
        say(out.writeError());
        rc = 1;
    }
    if (rc != 0 && done < all) say(std::to_string(all - done) + " of " + std::to_string(all) + " analyses not run");
    // Read once: a signal after this point changes nothing.
    const int signal = vxr::stopSignal;
    if (signal == 0) {
        err.flush(true);
        return rc;
    }
    const vxr::StoppedRun stopped = vxr::stoppedRun(rc, signal, interrupted, out.textDropped());
    if (!stopped.note.empty()) say(stopped.note);
    err.flush(true);
    return stopped.status;
}

int describe(const char* path) {
    try {
        auto lib = vxr::ModelLibrary::open(path);
        std::cout << vxr::describeLibrary(*lib);
        return 0;
    } catch (const vxr::SimError& e) {
        std::fprintf(stderr, "vxrsim: %s\n", e.what());
        return 2;
    }
}

int run(int argc, char** argv) {
    if (argc < 2) return usageError("no netlist given");
    if (std::strcmp(argv[1], "describe") == 0)
        return argc == 3 ? describe(argv[2]) : usageError("describe takes one library");
    std::string csvPath, netlist;
    bool quiet = false, stats = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "-o" || a == "-L") {
            if (!hasValue) return usageError("option '" + a + "' needs a value");
            std::string v = argv[++i];
            if (v.empty()) return usageError("option '" + a + "' needs a value");
            if (a == "-o") {
                csvPath = v;
                continue;
            }
            const char* old = std::getenv("VXR_LIBRARY_PATH");
            if (old && *old) v += std::string(":") + old;
            setenv("VXR_LIBRARY_PATH", v.c_str(), 1);
        } else if (a == "-q") {
            quiet = true;
        } else if (a == "-s") {
            stats = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(usage().c_str(), stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("vxrsim, the test host of the vxr model libraries; model interface revisions 1.42, 1.60, 1.87\n");
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option '" + vxr::shown(a) + "'");
        } else if (netlist.empty()) {
            netlist = a;
        } else {
            return usageError("more than one netlist ('" + vxr::shownPath(netlist) + "', '" + vxr::shownPath(a) + "')");
        }
    }
    if (netlist.empty()) return usageError("no netlist given");
    // A stop while the netlist is read ends the reading with where it was
    // (a read that waits on a terminal or a pipe included).
    installSignals();
    const std::string named = vxr::shownPath(netlist);
    std::unique_ptr<vxr::Netlist> nl;
    try {
        nl = vxr::Netlist::parseFile(netlist, !quiet);
        if (nl->analyses().empty()) throw vxr::NetlistError("no analysis requested (.op, .dc, .ac or .tran)");
    } catch (const vxr::SimError& e) {
        std::fprintf(stderr, "vxrsim: %s: %s\n", named.c_str(), e.what());
        return vxr::stopSignal != 0 ? 128 + vxr::stopSignal : 2;
    }
    for (auto& w : nl->warnings()) std::fprintf(stderr, "vxrsim: %s: warning: %s\n", named.c_str(), w.c_str());
    // The output names are checked, and an earlier run's files removed,
    // before the first analysis runs.
    std::unique_ptr<vxr::ResultFiles> files;
    if (!csvPath.empty()) {
        std::vector<vxr::AnalysisCmd::Kind> kinds;
        for (auto& a : nl->analyses()) kinds.push_back(a.kind);
        try {
            files = std::make_unique<vxr::ResultFiles>(csvPath, kinds);
        } catch (const vxr::SimError& e) {
            std::fprintf(stderr, "vxrsim: %s\n", e.what());
            return 2;
        }
    }
    return runAnalyses(*nl, named, files.get(), stats);
}

} // namespace

// Last resort: whatever escapes is a message and a bad-input exit, not an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vxrsim: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vxrsim: unexpected failure\n");
    }
    return 2;
}

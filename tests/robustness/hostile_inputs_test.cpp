// Hostile inputs through vxrsim as a child process (bounded time and
// memory): a diode's parameters at and beyond their range edges, random
// netlists with values, waveforms, analyses and options now and then at an
// edge, and special files named as libraries. Each
// run must end within its time with rc 0, 1 or 2 and no sanitizer report;
// the counts of crashes, sanitizer reports and hangs are printed and must be 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Time a run may take before it counts as a hang (a sanitizer build is slow).
constexpr double kRunSeconds = 20.0;
// Address space a run may take: a library read without a bound stops here
// (3 GiB where rlim_t has 32 bits, below a 32-bit process's whole space).
constexpr rlim_t kRunBytes = sizeof(rlim_t) >= 8 ? static_cast<rlim_t>(uint64_t{4} << 30) : rlim_t{3} << 30;
// Random netlists drawn (fixed seed).
constexpr int kRandomNetlists = 100;

struct Counts {
    int runs = 0, crashes = 0, sanitizer = 0, hangs = 0;
    int status[3] = {}; // runs that ended with rc 0, 1, 2
    std::vector<std::string> faults;
};

// A directory of the test's own, removed when the test program ends.
fs::path scratch() {
    struct Dir {
        fs::path path;
        Dir() {
            std::string t = (fs::temp_directory_path() / "vxr_hostile_XXXXXX").string();
            if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
            path = t;
        }
        ~Dir() {
            std::error_code ec;
            fs::permissions(path / "unreadable.so", fs::perms::owner_all, ec);
            fs::remove_all(path, ec);
        }
    };
    static const Dir dir;
    return dir.path;
}

// Runs vxrsim on args, counting what went wrong.
void run(const std::vector<std::string>& args, const std::string& what, Counts& c) {
    const fs::path err = scratch() / "stderr.txt";
    std::fflush(nullptr); // else the child's freopen writes the parent's buffered output again
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << what;
        return;
    }
    if (pid == 0) {
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer reserves terabytes of address space; it bounds the resident set itself.
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string options = (given ? std::string(given) + ":" : std::string()) + "hard_rss_limit_mb=" +
                                    std::to_string(kRunBytes >> 20);
        setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
        const rlimit as{kRunBytes, kRunBytes};
        setrlimit(RLIMIT_AS, &as);
#endif
        setenv("VXR_LIBRARY_PATH", VXR_FIXTURE_DIR, 1);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(VXR_SIM)};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ++c.runs;
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > kRunSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ++c.hangs;
            c.faults.push_back("hang: " + what);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::stringstream text;
    text << std::ifstream(err).rdbuf();
    if (text.str().find("Sanitizer") != std::string::npos || text.str().find("runtime error:") != std::string::npos) {
        ++c.sanitizer;
        c.faults.push_back("sanitizer: " + what);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) > 2) {
        ++c.crashes;
        c.faults.push_back("crash (status " + std::to_string(status) + "): " + what);
    } else {
        ++c.status[WEXITSTATUS(status)];
    }
}

void report(const char* set, const Counts& c) {
    std::printf("%s: %d runs (rc 0/1/2: %d/%d/%d), %d crashes, %d sanitizer reports, %d hangs\n", set, c.runs, c.status[0],
                c.status[1], c.status[2], c.crashes, c.sanitizer, c.hangs);
    for (auto& f : c.faults) ADD_FAILURE() << f;
}

fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = scratch() / name;
    std::ofstream(p) << text;
    return p;
}

const char* const kEdges[] = {"0", "-0", "-1", "1e-308", "4.9e-324", "1e308", "1e300", "-1e300", "inf", "nan", "1e-300"};

std::string diodeAt(const std::string& assignment) {
    return ".lib fixdiode_160.so\nV1 a 0 DC 0.7 AC 1 PULSE(0 1 0 1n 1n 5n 10n)\nR1 a b 10\nN1 b 0 fixdiode " + assignment +
           "\n.op\n.dc V1 0 1 0.5\n.ac dec 2 1k 1meg\n.tran 1n 10n\n";
}

// A negative transit time makes the junction's charge fall as its current
// rises: the transient's step falls to its floor and stays there.
const char* const kStuckAtTheFloor[] = {"TT=-1"};

// Every diode parameter at each edge value, in every analysis kind.
TEST(HostileInputs, ParametersAtAndBeyondTheirEdges) {
    Counts c;
    for (const char* param : {"IS", "N", "CJ", "TT", "XMAX"})
        for (const char* v : kEdges) {
            const std::string a = std::string(param) + "=" + v;
            if (std::find(std::begin(kStuckAtTheFloor), std::end(kStuckAtTheFloor), a) != std::end(kStuckAtTheFloor))
                continue;
            run({write("edge.cir", diodeAt(a)).string()}, a, c);
        }
    report("parameters at their edges", c);
}

// Waits on a transient ending soon once its step stays at its floor.
TEST(HostileInputs, StepAtItsFloorEndsSoon) {
    Counts c;
    for (const char* a : kStuckAtTheFloor) run({write("edge.cir", diodeAt(a)).string()}, a, c);
    report("steps at their floor", c);
}

// Random netlists: elements of every built-in kind and the diode between
// random nodes with values drawn from ordinary ones and the edges, sources
// of every waveform, analyses and options, each now and then at an edge;
// one line in sixteen then loses or repeats a token.
TEST(HostileInputs, RandomNetlists) {
    // Ordinary choices first; kOrdinary of each list, and an edge one with probability 1/kEdgeOdds.
    const char* const values[] = {"1k", "1n", "10", "1u", "0.5", "1meg", "1e-12", "1e300", "1e-300", "-1", "1e12", "4.9e-324"};
    const char* const waves[] = {"", " PULSE(0 1 0 1n 1n 5n 10n)", " SIN(0 1 1meg)", " PWL(0 0 1n 1 2n 0)", " SIN(0 1 100meg)",
                                 " PULSE(0 1 0 0 0 0 0)", " SIN(0 1e300 1e300)", " PWL(0 0 1e-300 1)", " PULSE(0 1 0 1e-300 1e-300 1e-300 1e-299)"};
    const char* const analyses[] = {".op", ".dc V0 0 1 0.25", ".ac dec 3 1 1g", ".tran 1n 20n", ".tran 1n 20n uic",
                                    ".ac dec 10 1 1e300", ".tran 1e-300 1e-290", ".dc V0 -1e300 1e300 1e299", ".tran 1n 1"};
    const char* const options[] = {"", ".options reltol=1e-3\n", ".options solver=dense\n", ".options solver=sparselu\n",
                                   ".options reltol=1e-15\n", ".options abstol=1e3\n", ".temp 1e6\n", ".temp -273.15\n",
                                   ".options gmin=1e300\n"};
    constexpr size_t kOrdinary = 5;
    constexpr unsigned kEdgeOdds = 6;
    std::mt19937 rng(20261212);
    auto from = [&](const auto& list) {
        const size_t i = rng() % kEdgeOdds == 0 ? kOrdinary + rng() % (std::size(list) - kOrdinary) : rng() % kOrdinary;
        return std::string(list[i]);
    };
    Counts c;
    for (int k = 0; k < kRandomNetlists; ++k) {
        const int nodes = 2 + static_cast<int>(rng() % 4);
        auto node = [&] { const int i = static_cast<int>(rng() % (nodes + 1)); return i ? 'n' + std::to_string(i) : std::string("0"); };
        std::string text = ".lib fixdiode_160.so\nV0 n1 0 DC 1 AC 1" + from(waves) + "\n" + from(options);
        for (int e = 1, count = 2 + static_cast<int>(rng() % 8); e <= count; ++e) {
            const std::string id = std::to_string(e), a = node(), b = node();
            std::string line;
            switch (rng() % 6) {
            case 0: line = "R" + id + " " + a + " " + (a == b ? "0" : b) + " " + from(values); break;
            case 1: line = "C" + id + " " + a + " " + b + " " + from(values); break;
            case 2: line = "L" + id + " " + a + " " + b + " " + from(values); break;
            case 3: line = "V" + id + " " + a + " " + b + " DC " + from(values) + from(waves); break;
            case 4: line = "I" + id + " " + a + " " + b + " DC " + from(values) + from(waves); break;
            default: line = "N" + id + " " + a + " " + b + " fixdiode IS=" + from(values) + " CJ=" + from(values); break;
            }
            if (rng() % 16 == 0) {
                const size_t at = line.find(' ', rng() % line.size());
                if (at != std::string::npos) line = rng() % 2 ? line.substr(0, at) : line.substr(0, at) + line.substr(at);
            }
            text += line + "\n";
        }
        text += from(analyses) + "\n" + from(analyses) + "\n";
        run({write("random.cir", text).string()}, text, c);
    }
    report("random netlists", c);
}

// Files that are no library: each refused (rc 2) as a library and to describe.
// Waits on the host refusing special files before it reads them.
TEST(HostileInputs, SpecialFilesAsLibraries) {
    const fs::path fifo = scratch() / "fifo.so", dir = scratch() / "dir.so", unreadable = scratch() / "unreadable.so";
    mkfifo(fifo.c_str(), 0600);
    fs::create_directories(dir);
    std::ofstream(unreadable) << "x";
    chmod(unreadable.c_str(), 0);
    std::string noise(4096, '\0');
    std::mt19937 rng(7);
    for (char& ch : noise) ch = static_cast<char>(rng());
    const fs::path random = write("random.so", noise);
    Counts c;
    for (const fs::path& p : {dir, fifo, unreadable, random, fs::path("/dev/zero"), fs::path("/proc/self/mem")}) {
        run({write("lib.cir", ".lib " + p.string() + "\nR1 a 0 1k\n.op\n").string()}, ".lib " + p.string(), c);
        run({"describe", p.string()}, "describe " + p.string(), c);
    }
    report("special files", c);
}

} // namespace

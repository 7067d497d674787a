// Peak memory of a run against the rows it prints: an R-C transient of N
// print points, each run in a process of its own, whose peak resident size
// the kernel reports. "streamed" is vxrsim -o (rows to stdout and a CSV file
// as they come); "kept" is Netlist::run(), which keeps every table whole and
// formats nothing.
//   bench_host_output_memory [rows...]   (default 1e4 1e5 1e6)
#include "vxrhost/Netlist.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Four printed columns (time and three probes) of a sine into an R-C.
std::string netlist(long rows) {
    const double stop = 1e-3, step = stop / static_cast<double>(rows - 1);
    char tran[64];
    std::snprintf(tran, sizeof tran, ".tran %.17g %.17g\n", step, stop);
    return std::string("* output memory benchmark\n.lib ") + VXR_FIXTURE_DIR + "/fixrc_187.so\n" +
           "V1 in 0 DC 0 SIN(0 1 10k)\nN1 in out 0 fixrc R=1k C=10n\n" + tran + ".print tran V(in) V(out) I(V1)\n";
}

struct Peak {
    double megabytes = 0, seconds = 0;
    int status = 0;
};

// Runs child in a process of its own; its peak resident size.
template <class F> Peak measure(F child) {
    std::fflush(stdout); // the child must not write this process's buffer again
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    Peak p;
    struct rusage ru {};
    wait4(pid, &p.status, 0, &ru);
    p.megabytes = static_cast<double>(ru.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return p;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(static_cast<long>(std::atof(argv[i])));
    if (counts.empty()) counts = {10000, 100000, 1000000};
    const std::string dir = "/tmp/vxr_output_memory_" + std::to_string(static_cast<long>(getpid()));
    if (std::system(("mkdir -p " + dir).c_str()) != 0) return 1;
    std::printf("%10s %14s %10s %14s %10s\n", "rows", "streamed MB", "s", "kept MB", "s");
    for (long n : counts) {
        const std::string cir = dir + "/rc.cir";
        if (FILE* f = std::fopen(cir.c_str(), "w")) {
            std::fputs(netlist(n).c_str(), f);
            std::fclose(f);
        }
        const Peak streamed = measure([&] {
            if (!std::freopen("/dev/null", "w", stdout)) return 1;
            execl(VXR_SIM, VXR_SIM, "-q", "-o", (dir + "/out.csv").c_str(), cir.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        const Peak kept = measure([&] {
            auto nl = vxr::Netlist::parseFile(cir);
            nl->circuit().host().echoMessages = false;
            return nl->run().back().rows.size() == static_cast<size_t>(n) ? 0 : 1;
        });
        std::printf("%10ld %14.1f %10.2f %14.1f %10.2f%s\n", n, streamed.megabytes, streamed.seconds, kept.megabytes,
                    kept.seconds, streamed.status || kept.status ? "  (a run failed)" : "");
    }
    return std::system(("rm -rf " + dir).c_str()) == 0 ? 0 : 1;
}

// vxrsim given a path that is no library file (or one too large to be one),
// as `.lib` in a netlist and to `describe`: each refused at once, with exit
// status 2 and the path named.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the front end must take at most to refuse a file.
constexpr double kAnswerWithinSeconds = 1.0;
// After this a hung run is killed, so that the test reports instead of hanging.
constexpr double kKillAfterSeconds = 10.0;
// The unprivileged user a root test drops to, for whom a mode-000 file is unreadable.
constexpr uid_t kNobody = 65534;

struct SimRun {
    int rc = -1; // exit status, or -1 when killed or ended by a signal
    double seconds = 0.0;
    std::string err;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs vxrsim with args (as the unprivileged user when asked and running as
// root), stdout and stderr to files in dir.
SimRun runSim(const std::string& dir, const std::vector<std::string>& args, bool unprivileged) {
    const std::string errPath = dir + "/stderr.txt", outPath = dir + "/stdout.txt";
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(VXR_SIM)};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VXR_SIM, argv.data());
        _exit(127);
    }
    SimRun r;
    int status = 0;
    for (;;) {
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (r.seconds > kKillAfterSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(5000);
    }
    if (WIFEXITED(status)) r.rc = WEXITSTATUS(status);
    r.err = readAll(errPath);
    return r;
}

class LibraryFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vxr_libfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Readable by the unprivileged user the unreadable-file case runs as.
        chmod(dir_.c_str(), 0777);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(LibraryFile, SpecialFilesAreRefusedAtOnceNamingTheFile) {
    const std::string fifo = dir_ + "/library.fifo", unreadable = dir_ + "/unreadable.so", sub = dir_ + "/sub";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
    std::ofstream(unreadable) << "\x7f" "ELF";
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    // Sparse: larger than any library, and refused before a byte is read.
    const std::string huge = dir_ + "/huge.so";
    std::ofstream(huge) << "\x7f" "ELF";
    ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 30), 0);
    chmod(huge.c_str(), 0644);
    struct Case {
        std::string path;
        const char* why; // in the message
        bool unprivileged;
    } cases[] = {{sub, "a directory", false},
                 {"/proc/self/mem", "cannot read the file", false},
                 {"/dev/zero", "a device", false},
                 {fifo, "a FIFO", false},
                 {unreadable, "Permission denied", true},
                 {huge, "more than a library may have", false}};
    for (const Case& c : cases) {
        const std::string netlist = dir_ + "/uses.cir";
        std::ofstream(netlist) << "library file case\n.lib " << c.path << "\nR1 a 0 1k\n.op\n.end\n";
        chmod(netlist.c_str(), 0644);
        for (bool describe : {true, false}) {
            SCOPED_TRACE(c.path + (describe ? " (describe)" : " (.lib)"));
            const SimRun r = describe ? runSim(dir_, {"describe", c.path}, c.unprivileged)
                                   : runSim(dir_, {"-q", netlist}, c.unprivileged);
            EXPECT_EQ(r.rc, 2) << r.err;
            EXPECT_NE(r.err.find("'" + c.path + "'"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
            EXPECT_LT(r.seconds, kAnswerWithinSeconds);
        }
    }
}

} // namespace

// Runs the vxrsim under test (VXR_SIM) as a child process, its stdout and
// stderr to files, for the tests of what the front end says.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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
#include <vector>

namespace {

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

// A test with a directory of its own for its files and runs, readable by
// the unprivileged user, removed after the test.
class SimDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vxr_sim_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        chmod(dir_.c_str(), 0777);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

} // namespace

// vxrsim given a path that is no library file (or one too large to be one),
// as `.lib` in a netlist and to `describe`: each refused at once, with exit
// status 2 and the path named.
#include "sim_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the front end must take at most to refuse a file.
constexpr double kAnswerWithinSeconds = 1.0;

using LibraryFile = SimDirTest;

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

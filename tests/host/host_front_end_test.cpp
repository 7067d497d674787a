// What vxrsim echoes of a user's text when it refuses it: a command-line
// argument or a netlist's name, value or path, however long, is shown by its
// start, cut where a mark says so and gives its length, and the message
// line stays short.
#include "sim_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Far above any message of a refusal that echoes a cut text, far below the
// runaway text itself.
constexpr size_t kLongestLine = 1000;
constexpr size_t kRunaway = 100000;

using FrontEnd = SimDirTest;

size_t longestLine(const std::string& text) {
    size_t most = 0;
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        most = std::max(most, e - b);
        b = e + 1;
    }
    return most;
}

TEST_F(FrontEnd, RefusedUserTextIsEchoedByItsStart) {
    const std::string x(kRunaway, 'x');
    const std::string netlist = dir_ + "/n.cir", good = dir_ + "/good.cir";
    std::ofstream(good) << "a good netlist\nV1 a 0 1\nR1 a 0 1k\n.op\n";
    struct Case {
        std::vector<std::string> args; // "@" is the netlist below
        std::string text;              // the netlist, "" for none
        std::string shown;             // what the message shows of the runaway text
    } cases[] = {
        {{"-" + x}, "", "unknown option '-" + x.substr(0, 39) + "... (100001 characters)'"},
        {{good, "y" + x}, "", "more than one netlist ('" + good + "', 'y" + x.substr(0, 255) + "... (100001 characters)')"},
        {{dir_ + "/" + x}, "", "cannot read netlist '" + (dir_ + "/" + x).substr(0, 256) + "... ("},
        {{"-o", dir_ + "/" + x + ".csv", good}, "", "cannot write '" + (dir_ + "/" + x).substr(0, 256) + "... ("},
        {{"@"}, "title\nR" + x + " a 0 0\n.op\n", "line 2: R" + x.substr(0, 39) + "... (100001 characters): zero resistance"},
        {{"@"}, "title\nR" + x + " a 0 1\nR" + x + " a 0 1\n.op\n",
         "line 3: duplicate element name 'R" + x.substr(0, 39) + "... (100001 characters)'"},
        {{"@"}, "title\nV" + x + " a 0 DC\n.op\n", "line 2: V" + x.substr(0, 39) + "... (100001 characters): DC needs a value"},
        {{"@"}, "title\nN" + x + " a 0 nomodel\n.op\n", "line 2: N" + x.substr(0, 39) + "... (100001 characters): unknown model"},
        {{"@"}, "title\nV1 a 0 1\nR" + x + " a 0 1\n.print ac I(R" + x + ")\n.ac dec 1 1 10\n",
         "line 4: the AC current of 'R" + x.substr(0, 39) + "... (100001 characters)' is not available"},
        {{"@"}, "title\n.options " + x + "=1\n.op\n", "line 2: unknown option '" + x.substr(0, 40) + "... (100000 characters)'"},
        {{"@"}, "title\n.options " + x + "\n.op\n", "line 2: option '" + x.substr(0, 40) + "... (100000 characters)' needs a value"},
        {{"@"}, "title\n.options solver=" + x + "\n.op\n", "line 2: unknown solver '" + x.substr(0, 40) + "... (100000 characters)'"},
        {{"@"}, "title\n.lib " + x + ".so\n.op\n", "line 2: cannot find library '" + x.substr(0, 256) + "... (100003 characters)'"},
        {{"@"}, "title\nV1 a 0 1\nR1 a 0 1k\n.dc V" + x + " 0 1 1\n", "no source 'V" + x.substr(0, 39) + "... (100001 characters)' in the circuit"},
        {{"@"}, "title\nV1 a 0 1\nR1 a 0 1k\n.dc V1 0 1 1 V1 0 1 1\n", "both loops sweep 'V1'"},
        {{"@"}, "title\nV1 a 0 1\nR1 a 0 1k\n.ac " + x + " 1 1 10\n", "unknown sweep type '" + x.substr(0, 40) + "... (100000 characters)'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.substr(0, 60));
        std::vector<std::string> args{"-q"};
        for (const std::string& a : c.args) args.push_back(a == "@" ? netlist : a);
        if (!c.text.empty()) std::ofstream(netlist) << c.text;
        const SimRun r = runSim(dir_, args, false);
        EXPECT_EQ(r.rc, 2) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_LE(longestLine(r.err), kLongestLine) << r.err.substr(0, 2000);
    }
}

} // namespace

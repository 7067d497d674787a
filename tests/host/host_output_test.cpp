// Results on the way out: the text table, the CSV files of a run, and the
// rows of an analysis that fails.
#include "host_test_util.h"
#include "vxrhost/ResultFiles.h"
#include "vxrhost/RunOutput.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>

using namespace vxr;

namespace {

// An RFC 4180 reader, independent of the writer: records of fields.
std::vector<std::vector<std::string>> readCsv(const std::string& s) {
    std::vector<std::vector<std::string>> out(1);
    std::string f;
    bool quoted = false, any = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (quoted) {
            if (ch == '"' && i + 1 < s.size() && s[i + 1] == '"') f += '"', ++i;
            else if (ch == '"') quoted = false;
            else f += ch;
        } else if (ch == '"') {
            quoted = any = true;
        } else if (ch == ',') {
            out.back().push_back(f), f.clear();
        } else if (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out.back().push_back(f), f.clear();
            out.emplace_back();
            ++i;
        } else {
            f += ch;
        }
    }
    if (!f.empty() || !out.back().empty()) out.back().push_back(f);
    if (out.back().empty()) out.pop_back();
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(HostOutput, CsvRecordsHaveTheHeadersFieldCount) {
    const std::vector<std::string> labels = {"V(a,k)", "I(V1)", "say \"hi\"", " lead", std::string(70, 'n')};
    Table t;
    t.columns = labels;
    t.rows = {{1, -1e-200, 0.1, 1e300, -2.5e-203}, {-0.0, 3, 4, 5, 6}};
    auto recs = readCsv(t.csv());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], labels);
    for (auto& r : recs) EXPECT_EQ(r.size(), labels.size());
    for (size_t i = 0; i < t.rows[0].size(); ++i) EXPECT_EQ(std::stod(recs[1][i]), t.rows[0][i]); // round trip
}

TEST(HostOutput, TextTableKeepsEveryValueApart) {
    struct Case {
        std::vector<std::string> columns;
        std::vector<double> row;
    } cases[] = {
        {{std::string(70, 'x')}, {-1e-200}},
        {{"a", "b"}, {-1e-203, -1e-150}},
        {{std::string(200, 'y'), "z"}, {-1.5e-300, 2}},
    };
    for (auto& c : cases) {
        Table t;
        t.columns = c.columns;
        t.rows = {c.row};
        std::istringstream in(t.text());
        std::string header, line;
        std::getline(in, header);
        std::getline(in, line);
        std::istringstream fields(line);
        std::vector<double> got;
        for (std::string f; fields >> f;) got.push_back(std::stod(f));
        ASSERT_EQ(got.size(), c.row.size()) << line;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i] / c.row[i], 1.0, 1e-6) << line;
    }
}

// .op passes, the sweep stops where the diode's current overflows.
std::string failingSecond() {
    return ".lib " + fixture("diode", 187) + "\nV1 a 0 0.5\nN1 a 0 fixdiode IS=1e-14 N=1 XMAX=1e300\n.op\n"
                                            ".dc V1 0 30 1\n.tran 1u 10u\n";
}

TEST(HostOutput, FailingAnalysisKeepsItsRowsAndTheFilesHoldNoStaleOne) {
    auto dir = std::filesystem::temp_directory_path() / ("vxr_out_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string base = (dir / "run.csv").string(), stem = (dir / "run").string();
    for (const char* stale : {".op.csv", ".dc.csv", ".tran.csv", ".tran.incomplete.csv"})
        std::ofstream(stem + stale) << "stale\r\n";
    auto nl = quietNetlist(failingSecond());
    std::vector<AnalysisCmd::Kind> kinds;
    for (auto& a : nl->analyses()) kinds.push_back(a.kind);
    ResultFiles files(base, kinds);
    std::vector<Table> got;
    size_t n = 0;
    EXPECT_THROW(nl->run([&](const Table& t, const AnalysisCmd&) {
        got.push_back(t);
        files.write(n++, t);
    }),
                 SimError);
    files.removeUnwritten();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].complete);
    EXPECT_FALSE(got[1].complete);
    EXPECT_NE(got[1].failure.find("V1 = 19"), std::string::npos) << got[1].failure;
    EXPECT_EQ(got[1].rows.size(), 19u);
    EXPECT_NE(got[1].text().find("INCOMPLETE"), std::string::npos);
    EXPECT_NE(got[1].text().find("*** incomplete: stopped after 19 rows"), std::string::npos);
    EXPECT_EQ(readCsv(slurp(stem + ".op.csv")).size(), 2u);
    EXPECT_EQ(readCsv(slurp(stem + ".dc.incomplete.csv")).size(), 20u);
    for (const char* gone : {".dc.csv", ".tran.csv", ".tran.incomplete.csv"})
        EXPECT_FALSE(std::filesystem::exists(stem + gone)) << gone;
    std::filesystem::remove_all(dir);
}

// Prints each row as it comes, the way the front end does.
struct PrintingSink : RowSink {
    std::string text;
    std::vector<std::vector<double>> rows;
    void begin(const Table& t) override { text += t.textHeader(); }
    void row(const Table& t, const std::vector<double>& values) override {
        text += t.textRow(values);
        rows.push_back(values);
    }
};

TEST(HostOutput, StreamedRowsAreTheTablesRows) {
    const std::string rc = ".lib " + fixture("rc", 187) + "\nV1 in 0 DC 0 AC 1 PULSE(0 1 0 1n 1n 1 2)\n"
                           "N1 in out 0 fixrc R=1k C=1u\n.op\n.dc V1 0 1 0.25\n.ac dec 5 10 100k\n.tran 0.5m 5m\n";
    for (const std::string& netlist : {rc, failingSecond()}) {
        std::vector<Table> whole;
        auto nl = quietNetlist(netlist);
        try {
            nl->run([&](const Table& t, const AnalysisCmd&) { whole.push_back(t); });
        } catch (const SimError&) {
        }
        PrintingSink sink;
        auto streamed = quietNetlist(netlist);
        streamed->streamRows(&sink);
        std::vector<Table> ended;
        try {
            streamed->run([&](const Table& t, const AnalysisCmd&) {
                ended.push_back(t);
                sink.text += t.textFooter(true);
            });
        } catch (const SimError&) {
        }
        ASSERT_EQ(ended.size(), whole.size());
        std::string wholeText;
        std::vector<std::vector<double>> wholeRows;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_TRUE(ended[i].rows.empty()) << "rows kept while streamed";
            EXPECT_EQ(ended[i].rowsProduced(), whole[i].rows.size());
            EXPECT_EQ(ended[i].complete, whole[i].complete);
            Table t = whole[i];
            t.complete = true; // the streamed header comes before the end is known
            wholeText += t.text() + whole[i].textFooter(true);
            wholeRows.insert(wholeRows.end(), t.rows.begin(), t.rows.end());
        }
        EXPECT_EQ(sink.rows, wholeRows);
        EXPECT_EQ(sink.text, wholeText);
    }
}

TEST(HostOutput, TextColumnsKeepTheirWidthForEveryValue) {
    Table t;
    t.columns = {"time", std::string(20, 'v')};
    const std::string header = t.textHeader();
    for (double v : {0.0, -1.5e-300, 1e300, -1e-5, std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::infinity()}) {
        const std::string row = t.textRow({v, v});
        EXPECT_EQ(row.size(), header.size()) << row; // every column ends where its label does
        std::istringstream fields(row);
        std::vector<std::string> got;
        for (std::string f; fields >> f;) got.push_back(f);
        EXPECT_EQ(got.size(), 2u) << row;
    }
}

TEST(HostOutput, FileNamesAndUnwritablePaths) {
    auto dir = std::filesystem::temp_directory_path() / "vxr_names";
    std::filesystem::create_directories(dir);
    {
        ResultFiles f((dir / "x.csv").string(), {AnalysisCmd::OP, AnalysisCmd::DC, AnalysisCmd::DC, AnalysisCmd::TRAN});
        EXPECT_EQ(f.path(0), (dir / "x.op.csv").string());
        EXPECT_EQ(f.path(1), (dir / "x.dc1.csv").string());
        EXPECT_EQ(f.path(2), (dir / "x.dc2.csv").string());
        EXPECT_EQ(f.incompletePath(3), (dir / "x.tran.incomplete.csv").string());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir)); // no temporary left
    try {
        ResultFiles f((dir / "missing" / "x.csv").string(), {AnalysisCmd::OP});
        ADD_FAILURE() << "unwritable path accepted";
    } catch (const SimError& e) {
        EXPECT_NE(std::string(e.what()).find("missing/x.op.csv"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
}

// Something other than a file at NAME.lock is refused by the lock's name,
// and nothing is created through it or left beside it.
TEST(HostOutput, LockNameHeldByOtherThanAFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vxr_lock_kinds";
    struct Case {
        const char* what;
        void (*make)(const fs::path& lock);
        const char* message;
    } cases[] = {
        {"a dangling symbolic link", [](const fs::path& l) { fs::create_symlink("target.txt", l); },
         "a symbolic link of that name is in the way"},
        {"a symbolic link to a file",
         [](const fs::path& l) {
             std::ofstream(l.parent_path() / "target.txt") << "kept";
             fs::create_symlink("target.txt", l);
         },
         "a symbolic link of that name is in the way"},
        {"a directory", [](const fs::path& l) { fs::create_directory(l); }, "a directory of that name is in the way"},
        {"a FIFO", [](const fs::path& l) { ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0); },
         "something other than a file has that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path lock = dir / "x.lock";
        c.make(lock);
        const bool hadTarget = fs::exists(dir / "target.txt");
        try {
            ResultFiles f((dir / "x.csv").string(), {AnalysisCmd::OP, AnalysisCmd::TRAN});
            ADD_FAILURE() << "lock name accepted";
        } catch (const SimError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("'" + lock.string() + "': " + c.message), std::string::npos) << m;
        }
        EXPECT_EQ(fs::exists(dir / "target.txt"), hadTarget);
        if (hadTarget) {
            EXPECT_EQ(slurp((dir / "target.txt").string()), "kept");
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(lock)));
        for (auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "x.lock" || name == "target.txt") << name << " left";
        }
    }
    fs::remove_all(dir);
}

TEST(HostOutput, DamagedLibraryIsNamed) {
    auto dir = std::filesystem::temp_directory_path() / "vxr_trunc";
    std::filesystem::create_directories(dir);
    const std::string whole = slurp(fixture("diode", 187));
    struct Case {
        std::string name, bytes, message;
    } cases[] = {
        {"trunc.so", whole.substr(0, 20000), "damaged file"},
        {"header.so", whole.substr(0, 40), "damaged file"},
        {"text.so", "not a library\n", "no ELF or PE header"},
    };
    for (auto& c : cases) {
        const std::string p = (dir / c.name).string();
        std::ofstream(p, std::ios::binary) << c.bytes;
        for (const std::string& text : {".lib " + p + "\n.op\n"}) {
            try {
                quietNetlist(text);
                ADD_FAILURE() << c.name << " loaded";
            } catch (const NetlistError& e) {
                const std::string m = e.what();
                EXPECT_NE(m.find(c.message), std::string::npos) << m;
                EXPECT_NE(m.find(c.name), std::string::npos) << m;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(HostOutput, NodeNamesInAnyCase) {
    // Node names are case-insensitive like element names.
    auto t = quietNetlist("V1 A 0 2\nR1 a B 1k\nR2 b 0 1k\n.op\n.print V(b) I(v1)\n")->run();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].rows[0][0], 1.0);
    EXPECT_THROW(quietNetlist("V1 a 0 1\nR1 a 0 1k\nr1 a 0 2k\n.op\n"), NetlistError);
}

// A library's error is echoed once its call has returned, unless the stop
// it asks for carries it into the failure the front end prints, with every
// other error of that call, echoed or not (-q): each error reaches stderr
// once, warnings as they come, in the order they came.
TEST(HostOutput, LibraryErrorIsEchoedOrCarriedByTheStopNotBoth) {
    constexpr int kInfo = 0, kWarning = 1, kError = 2, kExit = -1;
    struct Step {
        int severity; // kExit: the library asks to stop
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool echo;
        const char* stderrText;
        const char* failure; // "" when the call ends without one
        bool checked = true; // false: the host goes without checking (a call while it is destroyed)
    } cases[] = {
        {"error alone", {{kError, "A"}}, true, "error: instance 'N1' at t = 1e-06: A\n", ""},
        {"error, then the stop", {{kError, "A"}, {kExit, ""}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A"},
        {"two errors, then the stop", {{kError, "A"}, {kError, "B"}, {kExit, ""}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A; B"},
        {"error after the stop", {{kError, "A"}, {kExit, ""}, {kError, "C"}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A; C"},
        {"two errors on two lines each", {{kError, "A\n   [ context ]"}, {kError, "B\n   [ context ]"}, {kExit, ""}}, true,
         "", "instance 'N1' requested the simulation to stop at t = 1e-06: A [ context ]; B [ context ]"},
        {"one error on two lines", {{kError, "A\n   [ context ]"}, {kExit, ""}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A [ context ]"},
        // The context that names the failing instance alone is the failure's
        // own, and left out, one error or several; any other context stays,
        // and a text that starts on its second line is kept whole.
        {"one error with its instance's context", {{kError, "A\n   [ instance 'N1' of module type 'M' ]\n"}, {kExit, ""}},
         true, "", "instance 'N1' requested the simulation to stop at t = 1e-06: A"},
        {"two errors with their instance's context",
         {{kError, "A\n   [ instance 'N1' of module type 'M' ]"}, {kError, "B\n   [ instance 'N1' of module type 'M' ]"},
          {kExit, ""}},
         true, "", "instance 'N1' requested the simulation to stop at t = 1e-06: A; B"},
        {"another instance's context", {{kError, "A\n   [ instance 'N12' of module type 'M' ]"}, {kExit, ""}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A [ instance 'N12' of module type 'M' ]"},
        {"an id's context", {{kError, "A\n   ['m', instance 'N1' of module type 'M' ]"}, {kExit, ""}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A ['m', instance 'N1' of module type 'M' ]"},
        {"a text on its second line, beside another",
         {{kError, "\nIn $f(), X.\n   [ instance 'N1' of module type 'M' ]"}, {kError, "B"}, {kExit, ""}}, true, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: In $f(), X.; B"},
        {"warning, then the stop", {{kWarning, "W"}, {kExit, ""}}, true, "warning: instance 'N1' at t = 1e-06: W\n",
         "instance 'N1' requested the simulation to stop at t = 1e-06: W"},
        {"error, then an info", {{kError, "A"}, {kInfo, "I"}}, true,
         "error: instance 'N1' at t = 1e-06: A\ninfo: instance 'N1' at t = 1e-06: I\n", ""},
        // What follows an error in the call waits with it: echoed in order
        // once the call ends, or after the failure took the error.
        {"error, a warning, then the stop", {{kError, "A"}, {kWarning, "W"}, {kError, "B"}, {kExit, ""}}, true,
         "warning: instance 'N1' at t = 1e-06: W\n", "instance 'N1' requested the simulation to stop at t = 1e-06: A; B"},
        {"not echoed (-q)", {{kError, "A"}}, false, "", ""},
        {"not echoed, then the stop", {{kError, "A"}, {kExit, ""}}, false, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A"},
        {"not echoed, two errors, then the stop", {{kError, "A"}, {kError, "B"}, {kExit, ""}}, false, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A; B"},
        {"not echoed, an error, a warning, then the stop", {{kError, "A"}, {kWarning, "W"}, {kExit, ""}}, false, "",
         "instance 'N1' requested the simulation to stop at t = 1e-06: A; W"},
        // A stop nobody reports leaves its error echoed.
        {"stop never checked", {{kError, "A"}, {kExit, ""}}, true, "error: instance 'N1' at t = 1e-06: A\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        testing::internal::CaptureStderr();
        {
            HostServices host;
            host.echoMessages = c.echo;
            // The library's call, then the check after it.
            for (const Step& s : c.steps) {
                if (s.severity == kExit) host.systemRequest("exit", 1, "N1", "N1", "t = 1e-06");
                else host.message(s.severity, s.text, "N1", "t = 1e-06");
            }
            try {
                if (c.checked) host.checkExit();
            } catch (const ElementError& e) {
                failure = e.what();
                EXPECT_EQ(e.element, "N1");
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        EXPECT_EQ(failure, c.failure);
    }
}

// A progress line as drawn: "\rvxrsim: ANALYSIS[ F %][, N steps], N rows,
// T s" and the erasure of the line's rest; -1 for a part not found.
struct DrawnLine {
    std::string text, analysis;
    long steps = -1, rows = -1;
    double seconds = -1;
};

std::vector<DrawnLine> drawnLines(const std::string& terminal) {
    const std::string open = "\rvxrsim: ", close = " s\x1b[K";
    std::vector<DrawnLine> lines;
    for (size_t at = terminal.find(open); at != std::string::npos; at = terminal.find(open, at + 1)) {
        const size_t end = terminal.find(close, at);
        if (end == std::string::npos) break;
        DrawnLine d;
        d.text = terminal.substr(at + open.size(), end - at - open.size());
        d.analysis = d.text.substr(0, d.text.find_first_of(" ,"));
        // The number before a word ends at the space before it.
        auto numberBefore = [&](size_t word) { return d.text.substr(d.text.rfind(' ', word - 1) + 1); };
        if (const size_t steps = d.text.find(" steps, "); steps != std::string::npos) d.steps = std::stol(numberBefore(steps));
        if (const size_t rows = d.text.find(" rows, "); rows != std::string::npos) {
            d.rows = std::stol(numberBefore(rows));
            d.seconds = std::stod(d.text.substr(rows + 7));
        }
        lines.push_back(d);
    }
    return lines;
}

// The progress line drawn before a transient's first printed row (a late
// start time) names the transient and the time since it started, read from
// a clock that moves only when it is read.
TEST(HostOutput, ProgressLineBeforeTheFirstRowNamesTheAnalysisAndItsTime) {
    using Clock = std::chrono::steady_clock;
    const std::string circuit = ".lib " + fixture("rc", 187) + "\nV1 in 0 DC 0 PULSE(0 1 0 1n 1n 10u 20u)\n"
                                                                "N1 in out 0 fixrc R=1k C=10n\n";
    const struct {
        const char* name;
        const char* analyses;
    } cases[] = {
        {"transient alone", ".tran 1u 1m 0.9m\n"},
        {"transient after a sweep", ".dc V1 0 1 0.5\n.tran 1u 1m 0.9m\n"},
    };
    // The clock starts far from 0 (as a machine's uptime) and each reading
    // is a tick later.
    constexpr double kTick = 0.01, kClockStart = 5000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto nl = quietNetlist(circuit + c.analyses);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        long readings = 0;
        auto now = [&] {
            return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(kClockStart + kTick * static_cast<double>(readings++))));
        };
        double elapsed = 0;
        {
            RunOutput sink(nl->analyses(), nullptr, RunTerminal{fileno(out), fileno(err), true, now});
            const long first = readings;
            nl->streamRows(&sink);
            nl->run([&](const Table& t, const AnalysisCmd&) { sink.ended(t); });
            sink.close();
            nl->streamRows(nullptr);
            elapsed = kTick * static_cast<double>(readings - first);
        }
        std::fseek(err, 0, SEEK_END); // the line went to the descriptor, past the stream's buffer
        std::string text(static_cast<size_t>(std::ftell(err)), '\0');
        std::rewind(err);
        ASSERT_EQ(std::fread(text.data(), 1, text.size(), err), text.size());
        std::fclose(out);
        std::fclose(err);
        int beforeFirstRow = 0;
        for (const DrawnLine& d : drawnLines(text)) {
            SCOPED_TRACE(d.text);
            ASSERT_GE(d.rows, 0) << "no rows and time";
            EXPECT_LE(d.seconds, elapsed);
            if (d.rows == 0 && d.steps > 0) {
                ++beforeFirstRow;
                EXPECT_EQ(d.analysis, ".tran");
            }
        }
        EXPECT_GT(beforeFirstRow, 0) << text;
    }
}

} // namespace

// A stop that interrupted an analysis or cut the printed table short ends
// the run as stopped (128 + the signal's number); one that came once the
// analyses had ended stopped nothing: the run keeps its own status, success
// or a failure of its own, and says why the signal changed nothing.
TEST(HostOutput, StopOnceTheAnalysesEndedStopsNothing) {
    struct Case {
        int status, signal;
        bool interrupted, textDropped;
        int wantStatus;
        const char* wantNote;
    } cases[] = {
        {0, SIGTERM, false, false, 0, "SIGTERM came once the analyses had ended: nothing was stopped"},
        {1, SIGINT, false, false, 1, "SIGINT came once the analyses had ended: nothing was stopped"},
        {1, SIGINT, true, false, 130, ""},
        {1, SIGHUP, true, true, 129, ""},
        {0, SIGTERM, false, true, 143, "stopped by SIGTERM once the analyses had ended: the printed table is cut short"},
    };
    for (const Case& c : cases) {
        const StoppedRun r = stoppedRun(c.status, c.signal, c.interrupted, c.textDropped);
        EXPECT_EQ(r.status, c.wantStatus) << c.wantNote;
        EXPECT_EQ(r.note, c.wantNote);
    }
}

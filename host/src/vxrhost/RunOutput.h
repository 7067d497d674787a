// Where the front end sends a run's rows as they are accepted: the text
// table on stdout, the CSV files (ResultFiles) and, when stderr is a
// terminal, a progress line there.
#pragma once

#include "vxrhost/Netlist.h"
#include "vxrhost/ResultFiles.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace vxr {

// Text written to a file descriptor through a buffer. A write error ends the
// writing; the descriptor's later text is dropped.
class TextOut {
public:
    explicit TextOut(int fd);
    void put(const std::string& text);
    // Writes what the buffer holds (at once on a terminal, else in blocks
    // or once a fraction of a second has passed, unless forced).
    void flush(bool force);
    bool terminal() const { return terminal_; }
    // 0, or the error that ended the writing (EINTR: the reader took no
    // more text once a stop was requested).
    int error() const { return error_; }

private:
    int fd_;
    bool terminal_;
    int error_ = 0;
    std::string buffer_;
    std::chrono::steady_clock::time_point lastFlush_;
};

// Where a run's text goes: the table to out and, when progress is set, the
// progress line to err; now is the clock the progress line's times read.
struct RunTerminal {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    int out = STDOUT_FILENO;
    int err = STDERR_FILENO;
    bool progress = isatty(STDERR_FILENO) != 0;
    Clock now = std::chrono::steady_clock::now;
};

// The progress line: analysis, how far, steps, rows and the time since the
// analysis started. Drawn once the run has taken longer than a moment.
class ProgressLine {
public:
    explicit ProgressLine(const RunTerminal& term);
    // The analysis starts (before its first step or row).
    void start(const AnalysisCmd& a);
    // A row or a time step: fraction of the analysis done (negative: unknown).
    void advance(double fraction, bool step);
    // Erases the line; whether it was shown.
    bool clear();
    void redraw(); // after other text reached the terminal

private:
    bool due() const;
    void draw();
    int fd_;
    bool active_;
    RunTerminal::Clock now_;
    bool shown_ = false;
    std::string analysis_;
    double fraction_ = -1.0;
    long steps_ = 0, rows_ = 0;
    std::chrono::steady_clock::time_point runStart_, analysisStart_, lastDraw_;
};

// How a run that a stop signal reached ends. A stop that interrupted an
// analysis or cut the printed table short ends it with 128 + the signal's
// number; one that came once the analyses had ended stopped nothing, and
// the run keeps its own status (0, or 1 for a failure of its own), so that a
// script neither takes a stopped run for a finished one nor throws away
// complete results.
struct StoppedRun {
    int status;
    std::string note; // what the run says of the stop; "" where its failure line says it
};
StoppedRun stoppedRun(int status, int signal, bool interrupted, bool textDropped);

class RunOutput : public RowSink {
public:
    // files may be null (no -o).
    RunOutput(const std::vector<AnalysisCmd>& analyses, ResultFiles* files, const RunTerminal& term = {});
    void starting() override;
    void begin(const Table& t) override;
    void row(const Table& t, const std::vector<double>& values) override;
    void step(double time) override;
    // The analysis ended (complete or not): its footer and its file.
    void ended(const Table& t);
    // The last of the text written and the progress line cleared.
    void close();

    // stdout was closed by its reader (EPIPE): the printing stopped.
    bool stdoutClosed() const { return out_.error() == EPIPE; }
    // stdout's reader took no more text once a stop was requested: the
    // printed table is cut short.
    bool textDropped() const { return out_.error() == EINTR; }
    // The failure that ended a run without files when stdout could not be
    // written ("" if none did).
    const std::string& stdoutFailure() const { return stdoutFailure_; }
    // Why stdout or a result file could not be written ("" if they could,
    // or stdout's reader closed it or took no more text after a stop).
    std::string writeError() const;
    // The file the rows of an analysis that failed went to ("" if none).
    const std::string& incompleteFile() const { return incompleteFile_; }
    size_t analysesEnded() const { return index_; }

private:
    void print(const std::string& text);
    double fractionDone(const std::vector<double>& values) const;
    const std::vector<AnalysisCmd>& analyses_;
    ResultFiles* files_;
    TextOut out_;
    ProgressLine progress_;
    size_t index_ = 0; // analysis running
    bool begun_ = false;
    long rows_ = 0;
    double expectedRows_ = 0;
    std::string fileError_, incompleteFile_, stdoutFailure_;
};

} // namespace vxr

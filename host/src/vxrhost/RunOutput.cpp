#include "vxrhost/RunOutput.h"

#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/StopRequest.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vxr {

namespace {
using Clock = std::chrono::steady_clock;

// Text for a pipe or a file goes out in blocks of this size, or once this
// time has passed since the last write, so a reader sees the run advance.
constexpr size_t kOutBlock = 1 << 16;
constexpr double kOutLatency = 0.25; // seconds
// The progress line appears once the run has taken this long, and is
// redrawn at most this often.
constexpr double kProgressAfter = 1.0; // seconds
constexpr double kProgressEvery = 0.2; // seconds
// Width of the progress line where the terminal's is not known.
constexpr int kDefaultColumns = 80;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Once a stop is requested, text goes out only while the reader takes it:
// each piece waits at most this long for room.
constexpr int kStopWriteWait = 200; // milliseconds

// Writes all of text to fd; returns 0 or the error. Once a stop is requested
// it writes in pieces no larger than PIPE_BUF, each once fd has room for it
// (so that no write blocks), and returns EINTR when fd has none.
int writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        size_t piece = n;
        if (stopSignal != 0) {
            pollfd pf{fd, POLLOUT, 0};
            const int ready = ::poll(&pf, 1, kStopWriteWait);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return EINTR;
            piece = std::min<size_t>(n, PIPE_BUF);
        }
        const ssize_t k = ::write(fd, p, piece);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return k < 0 ? errno : EIO;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return 0;
}
} // namespace

TextOut::TextOut(int fd) : fd_(fd), terminal_(isatty(fd) != 0), lastFlush_(Clock::now()) {}

void TextOut::put(const std::string& text) {
    if (!error_) buffer_ += text;
}

void TextOut::flush(bool force) {
    if (error_ || buffer_.empty()) return;
    const auto now = Clock::now();
    if (!force && !terminal_ && buffer_.size() < kOutBlock && seconds(lastFlush_, now) < kOutLatency) return;
    error_ = writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    lastFlush_ = now;
}

ProgressLine::ProgressLine(const RunTerminal& term)
    : fd_(term.err), active_(term.progress), now_(term.now), runStart_(now_()), analysisStart_(runStart_) {}

void ProgressLine::start(const AnalysisCmd& a) {
    analysis_ = std::string(".") + AnalysisCmd::kindName(a.kind);
    fraction_ = -1.0;
    steps_ = rows_ = 0;
    analysisStart_ = now_();
}

bool ProgressLine::due() const {
    const auto now = now_();
    return active_ && seconds(runStart_, now) >= kProgressAfter && (!shown_ || seconds(lastDraw_, now) >= kProgressEvery);
}

void ProgressLine::advance(double fraction, bool step) {
    if (fraction >= 0) fraction_ = std::min(fraction, 1.0);
    ++(step ? steps_ : rows_);
    if (due()) draw();
}

void ProgressLine::redraw() {
    if (active_) draw();
}

void ProgressLine::draw() {
    char line[160];
    int n = std::snprintf(line, sizeof line, "\rvxrsim: %s", analysis_.c_str());
    auto add = [&](const char* fmt, auto... v) {
        if (n > 0 && n < static_cast<int>(sizeof line)) n += std::snprintf(line + n, sizeof line - n, fmt, v...);
    };
    if (fraction_ >= 0) add(" %5.1f %%", 100.0 * fraction_);
    if (steps_ > 0) add(", %ld steps", steps_);
    lastDraw_ = now_();
    add(", %ld rows, %.1f s", rows_, seconds(analysisStart_, lastDraw_));
    int columns = kDefaultColumns;
    struct winsize ws;
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) columns = ws.ws_col;
    n = std::min({n, static_cast<int>(sizeof line) - 1, columns}); // "\r" takes no column
    std::string text(line, static_cast<size_t>(std::max(n, 0)));
    text += "\x1b[K";
    if (writeAll(fd_, text.data(), text.size()) != 0) active_ = false;
    shown_ = true;
}

bool ProgressLine::clear() {
    if (!shown_) return false;
    const char erase[] = "\r\x1b[K";
    writeAll(fd_, erase, sizeof erase - 1);
    shown_ = false;
    return true;
}

RunOutput::RunOutput(const std::vector<AnalysisCmd>& analyses, ResultFiles* files, const RunTerminal& term)
    : analyses_(analyses), files_(files), out_(term.out), progress_(term) {}

void RunOutput::starting() { progress_.start(analyses_.at(index_)); }

void RunOutput::print(const std::string& text) {
    if (out_.error()) return;
    out_.put(text);
    // On a terminal the rows go above the progress line.
    const bool shown = out_.terminal() && progress_.clear();
    out_.flush(false);
    if (shown) progress_.redraw();
    // Given up on a stop: without files the run has nothing left to write to.
    if (out_.error() == EINTR && !files_) stopIfRequested();
    // Without files, text nobody can read ends the run.
    if (out_.error() && out_.error() != EINTR && !files_) {
        stdoutFailure_ = "cannot write the standard output: " + std::string(std::strerror(out_.error()));
        throw SimError(stdoutFailure_);
    }
}

void RunOutput::begin(const Table& t) {
    const AnalysisCmd& a = analyses_.at(index_);
    begun_ = true;
    rows_ = 0;
    expectedRows_ = 0;
    try {
        if (a.kind == AnalysisCmd::DC) expectedRows_ = dcSweepRows(SweepSpec{a.source, a.a, a.b, a.c}, a.nested ? &a.outer : nullptr);
        if (a.kind == AnalysisCmd::AC) expectedRows_ = std::floor(acSweepRows(a.acType, a.points, a.a, a.b) + 1e-9);
    } catch (const SimError&) {
    }
    print(index_ ? '\n' + t.textHeader() : t.textHeader());
    if (!files_) return;
    if (!fileError_.empty()) throw SimError(fileError_);
    try {
        files_->begin(index_, t);
    } catch (const SimError& e) {
        fileError_ = e.what();
        throw;
    }
}

double RunOutput::fractionDone(const std::vector<double>& values) const {
    const AnalysisCmd& a = analyses_.at(index_);
    if (a.kind == AnalysisCmd::TRAN) return values.empty() || !(a.tran.tstop > 0) ? -1.0 : values[0] / a.tran.tstop;
    return expectedRows_ > 0 ? static_cast<double>(rows_) / expectedRows_ : -1.0;
}

void RunOutput::row(const Table& t, const std::vector<double>& values) {
    ++rows_;
    print(t.textRow(values));
    if (files_) {
        try {
            files_->row(index_, values);
        } catch (const SimError& e) {
            if (fileError_.empty()) fileError_ = e.what();
            throw;
        }
    }
    progress_.advance(fractionDone(values), false);
}

void RunOutput::step(double time) {
    const AnalysisCmd& a = analyses_.at(index_);
    progress_.advance(a.tran.tstop > 0 ? time / a.tran.tstop : -1.0, true);
}

void RunOutput::ended(const Table& t) {
    if (!begun_) {
        try {
            print(index_ ? '\n' + t.textHeader() : t.textHeader());
        } catch (const SimError&) { // the run ends anyway
        }
        if (files_ && fileError_.empty()) {
            try {
                files_->begin(index_, t);
            } catch (const SimError& e) {
                fileError_ = e.what();
            }
        }
    }
    progress_.clear();
    try {
        print(t.textFooter(begun_));
    } catch (const SimError&) { // the run ends anyway
    }
    if (files_) {
        try {
            const std::string name = files_->finish(index_, t);
            if (!t.complete && !name.empty()) incompleteFile_ = name;
        } catch (const SimError& e) {
            if (fileError_.empty()) fileError_ = e.what();
        }
    }
    begun_ = false;
    ++index_;
}

void RunOutput::close() {
    progress_.clear();
    out_.flush(true);
}

StoppedRun stoppedRun(int status, int signal, bool interrupted, bool textDropped) {
    if (interrupted) return {128 + signal, ""};
    const std::string name = signalName(signal);
    if (textDropped) return {128 + signal, "stopped by " + name + " once the analyses had ended: the printed table is cut short"};
    return {status, name + " came once the analyses had ended: nothing was stopped"};
}

std::string RunOutput::writeError() const {
    if (!fileError_.empty()) return fileError_;
    if (out_.error() && out_.error() != EPIPE && out_.error() != EINTR)
        return "cannot write the standard output: " + std::string(std::strerror(out_.error()));
    return {};
}

} // namespace vxr

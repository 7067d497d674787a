// A small SPICE-like netlist: parsing, building the circuit and running the
// analyses it asks for.
#pragma once

#include "vxrhost/Analysis.h"
#include "vxrhost/ModelLibrary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vxr {

namespace netlist {
struct Line;
struct Reader;
} // namespace netlist

// A netlist error; the text starts with "line N: ".
struct NetlistError : SimError {
    using SimError::SimError;
};

// Parses a number with an engineering suffix (f p n u m k meg mil g t, any case)
// followed by optional unit letters ("10uF", "1k", "2.5meg"). Returns false
// for anything else.
bool parseNumber(const std::string& text, double& value);
// "inf", "+inf" or "-inf" in any case: an infinite model parameter value,
// which the model's range check accepts or refuses like any other. Every
// other number of a netlist (element values, sources, options, analyses) is
// finite.
bool parseInfinity(const std::string& text, double& value);

// The text of a netlist file, a FIFO or a character device (a pipe,
// /dev/stdin) read to its end; throws NetlistError when it cannot be read (a
// directory, a socket, a read error) or is too large.
std::string readNetlistFile(const std::string& path);

struct AnalysisCmd {
    enum Kind { OP, DC, AC, TRAN } kind = OP;
    // "op", "dc", "ac" or "tran".
    static const char* kindName(Kind k);
    int line = 0;
    std::string source;   // DC: swept source (the inner loop)
    double a = 0, b = 0, c = 0;
    bool nested = false;  // DC: a second source in the outer loop
    SweepSpec outer;
    std::string acType;   // AC: dec, oct, lin
    int points = 0;
    TranSpec tran;
};

// What one analysis of a run took (vxrsim -s).
struct AnalysisStats {
    std::string analysis; // ".op", ".dc VD", ...
    long points = 0;
    long newtonIterations = 0;
    long loadPasses = 0, linearSolves = 0;
    long rejectedSteps = 0;
    long acceptedSteps = 0;
    double seconds = 0.0;
    bool failed = false;
    std::string dampedRings; // a transient's rings it damped (empty: none)
    std::string text() const;
};

class Netlist {
public:
    // Parses and builds the circuit; throws NetlistError on a bad netlist.
    // baseDir resolves relative library paths; echoMessages is the
    // circuit's HostServices::echoMessages from the first instance made.
    static std::unique_ptr<Netlist> parse(const std::string& text, const std::string& baseDir = ".",
                                          bool echoMessages = true);
    static std::unique_ptr<Netlist> parseFile(const std::string& path, bool echoMessages = true);

    Circuit& circuit() { return *circuit_; }
    // The first line, which SPICE reads as the title.
    const std::string& title() const { return title_; }
    // What the reader noticed without refusing the netlist, one line each.
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::vector<AnalysisCmd>& analyses() const { return analyses_; }

    // Runs every analysis in netlist order; throws SimError on failure.
    std::vector<Table> run();
    // The same, handing each analysis's table to onTable as it ends. When an
    // analysis fails, onTable gets its rows so far (complete false, failure
    // set) before run throws.
    void run(const std::function<void(const Table&, const AnalysisCmd&)>& onTable);
    // Rows of the analyses run(onTable) runs go to sink as they are
    // accepted and are not kept in the tables (null: kept).
    void streamRows(RowSink* sink) { rowSink_ = sink; }
    // One entry per analysis that run() started, the failed one included.
    const std::vector<AnalysisStats>& statistics() const { return stats_; }
    // Probes for an analysis (its own .print, else the generic ones, else a default set).
    std::vector<Probe> probesFor(AnalysisCmd::Kind kind) const;

    // The quantities of a .print line: their texts without blanks, one
    // after another, each ending at its entry of ends.
    struct PrintList {
        int kind = -1; // an AnalysisCmd::Kind, -1 for every analysis
        int line = 0;
        std::string chars;
        std::vector<uint32_t> ends;
        std::string_view item(size_t k) const {
            const size_t b = k ? ends[k - 1] : 0;
            return std::string_view(chars).substr(b, ends[k] - b);
        }
    };

private:
    void readBody(const std::vector<netlist::Line>& lines, netlist::Reader& r);
    // An element, or a directive read in netlist order.
    void readBodyLine(const netlist::Line& L, netlist::Reader& r);
    // Each analysis's sources, probes and output size; throws NetlistError.
    void checkAnalyses() const;
    Probe makeProbe(std::string_view item, AnalysisCmd::Kind kind, int line) const;
    // The columns probesFor gives, without making them.
    size_t probeCount(AnalysisCmd::Kind kind) const;
    // e's text, after "line N: " when it names the element of line N.
    std::string withLine(const SimError& e) const;

    std::unique_ptr<Circuit> circuit_;
    std::vector<AnalysisCmd> analyses_;
    std::vector<PrintList> prints_;
    std::vector<std::string> netlistNodes_;
    std::vector<int> elementLines_; // the line of each of the circuit's elements
    std::vector<std::pair<std::string, Waveform*>> waveforms_; // the independent sources', by name
    std::string title_;
    std::vector<std::string> warnings_;
    std::vector<AnalysisStats> stats_;
    RowSink* rowSink_ = nullptr;
};

} // namespace vxr

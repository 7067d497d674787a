// Reading a netlist and running its analyses. The reader's parts: the text,
// lines, tokens and numbers (NetlistText.cpp), element lines through a table
// of element parsers (NetlistElements.cpp), directives through a table of
// directive parsers (NetlistDirectives.cpp) and print items (NetlistProbes.cpp).
#include "vxrhost/Netlist.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/DcContinuation.h"
#include "vxrhost/NetlistParts.h"
#include "vxrhost/StopRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace vxr {

using namespace netlist;

std::unique_ptr<Netlist> Netlist::parseFile(const std::string& path, bool echoMessages) {
    const std::string text = readNetlistFile(path);
    // A netlist from a pipe or a device (/dev/stdin, <(...)) has no directory
    // of its own: its relative paths are the working directory's.
    std::string dir = ".";
    std::error_code ec;
    // Only a regular file whose path has a slash gives a directory: "models/amp.cir" gives
    // "models", while "amp.cir" keeps ".".
    if (auto p = path.find_last_of('/'); p != std::string::npos && std::filesystem::is_regular_file(path, ec))
        dir = path.substr(0, p);
    return parse(text, dir, echoMessages);
}

namespace {

// Whether a title reads like a line of the circuit: an element with its
// value or model, or a directive.
bool looksLikeCircuitLine(const std::string& title, const Reader& r) {
    const std::vector<std::string> tok = tokenize(title, false);
    if (tok.empty()) return false;
    const std::string first = lower(tok[0]);
    // A known directive other than .title counts as a circuit line.
    if (first[0] == '.') return findDirective(first) && first != ".title";
    if (!isElementName(first) || tok.size() < 3) return false;
    double v;
    switch (first[0]) {
    // A resistor, capacitor or inductor needs exactly a name, two nodes and a number, e.g. "R1 in
    // out 1k".
    case 'r':
    case 'c':
    case 'l': return tok.size() == 4 && parseNumber(tok[3], v);
    case 'v':
    case 'i': {
        // Source lines are split again with tokenize's other mode; the fourth token must be a
        // number or one of the keywords dc, ac, pulse, sin or pwl.
        const std::vector<std::string> st = tokenize(title, true);
        if (st.size() < 4) return false;
        const std::string k = lower(st[3]);
        return parseNumber(st[3], v) || k == "dc" || k == "ac" || k == "pulse" || k == "sin" || k == "pwl";
    }
    // Any other element counts when one of its tokens, in lower case, is among the reader's loaded
    // libraries.
    default:
        for (const std::string& t : tok)
            if (r.libs.count(lower(t))) return true;
        return false;
    }
}

std::string titleNote(const std::string& title) {
    return "line 1 is the title, not read as a circuit line: '" + shown(title) + "' (put a title line first)";
}

} // namespace

void Netlist::readBody(const std::vector<netlist::Line>& lines, netlist::Reader& r) {
    // Settings and libraries first, so that elements see them, every bad
    // one named at once; then the elements and the other directives in
    // netlist order. A stop is looked for before and after each line's
    // work, so that one that came while a library loaded or an instance was
    // made names that line.
    std::vector<std::string> faults;
    // Only SETTINGS directives run in this pass; unknown and BODY directives are skipped here and
    // met again in the second pass, where an unknown one fails.
    for (auto& L : lines)
        if (L.tok[0][0] == '.') {
            const Directive* d = findDirective(lower(L.tok[0]));
            if (!d || d->pass != Pass::SETTINGS) continue;
            stopIfRequestedAt(L.number);
            // Catching each line's error lets the pass go on to the next setting.
            try {
                d->parse(L, r);
            } catch (const NetlistError& e) {
                faults.push_back(e.what());
            }
            stopIfRequestedAt(L.number);
        }
    throwFaults(faults);
    checkTolerances(r);
    for (auto& L : lines) {
        stopIfRequestedAt(L.number);
        readBodyLine(L, r);
        stopIfRequestedAt(L.number);
    }
    // Judged after the whole body, so that libraries loaded by any line count when the title is
    // read.
    if (looksLikeCircuitLine(title_, r)) warnings_.push_back(titleNote(title_));
    // Left-out waveform arguments follow the first transient until a run sets each transient's own.
    for (const AnalysisCmd& a : analyses_)
        if (a.kind == AnalysisCmd::TRAN) {
            for (auto& [name, w] : waveforms_) w->setTransientSpan(a.tran.tstep, a.tran.tstop);
            break;
        }
    // A source with a shape and no DC value: .op, .dc and .ac take the shape's value at t = 0.
    const bool dcAnalysis = std::any_of(analyses_.begin(), analyses_.end(), [](auto& a) { return a.kind != AnalysisCmd::TRAN; });
    for (auto& [name, w] : waveforms_)
        if (dcAnalysis && w->kind != Waveform::DC && !w->dcGiven)
            warnings_.push_back(shown(name) + " has no DC value: .op, .dc and .ac use its value at t = 0");
}

void Netlist::readBodyLine(const netlist::Line& L, netlist::Reader& r) {
    if (L.tok[0][0] != '.') {
        parseElement(L, r);
        // Every element the line added gets the line's number: resize fills only the new entries,
        // so elementLines_ stays index-aligned with the circuit's elements.
        elementLines_.resize(r.c.elements().size(), L.number);
        return;
    }
    const Directive* d = findDirective(lower(L.tok[0]));
    if (!d) fail(L.number, "unknown directive '" + shown(L.tok[0]) + "'");
    // SETTINGS directives ran in the first pass and are not parsed again.
    if (d->pass == Pass::BODY) d->parse(L, r);
}

std::unique_ptr<Netlist> Netlist::parse(const std::string& text, const std::string& baseDir, bool echoMessages) {
    auto nl = std::unique_ptr<Netlist>(new Netlist);
    nl->circuit_ = std::make_unique<Circuit>();
    Circuit& c = *nl->circuit_;
    c.host().echoMessages = echoMessages;
    const std::vector<Line> lines = readLines(text, nl->title_);
    c.reserve(lines.size());
    Reader r{c, nl->analyses_, nl->prints_, nl->waveforms_, baseDir, {}, {}};
    try {
        nl->readBody(lines, r);
    } catch (const NetlistError& e) {
        // The line the netlist may have lost to its title.
        if (!looksLikeCircuitLine(nl->title_, r)) throw;
        throw NetlistError(std::string(e.what()) + " (" + titleNote(nl->title_) + ")");
    }
    try {
        // The instances finish their making here: a stop names the line of
        // the one whose setup it came during or before.
        const auto& elementLines = nl->elementLines_;
        c.setup([&](size_t k) { stopIfRequestedAt(k < elementLines.size() ? elementLines[k] : 0); });
    } catch (const SimError& e) {
        throw NetlistError(nl->withLine(e));
    }
    nl->checkAnalyses();
    stopIfRequestedAt(0);
    return nl;
}

std::string Netlist::withLine(const SimError& e) const {
    const auto* fromElement = dynamic_cast<const ElementError*>(&e);
    const Element* element = fromElement ? circuit_->find(fromElement->element) : nullptr;
    const auto& all = circuit_->elements();
    // Searches by pointer for the element's index, stopping at the shorter of the element list and
    // the line list; with no match the text is returned unchanged.
    for (size_t i = 0; element && i < all.size() && i < elementLines_.size(); ++i) {
        if (all[i].get() != element) continue;
        const std::string line = "line " + std::to_string(elementLines_[i]);
        if (const auto* at = dynamic_cast<const UnknownError*>(&e)) {
            std::string text = e.what();
            if (const size_t k = text.find(at->label); k != std::string::npos)
                return text.insert(k + at->label.size(), " of " + line);
        }
        return line + ": " + e.what();
    }
    return e.what();
}

void Netlist::checkAnalyses() const {
    Circuit& c = *circuit_;
    for (auto& a : analyses_)
        if (a.kind == AnalysisCmd::DC)
            for (const std::string* src : {&a.source, a.nested ? &a.outer.source : nullptr})
                if (src) checked(a.line, [&] { return &sweptWaveform(c, *src); });
    for (const PrintList& list : prints_)
        for (size_t k = 0; k < list.ends.size(); ++k)
            (void)makeProbe(list.item(k), list.kind < 0 ? AnalysisCmd::OP : static_cast<AnalysisCmd::Kind>(list.kind), list.line);
    // The output an analysis keeps in memory: its rows times its columns.
    for (auto& a : analyses_) {
        // Rows and columns are doubles, so a huge sweep's product cannot overflow before
        // checkOutputSize judges it; .op has one row.
        double rows = 1, cols = static_cast<double>(probeCount(a.kind));
        if (a.kind == AnalysisCmd::DC) {
            rows = dcSweepRows(SweepSpec{a.source, a.a, a.b, a.c}, a.nested ? &a.outer : nullptr);
            // A DC table adds one sweep column, or two when nested; AC adds frequency and TRAN
            // adds time.
            cols += a.nested ? 2 : 1;
        } else if (a.kind == AnalysisCmd::AC) {
            rows = acSweepRows(a.acType, a.points, a.a, a.b);
            cols += 1;
        } else if (a.kind == AnalysisCmd::TRAN) {
            rows = tranRows(a.tran);
            cols += 1;
            try {
                checkSourceTimes(c, a.tran);
            } catch (const ElementError& e) {
                throw NetlistError(withLine(e));
            }
        }
        checked(a.line, [&] {
            checkOutputSize(AnalysisCmd::kindName(a.kind), rows, cols);
            return 0;
        });
    }
}

std::string AnalysisStats::text() const {
    char buf[320];
    const double perPoint = points > 0 ? static_cast<double>(newtonIterations) / static_cast<double>(points) : 0.0;
    int k = std::snprintf(buf, sizeof buf, "%s: %ld points, %ld Newton iterations (%.2f per point), %ld load passes, %ld linear solves",
                          analysis.c_str(), points, newtonIterations, perPoint, loadPasses, linearSolves);
    // snprintf returns the length it would have written, so a k that reaches the buffer size means
    // the text was cut short, and nothing more is appended; step counts are added only for ".tran"
    // entries.
    if (analysis.rfind(".tran", 0) == 0 && k > 0 && k < static_cast<int>(sizeof buf))
        k += std::snprintf(buf + k, sizeof buf - k, ", %ld accepted and %ld rejected steps", acceptedSteps, rejectedSteps);
    if (k > 0 && k < static_cast<int>(sizeof buf))
        std::snprintf(buf + k, sizeof buf - k, ", %.3f s%s", seconds, failed ? ", failed" : "");
    return buf;
}

const char* AnalysisCmd::kindName(Kind k) {
    switch (k) {
    case OP: return "op";
    case DC: return "dc";
    case AC: return "ac";
    case TRAN: return "tran";
    }
    return "?";
}

std::vector<Table> Netlist::run() {
    std::vector<Table> out;
    run([&](const Table& t, const AnalysisCmd&) { out.push_back(t); });
    return out;
}

void Netlist::run(const std::function<void(const Table&, const AnalysisCmd&)>& onTable) {
    if (analyses_.empty()) throw NetlistError("no analysis requested (.op, .dc, .ac or .tran)");
    Simulator sim(*circuit_);
    sim.rowSink = rowSink_;
    sim.acceptedSteps.keepAll = !rowSink_;
    if (rowSink_) sim.onAccept = [sink = rowSink_](double time, const Eigen::VectorXd&) { sink->step(time); };
    // Statistics cover only the latest run; each analysis gets its entry before it starts, so a
    // failed one keeps its entry.
    stats_.clear();
    for (auto& a : analyses_) {
        if (rowSink_) rowSink_->starting();
        auto probes = probesFor(a.kind);
        AnalysisStats& st = stats_.emplace_back();
        st.analysis = std::string(".") + AnalysisCmd::kindName(a.kind);
        // A DC entry names its sources, e.g. ".dc VD VG" for a sweep of VD nested inside VG.
        if (a.kind == AnalysisCmd::DC) st.analysis += " " + a.source + (a.nested ? " " + a.outer.source : "");
        const auto t0 = std::chrono::steady_clock::now();
        // Called on success and on failure, so a failed analysis still records its time and its
        // counts up to the failure.
        auto collect = [&] {
            st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            st.points = sim.points;
            st.newtonIterations = sim.newtonIterations;
            st.loadPasses = sim.loadPasses();
            st.linearSolves = sim.linearSolves;
            st.rejectedSteps = sim.rejectedSteps;
            st.acceptedSteps = static_cast<long>(sim.acceptedSteps.size());
            if (a.kind == AnalysisCmd::TRAN) st.dampedRings = sim.dampedRings;
        };
        // Every transient sets its own step and stop before it runs, replacing the span that
        // readBody took from the first one.
        if (a.kind == AnalysisCmd::TRAN)
            for (auto& [name, w] : waveforms_) w->setTransientSpan(a.tran.tstep, a.tran.tstop);
        Table t;
        // With the previous table discarded, a failure's sim.table() holds only this analysis's
        // rows.
        sim.discardTable();
        try {
            stopIfRequested();
            switch (a.kind) {
            case AnalysisCmd::OP: t = sim.op(probes); break;
            case AnalysisCmd::DC: t = sim.dcSweep(SweepSpec{a.source, a.a, a.b, a.c}, probes, a.nested ? &a.outer : nullptr); break;
            case AnalysisCmd::AC: t = sim.ac(a.acType, a.points, a.a, a.b, probes); break;
            case AnalysisCmd::TRAN: t = sim.tran(a.tran, probes); break;
            }
        } catch (const SimError& e) {
            collect();
            st.failed = true;
            Table partial = sim.table();
            // For a nested .dc sweeping VD inside VG, the header becomes VG, VD and then each
            // probe's label, the columns a full table would have had.
            if (partial.title.empty()) { // failed before its first row was due
                partial.title = st.analysis;
                if (a.kind == AnalysisCmd::TRAN) partial.columns.push_back("time");
                if (a.kind == AnalysisCmd::AC) partial.columns.push_back("frequency");
                if (a.kind == AnalysisCmd::DC && a.nested) partial.columns.push_back(a.outer.source);
                if (a.kind == AnalysisCmd::DC) partial.columns.push_back(a.source);
                for (auto& p : probes) partial.columns.push_back(p.label);
            }
            partial.complete = false;
            partial.failure = withLine(e);
            if (!dynamic_cast<const Interrupted*>(&e))
                if (const std::string warned = circuit_->host().setupWarnings(); !warned.empty())
                    partial.failure += "; " + warned;
            circuit_->host().endAnalysis();
            onTable(partial, a);
            // A text that withLine or the warnings changed is thrown as a new SimError carrying
            // it; an unchanged one is rethrown as is, keeping its type, such as Interrupted.
            if (partial.failure != e.what()) throw SimError(partial.failure);
            throw;
        }
        collect();
        circuit_->host().endAnalysis();
        onTable(t, a);
    }
}

} // namespace vxr

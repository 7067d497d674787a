// Services the host gives every model instance of one circuit.
#pragma once

#include "vxrhost/HostRandom.h"
#include "vxrhost/Options.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace vxr {

// A noise contribution a library reported for one of its noise sources
// (pReportNoiseContrib): the rows the source feeds, -1 for ground or none.
struct NoiseReport {
    std::string instance;
    int source;
    int plus, minus;
};

// One severity-tagged message as received from a library (or the host).
// A message an instance repeats within one analysis is kept once: where it
// first came (the time, frequency or sweep point) and how often it came again.
struct Message {
    int severity; // VXR_MessageTypeE
    std::string text;
    std::string instance;
    std::string where;
    long repeats = 0;
};

const char* severityName(int severity);

// A failure a circuit element caused (a library's request to stop): the
// netlist reader puts the element's line in front of it.
struct ElementError : SimError {
    ElementError(const std::string& text, std::string elementName) : SimError(text), element(std::move(elementName)) {}
    std::string element;
};

// A failure at an unknown (a singular matrix, an equation without a
// value): the netlist reader names the line of the element that brought it
// into the circuit after its label ("node 'x' of line 4").
struct UnknownError : ElementError {
    UnknownError(const std::string& text, std::string elementName, std::string unknownLabel)
        : ElementError(text, std::move(elementName)), label(std::move(unknownLabel)) {}
    std::string label; // "node 'x'", as the text says it
};

// Services shared by every model instance of one circuit: options, messages,
// system requests and the random generator.
struct HostServices {
    Options options;
    std::vector<Message> messages;
    std::vector<NoiseReport> noiseReports; // in the order the libraries reported them
    bool echoMessages = true;
    bool exitRequested = false;
    std::string exitInstance;
    std::string exitElement; // the circuit element whose library call asked to stop
    std::string exitWhere;   // the point of that call ("" outside an analysis)
    std::string exitMessage; // last message before the exit request, as a failure says it
    int extrapRequests = 0;
    int limiterCalls = 0, limitedSteps = 0; // the junction limiter: calls, and calls that limited
    HostRandom rng;
    // The netlist line of each model instance, which its echoed messages name.
    std::unordered_map<std::string, int> instanceLines;

    // The DC sweep's source and its value at the point in progress (set by
    // the sweep, cleared at the analysis's end).
    std::string sweepSource;
    double sweepValue = 0.0;

    ~HostServices();

    // Records a message and echoes it with its instance and point; a repeat
    // of an earlier message of the same instance in this analysis is only
    // counted. An error is echoed once the library call that sent it has
    // returned (checkExit), unless the failure the host reports carries it.
    void message(int severity, const std::string& text, const std::string& instance, const std::string& where = "");
    // Echoes how often each message of the analysis that ended repeated,
    // and starts counting afresh.
    void endAnalysis();
    // A library's request; element is the circuit element whose call made
    // it, where the point of that call.
    void systemRequest(const std::string& request, int code, const std::string& instance,
                       const std::string& element = "", const std::string& where = "");
    // Called after every library call: throws ElementError when the library
    // asked to stop, and echoes the errors the call reported otherwise.
    void checkExit() {
        if (exitRequested) throwExit();
        if (!held_.empty()) echoHeldMessages();
    }
    // Throws ElementError carrying the request's message and every error the
    // call sent besides.
    [[noreturn]] void throwExit();
    // The messages a failure of the call carries: every error it sent and,
    // when it asked to stop, the message the request carries, in the order
    // they came; each is no longer held, and the rest held is echoed.
    std::vector<size_t> stopReports();
    // Messages `said` as a failure says them, joined by "; ": each on one
    // line without the context that names its instance alone (the failure
    // names it).
    std::string failureText(const std::vector<size_t>& said) const;
    // Message i goes out in a failure the host reports: not echoed as well.
    void reportedInFailure(size_t i);
    // Echoes the messages held behind an error, in the order they came.
    void echoHeldMessages();
    // The netlist line of an instance, 0 when none is known.
    int lineOf(const std::string& instance) const;

private:
    std::map<std::tuple<int, std::string, std::string>, size_t> messageIndex_; // this analysis's messages
    std::vector<size_t> repeated_; // those that repeated, in the order they first did
    size_t lastReport_ = SIZE_MAX;  // the latest info, warning or error (a repeat included)
    std::vector<size_t> held_;      // an error of the call in progress and what came after it, not yet echoed
    size_t exitReport_ = SIZE_MAX;   // the message the request to stop carries
};

} // namespace vxr

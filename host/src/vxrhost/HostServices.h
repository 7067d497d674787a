// Services the host gives every model instance of one circuit.
#pragma once

#include "vxrhost/HostRandom.h"
#include "vxrhost/Options.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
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
    std::string exitMessage; // last message before the exit request, on one line
    int extrapRequests = 0;
    int limiterCalls = 0, limitedSteps = 0; // the junction limiter: calls, and calls that limited
    HostRandom rng;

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
        if (!heldErrors_.empty()) echoHeldErrors();
    }
    // Throws ElementError carrying the request's message and every error the
    // call sent besides.
    [[noreturn]] void throwExit();
    // Message i goes out in a failure the host reports: not echoed as well.
    void reportedInFailure(size_t i);
    // Echoes the errors not yet echoed, in the order they came.
    void echoHeldErrors();

private:
    std::map<std::tuple<int, std::string, std::string>, size_t> messageIndex_; // this analysis's messages
    std::vector<size_t> repeated_; // those that repeated, in the order they first did
    size_t lastReport_ = SIZE_MAX;  // the latest info, warning or error (a repeat included)
    std::vector<size_t> heldErrors_; // errors not yet echoed
    size_t exitReport_ = SIZE_MAX;   // the message the request to stop carries
};

} // namespace vxr

// A process-wide request to stop the running analysis at its next step,
// set from a signal handler (SIGINT, SIGTERM) or by the front end.
#pragma once

#include "vxrhost/Options.h"

#include <csignal>

namespace vxr {

// The signal that asked for the stop, 0 while none has.
inline volatile std::sig_atomic_t stopSignal = 0;

// Why an analysis ended early on request.
struct Interrupted : SimError {
    Interrupted() : SimError("interrupted") {}
};

// Throws Interrupted once a stop was requested; every analysis loop calls it
// once per step or point.
inline void stopIfRequested() {
    if (stopSignal != 0) throw Interrupted();
}

} // namespace vxr

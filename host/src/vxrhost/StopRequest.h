// A process-wide request to stop the running analysis at its next step,
// set from a signal handler or by the front end, and the files a second
// signal removes before it ends the program.
#pragma once

#include "vxrhost/Options.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace vxr {

// The signal that asked for the stop, 0 while none has.
inline volatile std::sig_atomic_t stopSignal = 0;

// The signals that would end the program and stop the run instead, its rows
// kept (the exit status is 128 + the signal).
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

// The stop signals whose handler is installed (not those ignored from the
// start); empty until the front end installs them.
inline sigset_t& caughtStopSignals() {
    static sigset_t set = [] {
        sigset_t none;
        sigemptyset(&none);
        return none;
    }();
    return set;
}

// Why an analysis ended early on request.
struct Interrupted : SimError {
    Interrupted() : SimError("interrupted") {}
};

// A signal's name ("SIGTERM").
inline std::string signalName(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// The stop signal's name.
inline std::string stopSignalName() { return signalName(stopSignal); }

// Throws Interrupted once a stop was requested; every loop that can run
// long (analysis points and steps, continuation stages, Newton iterations)
// calls it once per pass.
inline void stopIfRequested() {
    if (stopSignal != 0) throw Interrupted();
}

// Paths of files the program holds only while it runs (the result files'
// lock, the temporary file being written): a signal that ends the program at
// once removes them. Each slot holds a path that stays valid while it is
// registered.
inline constexpr int kRemovedOnSignalSlots = 8;
inline std::atomic<const char*> removedOnSignal[kRemovedOnSignalSlots];
static_assert(std::atomic<const char*>::is_always_lock_free);

// Registers path; its slot, or -1 when every slot is taken.
inline int removeOnSignal(const char* path) {
    for (int i = 0; i < kRemovedOnSignalSlots; ++i) {
        const char* none = nullptr;
        if (removedOnSignal[i].compare_exchange_strong(none, path)) return i;
    }
    return -1;
}

inline void keepOnSignal(int slot) {
    if (slot >= 0) removedOnSignal[slot].store(nullptr);
}

// Removes the registered files; safe in a signal handler.
inline void removeFilesOnSignal() {
    for (auto& slot : removedOnSignal)
        if (const char* path = slot.load()) ::unlink(path);
}

} // namespace vxr

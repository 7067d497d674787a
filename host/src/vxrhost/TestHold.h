// The hold the signal tests stop a run at (tests/host/signal_run.sh, TEST
// 'hold'): the run makes a file and waits until the test has removed it.
// Shared by the front end's hold and the diode fixture's.
#pragma once

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vxr {

inline constexpr long kTestHoldPollNs = 1'000'000;

// Makes the file at path and returns once it is gone (at once when it
// cannot be made). The wait looks for the file by a system call on each
// pass: a signal sent to a process of one thread before the removal is
// taken on that call's return at the latest, before this returns.
inline void holdUntilRemoved(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::close(fd);
    const timespec pause{0, kTestHoldPollNs};
    while (::access(path, F_OK) == 0) ::nanosleep(&pause, nullptr);
}

} // namespace vxr

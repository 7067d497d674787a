// Reading a whole file, of the kinds a caller takes, with a bound on its size.
#include "vxrhost/BoundedFile.h"
#include "vxrhost/StopRequest.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxr {

namespace {

// What a path is when `kinds` does not take it, "" when it does.
const char* refusedKind(mode_t mode, FileKinds kinds) {
    if (S_ISREG(mode)) return "";
    if (kinds == FileKinds::STREAMS && (S_ISFIFO(mode) || S_ISCHR(mode))) return "";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Closes a descriptor when it leaves scope.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

BoundedFile fault(BoundedFile::Fault f, std::string why, long long size = -1) {
    BoundedFile r;
    r.fault = f;
    r.why = std::move(why);
    r.size = size;
    return r;
}

BoundedFile unreadable() { return fault(BoundedFile::Fault::UNREADABLE, std::strerror(errno)); }

// Holds the caught stop signals blocked while it lives, so that they arrive
// only inside wait(): a stop requested just before a wait begins ends that
// wait rather than being missed by it.
class StopSignalsHeld {
public:
    StopSignalsHeld() { pthread_sigmask(SIG_BLOCK, &caughtStopSignals(), &outside_); }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &outside_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

    // Waits until fd has input, its end or an error, or a signal came; the
    // signals are let in for the wait only, atomically with its start.
    // False with errno on a failure other than a signal.
    bool wait(int fd) const {
        pollfd p{fd, POLLIN, 0};
        return ::ppoll(&p, 1, nullptr, &outside_) >= 0 || errno == EINTR;
    }

private:
    sigset_t outside_;
};

} // namespace

BoundedFile readBoundedFile(const std::string& path, FileKinds kinds, uint64_t maxBytes) {
    using Fault = BoundedFile::Fault;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return unreadable();
    if (const char* kind = refusedKind(st.st_mode, kinds); *kind) return fault(Fault::KIND, kind);
    // Opened without waiting: a FIFO's writer is waited for below, where a
    // stop ends the wait (a FIFO that took a regular file's path after the
    // check is refused by its kind).
    FileDescriptor f{::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return unreadable();
    if (::fstat(f.fd, &st) != 0) return unreadable();
    if (const char* kind = refusedKind(st.st_mode, kinds); *kind) return fault(Fault::KIND, kind);
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes)
        return fault(Fault::TOO_LARGE, "", static_cast<long long>(st.st_size));
    BoundedFile r;
    if (S_ISREG(st.st_mode)) r.bytes.reserve(static_cast<size_t>(st.st_size));
    // A terminal, a pipe or a device may wait for its input. The wait comes
    // before each read: a FIFO read before its first writer came would end
    // at once (the wait lasts until a writer comes and writes or leaves).
    const bool waits = !S_ISREG(st.st_mode);
    std::optional<StopSignalsHeld> held;
    if (waits) held.emplace();
    char buf[1 << 16];
    for (;;) {
        if (waits) {
            if (stopSignal != 0) return fault(Fault::STOPPED, "");
            if (!held->wait(f.fd)) return unreadable();
        }
        const ssize_t got = ::read(f.fd, buf, sizeof buf);
        // Input another reader took, or a signal other than a stop: waited for again.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (got < 0) return unreadable();
        if (got == 0) break;
        if (r.bytes.size() + static_cast<uint64_t>(got) > maxBytes) return fault(Fault::TOO_LARGE, "");
        r.bytes.append(buf, static_cast<size_t>(got));
    }
    return r;
}

} // namespace vxr

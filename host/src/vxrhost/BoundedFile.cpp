// Reading a whole file, of the kinds a caller takes, with a bound on its size.
#include "vxrhost/BoundedFile.h"
#include "vxrhost/StopRequest.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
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

} // namespace

BoundedFile readBoundedFile(const std::string& path, FileKinds kinds, uint64_t maxBytes) {
    using Fault = BoundedFile::Fault;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return unreadable();
    if (const char* kind = refusedKind(st.st_mode, kinds); *kind) return fault(Fault::KIND, kind);
    // Regular files only: opened without waiting, in case a FIFO took the
    // path after the check; it is refused by its kind below.
    const int wait = kinds == FileKinds::REGULAR ? O_NONBLOCK : 0;
    FileDescriptor f{::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | wait)};
    if (f.fd < 0) return unreadable();
    if (::fstat(f.fd, &st) != 0) return unreadable();
    if (const char* kind = refusedKind(st.st_mode, kinds); *kind) return fault(Fault::KIND, kind);
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes)
        return fault(Fault::TOO_LARGE, "", static_cast<long long>(st.st_size));
    BoundedFile r;
    if (S_ISREG(st.st_mode)) r.bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(f.fd, buf, sizeof buf);
        // A signal that asked the program to stop ends a read that waits
        // (a terminal, a pipe); any other is read past.
        if (got < 0 && errno == EINTR && stopSignal == 0) continue;
        if (got < 0) return unreadable();
        if (got == 0) break;
        if (r.bytes.size() + static_cast<uint64_t>(got) > maxBytes) return fault(Fault::TOO_LARGE, "");
        r.bytes.append(buf, static_cast<size_t>(got));
    }
    return r;
}

} // namespace vxr

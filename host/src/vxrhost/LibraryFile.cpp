// Reading a model library's file: what kind of file it is, its size, and
// the headers the loader relies on.
#include "vxrhost/LibraryFile.h"
#include "vxrhost/Circuit.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxr {

namespace {

// Far above any model library (a few MB with debug information), far below
// what reading a device or a runaway file into memory would take.
constexpr uint64_t kMaxLibraryBytes = uint64_t{256} << 20;

[[noreturn]] void refuse(const std::string& shown, const std::string& why) {
    throw SimError("cannot load library '" + shown + "': " + why);
}

const char* fileKind(mode_t m) {
    if (S_ISDIR(m)) return "a directory";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

template <class T> T readAt(const std::string& b, uint64_t off) {
    T v{};
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

} // namespace

std::string readLibraryFile(const std::string& path, const std::string& shown) {
    // Non-blocking: opening a FIFO with no writer returns at once, and is
    // refused below by its kind.
    FileDescriptor f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.fd < 0) refuse(shown, std::string("cannot read the file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) refuse(shown, std::string("cannot read the file: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) refuse(shown, std::string(fileKind(st.st_mode)) + ", not a library file");
    if (static_cast<uint64_t>(st.st_size) > kMaxLibraryBytes)
        refuse(shown, "the file has " + std::to_string(st.st_size) + " bytes, more than a library may have (" +
                          std::to_string(kMaxLibraryBytes) + ")");
    // The size stat gives is not trusted (files of /proc give 0): the read
    // stops at the bound whatever it says.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(shown, std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxLibraryBytes)
            refuse(shown, "the file has more bytes than a library may have (" + std::to_string(kMaxLibraryBytes) + ")");
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

void checkLibraryImage(const std::string& b, const std::string& shown) {
    const uint64_t size = b.size();
    auto damaged = [&](const std::string& what) {
        throw SimError("cannot load library '" + shown + "': damaged file (" + what + ", the file has " +
                       std::to_string(size) + " bytes)");
    };
    auto within = [&](uint64_t off, uint64_t len, const std::string& what) {
        if (off > size || len > size - off) damaged(what + " ends at byte " + std::to_string(off + len));
    };
    if (size >= 4 && b.compare(0, 4, "\x7f" "ELF") == 0) {
        if (size < 52) damaged("ELF header cut short");
        const bool is64 = b[4] == 2;
        if (b[5] != 1) throw SimError("cannot load library '" + shown + "': not a little-endian ELF file");
        if (is64 && size < 64) damaged("ELF header cut short");
        const uint64_t phoff = is64 ? readAt<uint64_t>(b, 32) : readAt<uint32_t>(b, 28);
        const uint64_t shoff = is64 ? readAt<uint64_t>(b, 40) : readAt<uint32_t>(b, 32);
        const uint16_t phentsize = readAt<uint16_t>(b, is64 ? 54 : 42), phnum = readAt<uint16_t>(b, is64 ? 56 : 44);
        const uint16_t shentsize = readAt<uint16_t>(b, is64 ? 58 : 46), shnum = readAt<uint16_t>(b, is64 ? 60 : 48);
        if (phentsize < (is64 ? 56u : 32u) && phnum) damaged("bad program header size");
        within(phoff, uint64_t(phentsize) * phnum, "the program header table");
        if (shoff) within(shoff, uint64_t(shentsize) * shnum, "the section header table");
        for (uint16_t i = 0; i < phnum; ++i) {
            const uint64_t h = phoff + uint64_t(i) * phentsize;
            if (readAt<uint32_t>(b, h) != 1) continue; // PT_LOAD
            const uint64_t off = is64 ? readAt<uint64_t>(b, h + 8) : readAt<uint32_t>(b, h + 4);
            const uint64_t filesz = is64 ? readAt<uint64_t>(b, h + 32) : readAt<uint32_t>(b, h + 16);
            within(off, filesz, "loadable segment " + std::to_string(i));
        }
        return;
    }
    if (size >= 64 && b.compare(0, 2, "MZ") == 0) {
        const uint64_t pe = readAt<uint32_t>(b, 60);
        within(pe, 24, "the PE header");
        if (b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) damaged("no PE signature");
        const uint16_t nsec = readAt<uint16_t>(b, pe + 6), optSize = readAt<uint16_t>(b, pe + 20);
        const uint64_t sec = pe + 24 + optSize;
        within(sec, uint64_t(nsec) * 40, "the section table");
        for (uint16_t i = 0; i < nsec; ++i) {
            const uint64_t h = sec + uint64_t(i) * 40;
            within(readAt<uint32_t>(b, h + 20), readAt<uint32_t>(b, h + 16), "section " + std::to_string(i));
        }
        return;
    }
    throw SimError("cannot load library '" + shown + "': not a shared library (no ELF or PE header)");
}


} // namespace vxr

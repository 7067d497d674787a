// Reading a model library's file: what kind of file it is, its size, and
// the headers the loader relies on.
#include "vxrhost/LibraryFile.h"
#include "vxrhost/ShownText.h"
#include "vxrhost/BoundedFile.h"
#include "vxrhost/Circuit.h"

#include <cstdint>
#include <cstring>

namespace vxr {

namespace {

// Far above any model library (a few MB with debug information), far below
// what reading a device or a runaway file into memory would take.
constexpr uint64_t kMaxLibraryBytes = uint64_t{256} << 20;

// Every refusal from readLibraryFile goes through here, so its SimError text always starts "cannot
// load library '<shown>':" with the name passed through shownPath.
[[noreturn]] void refuse(const std::string& shown, const std::string& why) {
    throw SimError("cannot load library '" + shownPath(shown) + "': " + why);
}

// Copies sizeof(T) bytes at off in the machine's byte order; memcpy avoids unaligned reads, and
// the caller must already know that off + sizeof(T) lies within b.
template <class T> T readAt(const std::string& b, uint64_t off) {
    T v{};
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

} // namespace

// path is what is opened, while shown only names the file in errors, so ModelLibrary::open can
// read a resolved path yet report the path the user wrote.
std::string readLibraryFile(const std::string& path, const std::string& shown) {
    BoundedFile f = readBoundedFile(path, FileKinds::REGULAR, kMaxLibraryBytes);
    const std::string bound = " a library may have (" + std::to_string(kMaxLibraryBytes) + ")";
    switch (f.fault) {
    case BoundedFile::Fault::NONE:
    case BoundedFile::Fault::STOPPED: break; // only a read that waits stops, and a regular file's does not
    case BoundedFile::Fault::UNREADABLE: refuse(shown, "cannot read the file: " + f.why);
    case BoundedFile::Fault::KIND: refuse(shown, f.why + ", not a library file");
    case BoundedFile::Fault::TOO_LARGE:
        refuse(shown, f.size >= 0 ? "the file has " + std::to_string(f.size) + " bytes, more than" + bound
                                  : "the file has more bytes than" + bound);
    }
    return std::move(f.bytes);
}

void checkLibraryImage(const std::string& b, const std::string& shown) {
    const uint64_t size = b.size();
    auto damaged = [&](const std::string& what) {
        throw SimError("cannot load library '" + shownPath(shown) + "': damaged file (" + what + ", the file has " +
                       std::to_string(size) + " bytes)");
    };
    // Compares len with size - off rather than off + len, so a huge offset cannot wrap around;
    // e.g. size 100, off 90, len 20 gives 20 > 10 and "ends at byte 110".
    auto within = [&](uint64_t off, uint64_t len, const std::string& what) {
        if (off > size || len > size - off) damaged(what + " ends at byte " + std::to_string(off + len));
    };
    if (size >= 4 && b.compare(0, 4, "\x7f" "ELF") == 0) {
        // 52 bytes is the 32-bit ELF header, which holds every field read at the 32-bit offsets; a
        // 64-bit file needs 64 bytes, which is tested after the class and data bytes.
        if (size < 52) damaged("ELF header cut short");
        const bool is64 = b[4] == 2;
        if (b[5] != 1) throw SimError("cannot load library '" + shownPath(shown) + "': not a little-endian ELF file");
        if (is64 && size < 64) damaged("ELF header cut short");
        const uint64_t phoff = is64 ? readAt<uint64_t>(b, 32) : readAt<uint32_t>(b, 28);
        const uint64_t shoff = is64 ? readAt<uint64_t>(b, 40) : readAt<uint32_t>(b, 32);
        const uint16_t phentsize = readAt<uint16_t>(b, is64 ? 54 : 42), phnum = readAt<uint16_t>(b, is64 ? 56 : 44);
        const uint16_t shentsize = readAt<uint16_t>(b, is64 ? 58 : 46), shnum = readAt<uint16_t>(b, is64 ? 60 : 48);
        // An entry smaller than the header layout would let the per-entry reads below run past the
        // end of each entry; with no entries the size does not matter.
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
        // Offset 60 of the MZ header holds the PE header's offset; the size >= 64 test above keeps
        // that read within the file.
        const uint64_t pe = readAt<uint32_t>(b, 60);
        within(pe, 24, "the PE header");
        if (b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) damaged("no PE signature");
        const uint16_t nsec = readAt<uint16_t>(b, pe + 6), optSize = readAt<uint16_t>(b, pe + 20);
        // The section table follows the 4-byte signature, the 20-byte file header and the optional
        // header of optSize bytes; each entry is 40 bytes.
        const uint64_t sec = pe + 24 + optSize;
        within(sec, uint64_t(nsec) * 40, "the section table");
        for (uint16_t i = 0; i < nsec; ++i) {
            const uint64_t h = sec + uint64_t(i) * 40;
            // Each section's raw data must lie within the file, at the offset stored at +20 and
            // with the size stored at +16.
            within(readAt<uint32_t>(b, h + 20), readAt<uint32_t>(b, h + 16), "section " + std::to_string(i));
        }
        return;
    }
    throw SimError("cannot load library '" + shownPath(shown) + "': not a shared library (no ELF or PE header)");
}


} // namespace vxr

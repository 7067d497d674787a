// Reading a whole file into memory with a bound on its size, after checking
// what kind of file the path names.
#pragma once

#include <cstdint>
#include <string>

namespace vxr {

// The kinds of file a read takes.
enum class FileKinds {
    REGULAR, // regular files only; nothing blocks
    STREAMS, // regular files, FIFOs and character devices (a pipe, /dev/stdin),
             // read to their end; a FIFO is waited on until its writer comes
};

struct BoundedFile {
    enum class Fault {
        NONE,
        UNREADABLE, // why: the system's reason the path cannot be opened or read
        KIND,       // why: what the path is ("a directory", "a FIFO", ...)
        TOO_LARGE,  // size: the size the file reports, -1 when the read passed the bound
        STOPPED,    // a stop was requested while the read waited for input
    };
    Fault fault = Fault::NONE;
    std::string why;
    long long size = -1;
    std::string bytes; // the file's bytes when fault is NONE
};

// Reads the file at path, refusing kinds outside `kinds` before any byte is
// read and stopping at maxBytes whatever size the file reports (files of
// /proc report 0, devices have no end). A stop requested before or while it
// waits for input (a terminal, a pipe, a FIFO's writer) ends the read, however
// close to the start of the wait it came. Never throws for a fault of the
// file.
BoundedFile readBoundedFile(const std::string& path, FileKinds kinds, uint64_t maxBytes);

} // namespace vxr

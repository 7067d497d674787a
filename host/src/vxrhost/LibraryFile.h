// Reading a model library's file before the loader maps it.
#pragma once

#include <string>

namespace vxr {

// The bytes of the library at path, read only if path names a regular file
// that can be read and is not larger than kMaxLibraryBytes. Throws SimError
// naming the file (as `shown`) otherwise: a directory, a device, a FIFO or a
// socket is refused before any byte is read, and nothing blocks.
std::string readLibraryFile(const std::string& path, const std::string& shown);

// Throws SimError naming the file unless the bytes hold an ELF or PE header
// whose program headers, loaded segments and section table lie within the
// file: the loader maps a damaged file and faults on the missing pages.
void checkLibraryImage(const std::string& bytes, const std::string& shown);

} // namespace vxr

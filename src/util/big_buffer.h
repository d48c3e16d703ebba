#pragma once
// Byte buffers for whole pictures (tens of MB). Fresh memory is mapped in by
// the kernel page by page on first touch; for a 40 MB buffer that is ten
// thousand faults, which on a virtual machine costs more than the work done
// in the buffer. Large buffers ask for transparent huge pages instead (2 MB
// pages, where the system allows them); the contents are ordinary
// std::vectors either way.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosk {

// Asks the kernel to back [data, data + size) with huge pages before it is
// first touched. Does nothing for small ranges or where not supported.
void advise_huge_pages(void* data, size_t size);

// `size` zero bytes, in huge pages when large.
std::vector<uint8_t> zeroed_bytes(size_t size);

// An empty vector with room for `capacity` bytes, in huge pages when large.
std::vector<uint8_t> reserved_bytes(size_t capacity);

// Hands the whole pages between v.size() and v.capacity() back to the
// system: a buffer shrunk in place stops counting its unused room, and
// keeps it (as fresh zero pages) for growing back. Does nothing for small
// vectors.
void release_spare(std::vector<uint8_t>& v);

}  // namespace mosk

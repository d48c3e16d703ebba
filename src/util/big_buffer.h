#pragma once
// Byte buffers for whole pictures (tens of MB). Fresh memory is mapped in by
// the kernel page by page on first touch; for a 40 MB buffer that is ten
// thousand faults, which on a virtual machine costs more than the work done
// in the buffer. Large buffers ask for transparent huge pages instead (2 MB
// pages, where the system allows them); the contents are ordinary
// std::vectors either way.
#include <cstddef>
#include <cstdint>
#include <string_view>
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

// Hands the whole pages inside [data, data + size) back to the system: they
// read as zeros from now on, and count again only once written. For a large
// buffer already read through that is not freed yet. Does nothing for small
// ranges.
void release_pages(void* data, size_t size);

// Bytes that grow at their end, as a file decoded while it arrives does,
// whose size is known only at the end: the room is mapped from the system
// and widened in place (mremap), so growing never copies what is held and
// room not yet written counts for nothing. Throws std::bad_alloc when no
// room can be had.
class GrowingBytes {
 public:
  GrowingBytes() = default;
  ~GrowingBytes();
  GrowingBytes(GrowingBytes&& other) noexcept;
  GrowingBytes& operator=(GrowingBytes&& other) noexcept;
  GrowingBytes(const GrowingBytes&) = delete;

  // Room for at least `n` more bytes past the end, valid until the next
  // call that grows; grew() keeps what was written there.
  char* room(size_t n);
  void grew(size_t n) { size_ += n; }

  std::string_view view() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace mosk

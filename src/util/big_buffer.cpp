/*
 * Steers how the kernel backs large buffers with memory, through madvise for vectors and through
 * mmap and mremap for GrowingBytes. Advice is rounded inward to whole pages, so memory next to the
 * range is untouched. Advice is only a hint and its result is ignored; failing to get room throws.
 */
#include "util/big_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace mosk {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void advise_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  // Twice the huge page size ensures that one whole aligned page fits, wherever the range starts.
  if (size < 2 * kHugePage || data == nullptr) return;
  // Only whole, aligned huge pages inside the range can be given.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void release_spare(std::vector<uint8_t>& v) { release_pages(v.data() + v.size(), v.capacity() - v.size()); }

void release_pages(void* data, size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (size < 16 * page) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  // Rounding inward matters here: pages given back lose their contents, and a partly covered page
  // may hold live bytes, such as the end of a vector's data.
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

GrowingBytes::~GrowingBytes() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

// The source is left empty, so the mapping is unmapped once, by its new owner.
GrowingBytes::GrowingBytes(GrowingBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

GrowingBytes& GrowingBytes::operator=(GrowingBytes&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

char* GrowingBytes::room(size_t n) {
  // Subtracting cannot wrap, as size_ stays within capacity_, while adding `n` to size_ could.
  if (capacity_ - size_ >= n) return data_ + size_;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Doubling keeps the number of widenings small; only virtual room grows.
  size_t want = std::max({size_ + n, 2 * capacity_, size_t{1} << 20});
  // The first call maps at least 1 MiB; a full 1 MiB buffer asked for one more byte grows to 2
  // MiB.
  want = (want + page - 1) / page * page;
  void* p = data_ == nullptr ? ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                             : ::mremap(data_, capacity_, want, MREMAP_MAYMOVE);
  // The members are still unchanged here, so after the exception the old bytes remain held and
  // readable.
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = want;
  return data_ + size_;
}

std::vector<uint8_t> zeroed_bytes(size_t size) {
  // Reserving first lets the huge page advice arrive before resize writes the zeros and so touches
  // the memory.
  std::vector<uint8_t> v = reserved_bytes(size);
  v.resize(size);
  return v;
}

std::vector<uint8_t> reserved_bytes(size_t capacity) {
  std::vector<uint8_t> v;
  v.reserve(capacity);
  advise_huge_pages(v.data(), v.capacity());
  return v;
}

}  // namespace mosk

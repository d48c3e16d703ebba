#include "util/big_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace mosk {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void advise_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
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

void release_spare(std::vector<uint8_t>& v) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (v.capacity() - v.size() < 16 * page) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data() + v.size()) + page - 1) & ~(page - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(v.data() + v.capacity()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

std::vector<uint8_t> zeroed_bytes(size_t size) {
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

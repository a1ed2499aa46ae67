// Page allocation through anonymous mappings.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// Tables of this size or more get huge pages where the kernel grants them
// on request: probes land all over a table, and with small pages nearly
// every one of them also misses the address cache.
constexpr size_t kHugePage = size_t{2} << 20;

void* Map(size_t size, int* error) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  return memory;
}

}  // namespace

void* PageAllocate(size_t size, int* error) {
  if (size < kHugePage || size > SIZE_MAX - kHugePage) return Map(size, error);
  // Over-map by one huge page and trim, so that the block starts on a huge
  // page boundary; what is left is exactly the pages of `size`.
  char* mapped = static_cast<char*>(Map(size + kHugePage, error));
  if (mapped == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  char* aligned = mapped + ((kHugePage - start % kHugePage) % kHugePage);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t kept = (size + page - 1) / page * page;
  if (aligned > mapped) munmap(mapped, static_cast<size_t>(aligned - mapped));
  char* end = mapped + size + kHugePage;
  if (aligned + kept < end) munmap(aligned + kept, static_cast<size_t>(end - (aligned + kept)));
#ifdef MADV_HUGEPAGE
  madvise(aligned, kept, MADV_HUGEPAGE);
#endif
  return aligned;
}

void PageFree(void* memory, size_t size) {
  if (memory != nullptr) munmap(memory, size);
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

void ExitImmediately(int code) {
  // Exit statuses keep only the low byte.
  if ((code & 0xff) == 0) code = 1;
  std::_Exit(code);
}

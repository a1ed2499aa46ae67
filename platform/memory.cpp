// Page allocation through anonymous mappings.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

void* PageAllocate(size_t size, int* error) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  return memory;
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

// Large memory for the shared block, the search trees and the hash tables:
// whole pages, zero-filled, placed on a NUMA node when the machine has
// several.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "search/search.h"

int numa_enabled;
std::atomic<int> numa_initialized;
std::atomic<int> numa_lock;
uint32_t numa_highest_node;
uint64_t node_mask[MAX_NUMA_NODES];
uint32_t numa_next_node;
bool (*get_numa_highest_node_number)(uint32_t*);
bool (*get_numa_node_processor_mask)(uint32_t, uint64_t*);
uint32_t (*set_thread_ideal_processor)();

namespace {

// Every block starts with a header that remembers its mapped size, so that
// SharedFree needs only the address. 128 bytes keep the rest aligned as the
// trees want it.
constexpr size_t BLOCK_HEADER = 128;
constexpr uint64_t BLOCK_MAGIC = 0x54564c4e50414745;  // "TVLNPAGE"
struct BlockHeader {
  uint64_t mapped_size;
  uint64_t magic;
};
static_assert(sizeof(BlockHeader) <= BLOCK_HEADER);

void LookUpNumaServices() {
  if (NumaNodeInformation()) {
    get_numa_highest_node_number = NumaHighestNodeNumber;
    get_numa_node_processor_mask = NumaNodeProcessorMask;
  }
  set_thread_ideal_processor = CurrentProcessor;
}

}  // namespace

void NumaDiscover(std::FILE* out) {
  std::fprintf(out, "\nInitializing multiple threads.\n");
  uint32_t highest = 0;
  if (get_numa_highest_node_number == nullptr || get_numa_node_processor_mask == nullptr ||
      !get_numa_highest_node_number(&highest) || highest == 0) {
    std::fprintf(out, "System is SMP, not NUMA.\n");
    return;
  }
  numa_enabled = 1;
  numa_highest_node = highest < MAX_NUMA_NODES - 1 ? highest : MAX_NUMA_NODES - 1;
  std::fprintf(out, "System is NUMA. %d nodes reported by Windows\n",
               static_cast<int>(numa_highest_node) + 1);
  for (uint32_t node = 0; node <= numa_highest_node; node++) {
    uint64_t mask = 0;
    if (!get_numa_node_processor_mask(node, &mask)) mask = 0;
    node_mask[node] = mask;
    std::fprintf(out, "Node %d CPUs: ", static_cast<int>(node));
    for (int cpu = 0; cpu < 64; cpu++)
      if (mask & (uint64_t{1} << cpu)) std::fprintf(out, "%d ", cpu);
    std::fprintf(out, "\n");
    // A node without processors cannot take a thread: no placement at all.
    if (mask == 0) numa_enabled = 0;
  }

  // Node 0 is to be the main thread's own node.
  if (set_thread_ideal_processor != nullptr) {
    uint32_t cpu = set_thread_ideal_processor();
    std::fprintf(out, "Current ideal CPU is %u\n", cpu);
    // Processors past 63 have no bit in a node mask.
    if (cpu < 64) {
      uint64_t bit = uint64_t{1} << cpu;
      if ((node_mask[0] & bit) == 0) {
        for (uint32_t node = 1; node <= numa_highest_node; node++) {
          if (node_mask[node] & bit) {
            std::fprintf(out, "Exchanging nodes 0 and %d\n", static_cast<int>(node));
            uint64_t swap = node_mask[0];
            node_mask[0] = node_mask[node];
            node_mask[node] = swap;
            break;
          }
        }
      }
    }
  }
}

void WinNumaInit() {
  if (numa_initialized.load(std::memory_order_acquire)) return;
  Lock(numa_lock);
  if (!numa_initialized.load(std::memory_order_relaxed)) {
    LookUpNumaServices();
    NumaDiscover(stdout);
    std::fflush(stdout);
    // Only a complete layout is published: a thread that sees the flag may
    // place memory by it at once.
    numa_initialized.store(1, std::memory_order_release);
  }
  Unlock(numa_lock);
}

namespace {

// Null on failure, with *error set to the system's code.
void* AllocateBlock(size_t size, int t, int* error) {
  WinNumaInit();
  if (size > SIZE_MAX - BLOCK_HEADER) {
    *error = ENOMEM;
    return nullptr;
  }
  size_t mapped_size = size + BLOCK_HEADER;

  CpuAffinity previous;
  bool placed = false;
  if (numa_enabled) {
    uint32_t node = static_cast<uint32_t>(t) % (numa_highest_node + 1);
    placed = SetThreadAffinity(node_mask[node], &previous);
  }
  char* block = static_cast<char*>(PageAllocate(mapped_size, error));
  if (block == nullptr) {
    if (placed) RestoreThreadAffinity(previous);
    return nullptr;
  }
  // Fresh pages are zero already; writing them from the node's processors
  // makes the kernel place them in that node's memory.
  if (placed) {
    std::memset(block, 0, mapped_size);
    RestoreThreadAffinity(previous);
  }

  BlockHeader header{mapped_size, BLOCK_MAGIC};
  std::memcpy(block, &header, sizeof header);
  return block + BLOCK_HEADER;
}

}  // namespace

void* WinMalloc(size_t size, int t) {
  int error = 0;
  void* memory = AllocateBlock(size, t, &error);
  if (memory == nullptr) ExitImmediately(error);
  return memory;
}

void* TrySharedMalloc(size_t size) {
  // More than the machine holds would be granted on credit and end the
  // process when the table is cleared.
  const uint64_t physical = PhysicalMemoryBytes();
  if (physical && size > physical) return nullptr;
  int error = 0;
  return AllocateBlock(size, 0, &error);
}

void* SharedMalloc(size_t size, int) { return WinMalloc(size, 0); }

void SharedFree(void* memory) {
  if (memory == nullptr) return;
  char* block = static_cast<char*>(memory) - BLOCK_HEADER;
  BlockHeader header;
  std::memcpy(&header, block, sizeof header);
  assert(header.magic == BLOCK_MAGIC);
  PageFree(block, header.mapped_size);
}

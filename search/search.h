// The search: what the rest of the engine calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common.h"

// ---- Page allocation and NUMA placement ------------------------------------

// Node layout, found once by WinNumaInit and fixed afterwards.
inline constexpr int MAX_NUMA_NODES = 256;
extern int numa_enabled;                    // placement in use
extern std::atomic<int> numa_initialized;  // the layout is complete
extern std::atomic<int> numa_lock;         // guards the one-time discovery
extern uint32_t numa_highest_node;          // node count - 1
extern uint64_t node_mask[MAX_NUMA_NODES];  // processors by node; 0 is the main thread's
extern uint32_t numa_next_node;             // node of the last helper started

// The optional system services the discovery uses; null when missing.
extern bool (*get_numa_highest_node_number)(uint32_t* highest);
extern bool (*get_numa_node_processor_mask)(uint32_t node, uint64_t* mask);
// The main thread's processor, all bits set when unknown.
extern uint32_t (*set_thread_ideal_processor)();

// Runs the discovery on the first call and writes its report to standard
// output; later calls return at once.
void WinNumaInit();
// The discovery over the services above, reporting to `out`.
void NumaDiscover(std::FILE* out);

// Zero-filled pages on the node of thread t (t modulo the node count). Never
// returns null: the process ends with the system's error code instead.
void* WinMalloc(size_t size, int t);
// Memory on node 0; `x` is unused.
void* SharedMalloc(size_t size, int x);
// Releases memory from WinMalloc or SharedMalloc; null is ignored.
void SharedFree(void* memory);

// A search tree is placed at the first multiple of 128 in a block that is
// requested 127 bytes larger than the record.
inline constexpr size_t TREE_BLOCK_SIZE = sizeof(SearchTree) + 127;
inline SearchTree* AlignTree(void* block) {
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<SearchTree*>((address + 127) & ~uintptr_t{127});
}

// ---- Killers ---------------------------------------------------------------

// Empties the killer moves and both repetition lists of tree0.
void InitializeKillers();

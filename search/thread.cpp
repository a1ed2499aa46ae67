// Helper threads: their start, their split blocks on their own memory node,
// and their end. The split protocol itself is in split.cpp.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

std::atomic<int> thread_ready[MAX_THREADS];
std::atomic<int> thread_alive[MAX_THREADS];
bool (*start_thread)(PlatformThread*, void (*)(int), int, size_t, const uint64_t*) =
    PlatformStartThread;

namespace {

// Room for a whole line of 64 plies at every split point a thread may help
// at while it waits for its own, with sanitizer frames to spare.
constexpr size_t kHelperStackSize = size_t{64} << 20;

// How long the waits for helpers to come up or to go may take before they
// give up (centiseconds). A helper does both in well under a second.
constexpr int kReadyBound = 3000;
constexpr int kLeaveBound = 1000;

PlatformThread helper_threads[MAX_THREADS];
int (*thread_entries[MAX_THREADS])(int);

void RunThread(int t) { thread_entries[t](t); }

// Joins every helper that has counted itself out.
void ReapHelpers() {
  for (int t = 1; t < MAX_THREADS; t++)
    if (!thread_alive[t].load(std::memory_order_acquire)) PlatformJoinThread(&helper_threads[t]);
}

// Waits until no helper thread from slot `first` on is running, at most
// `bound` centiseconds; true when they all ended.
bool AwaitHelpersGone(int first, int bound) {
  const int start = static_cast<int>(ReadClock());
  for (;;) {
    bool running = false;
    for (int t = std::max(first, 1); t < MAX_THREADS; t++)
      running |= thread_alive[t].load(std::memory_order_acquire) != 0;
    if (!running) break;
    if (static_cast<int>(ReadClock()) - start > bound) return false;
    std::this_thread::yield();
  }
  ReapHelpers();
  return true;
}

void ClearBlock(SearchTree* block) {
  std::memset(static_cast<void*>(block), 0, sizeof *block);
  block->in_use = 0;
  block->parent = ParentNone();
  block->block_lock = 0;
}

}  // namespace

void InitializeSMP() {
  thread_ready[0] = 1;
  if (!shared) return;
  SharedState& s = *shared;
  s.smp_lock = 0;
  s.print_lock = 0;
  s.root_lock = 0;
  if (tree0) UnlockBlock(tree0);
}

void ThreadMalloc(int t) {
  for (int i = 0; i < BLOCKS_PER_THREAD; i++) {
    SearchTree* block = AlignTree(WinMalloc(TREE_BLOCK_SIZE, t));
    block->in_use = 0;
    block->parent = ParentNone();
    block->block_lock = 0;
    shared->tree_blocks[1 + BLOCKS_PER_THREAD * t + i] = block;
  }
}

int ThreadInit(int t) {
  SharedState& s = *shared;
  // The blocks are allocated by the thread's first start only; every start
  // clears them from the thread that will use them, before anyone may.
  if (!s.tree_blocks[1 + BLOCKS_PER_THREAD * t]) ThreadMalloc(t);
  for (int i = 0; i < BLOCKS_PER_THREAD; i++)
    ClearBlock(s.tree_blocks[1 + BLOCKS_PER_THREAD * t + i]);
  Lock(s.smp_lock);
  s.initialized_threads++;
  thread_ready[t].store(1, std::memory_order_release);
  Unlock(s.smp_lock);
  ThreadWait(t, nullptr);
  return 0;
}

bool NumaStartThread(int (*entry)(int), int t) {
  WinNumaInit();
  thread_entries[t] = entry;
  if (!numa_enabled) return start_thread(&helper_threads[t], RunThread, t, kHelperStackSize, nullptr);
  // Helpers go to nodes 1, 2, ..., the last, 0, 1, ... in their order of
  // start; node 0 is the main thread's.
  if (++numa_next_node > numa_highest_node) numa_next_node = 0;
  const uint64_t mask = node_mask[numa_next_node];
  std::printf("Starting thread on node %d CPU mask %" PRId64 "\n", static_cast<int>(numa_next_node),
              static_cast<int64_t>(mask));
  std::fflush(stdout);
  return start_thread(&helper_threads[t], RunThread, t, kHelperStackSize, &mask);
}

void StartHelperThreads() {
  SharedState& s = *shared;
  for (int t = 1; t < std::min(s.max_threads, MAX_THREADS); t++) {
    // A thread still running keeps its slot; one told to leave that has not
    // gone yet is restarted by a later search, never while it runs.
    if (thread_alive[t].load(std::memory_order_acquire)) continue;
    PlatformJoinThread(&helper_threads[t]);
    Print(128, "starting thread %d\n", t);
    s.thread_work[t] = nullptr;
    thread_ready[t] = 0;
    thread_alive[t] = 1;
    Lock(s.smp_lock);
    s.started_threads++;
    Unlock(s.smp_lock);
    if (!NumaStartThread(ThreadInit, t)) {
      Lock(s.smp_lock);
      s.started_threads--;
      Unlock(s.smp_lock);
      thread_alive[t] = 0;
      s.max_threads = t;
      Print(4095, "ERROR.  unable to start thread %d, max threads set to %d\n", t, t);
      break;
    }
  }
  WaitForAllThreadsInitialized();
}

void WaitForAllThreadsInitialized() {
  SharedState& s = *shared;
  const int start = static_cast<int>(ReadClock());
  unsigned rounds = 0;
  for (int t = 1; t < std::min(s.max_threads, MAX_THREADS); t++) {
    while (thread_alive[t].load(std::memory_order_acquire) &&
           !thread_ready[t].load(std::memory_order_acquire) &&
           s.thread_work[t].load() != ThreadLeave()) {
      // A helper that is not ready is never handed work, so the search may
      // go on without it.
      if (static_cast<int>(ReadClock()) - start > kReadyBound) {
        Print(4095, "ERROR.  thread %d did not start in time, searching without it\n", t);
        break;
      }
      WaitPause(rounds);
    }
  }
}

void HelperThreadsLeave(int first) {
  SharedState& s = *shared;
  Lock(s.smp_lock);
  for (int t = std::max(first, 1); t < MAX_THREADS; t++) s.thread_work[t] = ThreadLeave();
  Unlock(s.smp_lock);
  if (!AwaitHelpersGone(first, kLeaveBound))
    Print(4095, "ERROR.  a helper thread did not end in time\n");
}

int EndHelperThreads(int bound) {
  SharedState& s = *shared;
  s.threads_exit = 1;
  const bool gone = AwaitHelpersGone(1, bound);
  return gone ? 0 : s.started_threads.load();
}

int RunningHelperThreads() {
  int n = 0;
  for (int t = 1; t < MAX_THREADS; t++) n += thread_alive[t].load(std::memory_order_acquire) != 0;
  return n;
}

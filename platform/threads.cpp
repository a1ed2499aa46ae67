// Helper threads: created with a stack of our choosing, pinned to their
// processors before they run any of the engine's code, and joined when the
// engine reaps them.
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));

namespace {

struct StartRecord {
  void (*entry)(int);
  int argument;
  bool pin;
  uint64_t mask;
};

void* Trampoline(void* raw) {
  StartRecord start = *static_cast<StartRecord*>(raw);
  delete static_cast<StartRecord*>(raw);
  // Pinned first, so that even the thread's first page touches happen on
  // its own node.
  if (start.pin) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; cpu++)
      if (start.mask & (uint64_t{1} << cpu)) CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  }
  start.entry(start.argument);
  return nullptr;
}

}  // namespace

bool PlatformStartThread(PlatformThread* thread, void (*entry)(int), int argument,
                         size_t stack_size, const uint64_t* cpu_mask) {
  thread->started = false;
  auto* start = new (std::nothrow) StartRecord{entry, argument, cpu_mask != nullptr,
                                               cpu_mask ? *cpu_mask : 0};
  if (!start) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete start;
    return false;
  }
  pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t handle;
  const int error = pthread_create(&handle, &attributes, Trampoline, start);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete start;
    return false;
  }
  thread->handle = static_cast<uintptr_t>(handle);
  thread->started = true;
  return true;
}

void PlatformJoinThread(PlatformThread* thread) {
  if (!thread->started) return;
  pthread_join(static_cast<pthread_t>(thread->handle), nullptr);
  thread->started = false;
}

int PlatformProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return 1;
}

void PlatformYield() { sched_yield(); }

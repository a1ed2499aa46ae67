// Processors, affinity and the node layout that the kernel publishes in
// sysfs. Every part is optional: a system without it runs as one node.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// Reads the node layout from directory names and cpulist files, and gets, sets and restores the
// calling thread's affinity. The node look-ups without a directory argument go through their At
// forms, which lean on NodeNumber and ParseProcessorList. Nothing is kept between calls: the old
// affinity lives in the caller's CpuAffinity, filled by SetThreadAffinity and handed back to
// RestoreThreadAffinity. The assertion keeps the copies between cpu_set_t and that struct within
// bounds.
static_assert(sizeof(cpu_set_t) <= sizeof(CpuAffinity));

bool NumaNodeInformation() {
  struct stat info;
  return stat(NUMA_NODE_DIRECTORY, &info) == 0 && S_ISDIR(info.st_mode);
}

// The number of a "nodeN" entry, or -1 for any other name.
static long NodeNumber(const char* name) {
  if (std::strncmp(name, "node", 4) != 0) return -1;
  const char* digits = name + 4;
  if (*digits == '\0') return -1;
  long number = 0;
  for (const char* c = digits; *c; c++) {
    if (*c < '0' || *c > '9') return -1;
    number = number * 10 + (*c - '0');
    // Tested after each digit, so a long name cannot overflow: the largest value reached is
    // 655359.
    if (number > 65535) return -1;
  }
  return number;
}

bool NumaHighestNodeNumberAt(const char* directory, uint32_t* highest) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return false;
  // Entries come in no set order; -1 lets node0 count and still marks "none found".
  long found = -1;
  while (dirent* entry = readdir(dir)) {
    long number = NodeNumber(entry->d_name);
    if (number > found) found = number;
  }
  closedir(dir);
  if (found < 0) return false;
  *highest = static_cast<uint32_t>(found);
  return true;
}

uint64_t ParseProcessorList(const char* text) {
  uint64_t mask = 0;
  const char* c = text;
  // Requiring a digit keeps out the blanks and signs strtoul would accept.
  while (*c >= '0' && *c <= '9') {
    char* end;
    unsigned long first = std::strtoul(c, &end, 10);
    unsigned long last = first;
    if (*end == '-') {
      const char* next = end + 1;
      // An open range such as "4-" ends the parse before 4 is added.
      if (*next < '0' || *next > '9') break;
      last = std::strtoul(next, &end, 10);
    }
    // "0-3,8" gives 0x10F. The bound of 64 keeps the shift defined and a huge range short.
    for (unsigned long cpu = first; cpu <= last && cpu < 64; cpu++) mask |= uint64_t{1} << cpu;
    if (*end != ',') break;
    c = end + 1;
  }
  return mask;
}

bool NumaNodeProcessorMaskAt(const char* directory, uint32_t node, uint64_t* mask) {
  char path[512];
  std::snprintf(path, sizeof path, "%s/node%u/cpulist", directory, node);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char line[4096];
  // An empty file still succeeds, with mask 0.
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  *mask = read ? ParseProcessorList(line) : 0;
  return true;
}

bool NumaHighestNodeNumber(uint32_t* highest) {
  return NumaHighestNodeNumberAt(NUMA_NODE_DIRECTORY, highest);
}

bool NumaNodeProcessorMask(uint32_t node, uint64_t* mask) {
  return NumaNodeProcessorMaskAt(NUMA_NODE_DIRECTORY, node, mask);
}

uint32_t CurrentProcessor() {
  int cpu = sched_getcpu();
  return cpu < 0 ? ~uint32_t{0} : static_cast<uint32_t>(cpu);
}

bool GetThreadAffinity(CpuAffinity* affinity) {
  cpu_set_t set;
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return false;
  std::memset(affinity, 0, sizeof *affinity);
  std::memcpy(affinity, &set, sizeof set);
  return true;
}

bool SetThreadAffinity(uint64_t mask, CpuAffinity* previous) {
  // Saved first, so a failure here leaves the affinity unchanged.
  if (!GetThreadAffinity(previous)) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; cpu++)
    if (mask & (uint64_t{1} << cpu)) CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

void RestoreThreadAffinity(const CpuAffinity& affinity) {
  cpu_set_t set;
  std::memcpy(&set, &affinity, sizeof set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

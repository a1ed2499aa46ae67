// The thread commands: how many threads search and how they split.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// The value of a command's number word; a word that is not a whole number,
// or one below zero, is reported and changes nothing.
bool CountArgument(const char* command, int* value) {
  int64_t n = 0;
  if (ParseNumber(args[1], INT_MIN, INT_MAX, &n) != NUMBER_OK) {
    Print(4095, "ERROR.  %s needs a whole number, not \"%s\"\n", command, args[1]);
    return false;
  }
  if (n < 0) {
    Print(4095, "ERROR.  %s can not be negative\n", command);
    return false;
  }
  *value = static_cast<int>(n);
  return true;
}

// The count of a command that takes one: the usage line without a word.
bool CountOrUsage(const char* command, const char* usage, int* value) {
  if (nargs < 2) {
    std::printf("%s", usage);
    return false;
  }
  return CountArgument(command, value);
}

}  // namespace

int CommandSmpGroup(SearchTree*) {
  int n;
  if (!CountOrUsage("smpgroup", "usage:  smpgroup <threads>\n", &n)) return OPTION_HANDLED;
  shared->smp_max_thread_group = n;
  Print(128, "maximum thread group size set to %d\n", n);
  return OPTION_HANDLED;
}

int CommandSmpMin(SearchTree*) {
  int n;
  if (!CountOrUsage("smpmin", "usage:  smpmin <plies>\n", &n)) return OPTION_HANDLED;
  shared->smp_min_thread_depth = n;
  Print(128, "minimum thread depth set to %d%%\n", n);
  return OPTION_HANDLED;
}

int CommandSmpMt(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  smpmt=<threads>\n");
    return OPTION_HANDLED;
  }
  // The helpers read their slots without locks: never while they search.
  if (Busy()) return OPTION_ABORT;
  int n;
  if (!CountArgument("mt", &n)) return OPTION_HANDLED;
  SharedState& s = *shared;
  if (n > MAX_THREADS) {
    Print(4095, "ERROR - Tavlin was compiled with CPUS=%d.", MAX_THREADS);
    Print(4095, "  mt can not exceed this value.\n");
    n = MAX_THREADS;
  }
  s.max_threads = n;
  if (n == 0)
    Print(128, "parallel threads disabled.\n");
  else
    Print(128, "max threads set to %d\n", n);
  HelperThreadsLeave(n < 1 ? 1 : n);
  return OPTION_HANDLED;
}

int CommandSmpNice(SearchTree*) {
  int n;
  if (!CountOrUsage("smpnice", "usage:  smpnice 0|1\n", &n)) return OPTION_HANDLED;
  shared->smp_nice = n;
  Print(128, n ? "SMP terminate extra processes when idle\n"
               : "SMP keep extra processes when idle\n");
  return OPTION_HANDLED;
}

int CommandSmpRoot(SearchTree*) {
  int n;
  if (!CountOrUsage("smproot", "usage:  smproot 0|1\n", &n)) return OPTION_HANDLED;
  shared->smp_split_at_root = n;
  Print(128, n ? "SMP search split at ply >= 1\n" : "SMP search split at ply > 1\n");
  return OPTION_HANDLED;
}

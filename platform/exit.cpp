// The orderly exit: every search thread sees the stop flags first.
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "platform/platform.h"

void TavlinExit(int code) {
  if (shared) {
    shared->abort_search = 1;
    shared->threads_exit = 1;
  }
  std::fflush(stdout);
  std::exit(code);
}

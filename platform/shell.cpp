// The shell escape.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int PlatformShell(const char* command) {
  // The shell shares our standard output: let our own lines out first.
  std::fflush(stdout);
  return std::system(command);
}

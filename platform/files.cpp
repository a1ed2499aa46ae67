// Where the program itself lives, for the files shipped beside it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int PlatformExecutableDirectory(char* directory, size_t size) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return 0;
  *slash = 0;
  if (std::strlen(path) + 1 > size) return 0;
  std::snprintf(directory, size, "%s", path[0] ? path : "/");
  return 1;
}

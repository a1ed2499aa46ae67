// Files and directories: where the program itself lives, for the files
// shipped beside it, and whether a directory named from outside can be used.
#include <sys/stat.h>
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

int PlatformDirectoryStatus(const char* path, int writable) {
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return DIRECTORY_MISSING;
  const int mode = writable ? (R_OK | W_OK | X_OK) : (R_OK | X_OK);
  return access(path, mode) == 0 ? DIRECTORY_USABLE : DIRECTORY_NO_ACCESS;
}

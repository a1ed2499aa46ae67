// Whether a directory named from outside can be used.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

int PlatformDirectoryStatus(const char* path, int writable) {
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return DIRECTORY_MISSING;
  const int mode = writable ? (R_OK | W_OK | X_OK) : (R_OK | X_OK);
  return access(path, mode) == 0 ? DIRECTORY_USABLE : DIRECTORY_NO_ACCESS;
}

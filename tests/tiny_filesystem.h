// A tiny tmpfs of the tests' own over a scratch directory, for writers that
// must fail cleanly on a full disk. Mounting needs root; without it the
// callers skip.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>

inline bool MountTinyFilesystem(const std::string& directory) {
  return geteuid() == 0 &&
         mount("tavlin-test", directory.c_str(), "tmpfs", 0, "size=64k") == 0;
}

inline void UnmountTinyFilesystem(const std::string& directory) {
  umount2(directory.c_str(), MNT_DETACH);
}

// Writes the file until the filesystem has no byte left.
inline void FillFilesystem(const std::string& file) {
  FILE* filler = std::fopen(file.c_str(), "w");
  if (!filler) return;
  const std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

// Private temporary files that replace a file only when they are complete.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

const char* platform_descriptor_directory = "/proc/self/fd";

namespace {

// What every temporary's name holds after the target's name; nothing else
// makes such names, so only they are ever removed as leftovers.
constexpr char kTemporaryMark[] = ".tavlin-tmp-";
// The most of the target's name a temporary repeats, so that the
// temporary's own name stays within what a directory entry may hold.
constexpr size_t kBaseKept = 200;
// As many links as the system follows before it calls them a loop.
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const char* target) {
  const char* slash = std::strrchr(target, '/');
  if (!slash) return ".";
  if (slash == target) return "/";
  return std::string(target, slash - target);
}

std::string BaseName(const char* target) {
  const char* slash = std::strrchr(target, '/');
  return std::string(slash ? slash + 1 : target).substr(0, kBaseKept);
}

std::string Beside(const std::string& directory, const std::string& entry) {
  return directory == "/" ? "/" + entry : directory + "/" + entry;
}

// "<directory>/<base>.tavlin-tmp-<pid>-" in `path`; false when too long.
bool TemporaryStem(const char* target, char* path, size_t size) {
  const std::string stem = Beside(DirectoryOf(target), BaseName(target)) + kTemporaryMark +
                           std::to_string(static_cast<long>(getpid())) + "-";
  if (stem.size() + 7 > size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, stem.c_str(), stem.size() + 1);
  return true;
}

// Temporaries of `target` left by a process that was killed before its
// rename: complete or not, nothing will ever use them. One whose process
// still runs (or might: no right to signal it), or that is not ours, is
// left alone.
void RemoveLeftovers(const char* target) {
  const std::string base = BaseName(target);
  if (base.empty()) return;
  const std::string directory = DirectoryOf(target);
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  const std::string prefix = base + kTemporaryMark;
  while (const dirent* entry = readdir(dir)) {
    if (!PlatformLeftBehind(entry->d_name, prefix.c_str())) continue;
    const std::string path = Beside(directory, entry->d_name);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
      unlink(path.c_str());
  }
  closedir(dir);
}

// A new temporary of our own name beside `target`, its name in `path`
// (empty on failure); its descriptor, or -1.
int CreateNamed(const char* target, char* path, size_t size) {
  if (!TemporaryStem(target, path, size)) {
    path[0] = 0;
    return -1;
  }
  std::strcat(path, "XXXXXX");
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) path[0] = 0;
  return fd;
}

// Gives the unnamed file `fd` a temporary name of ours beside `target`,
// through its name under platform_descriptor_directory; false when there is
// no such name (no /proc) or the link fails.
bool LinkUnnamed(int fd, const char* target, char* path, size_t size) {
  const std::string from = std::string(platform_descriptor_directory) + "/" + std::to_string(fd);
  if (!TemporaryStem(target, path, size)) {
    path[0] = 0;
    return false;
  }
  const size_t stem = std::strlen(path);
  // Our process's names: only a leftover of an earlier process with our
  // number can be in the way.
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; tries++) {
    std::snprintf(path + stem, size - stem, "L%05u", counter++ % 100000);
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  path[0] = 0;
  return false;
}

// Copies everything of `from` into `to` from their starts.
bool CopyContents(int from, int to) {
  char block[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(from, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    at += n;
  }
}

// Writes all `size` bytes of `from` from the start of `fd`.
bool WriteAt0(int fd, const char* from, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = pwrite(fd, from + done, size - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Reserves the disk room for the first `size` bytes of `fd`, its length
// (`old_size`) unchanged.
bool Reserve(int fd, off_t size, off_t old_size) {
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return true;
  if (errno != EOPNOTSUPP) return false;
  // The library's way on other filesystems lengthens the file with zeros.
  const int error = posix_fallocate(fd, 0, size);
  if (error == 0) return true;
  if (ftruncate(fd, old_size) != 0) return false;
  errno = error;
  return false;
}

// Puts `text` in the place of the file open as `fd`, which nothing may
// replace. The room for all of it is reserved first, so that a full disk
// fails before the old contents are touched; should a write fail all the
// same, the old contents are written back.
bool WriteOver(int fd, const char* text, size_t size) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const off_t old_size = info.st_size;
  // A file we may write but not read cannot be put back.
  std::string old(static_cast<size_t>(old_size), '\0');
  bool kept = true;
  for (size_t done = 0; kept && done < old.size();) {
    const ssize_t n = pread(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    kept = n > 0;
    if (kept) done += static_cast<size_t>(n);
  }
  if (size > 0 && !Reserve(fd, static_cast<off_t>(size), old_size)) return false;
  if (WriteAt0(fd, text, size) && ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0)
    return true;
  const int error = errno;
  if (kept && WriteAt0(fd, old.data(), old.size()) && ftruncate(fd, old_size) == 0) fsync(fd);
  errno = error;
  return false;
}

}  // namespace

bool PlatformCreatePrivate(const char* target, PrivateFile* out) {
  *out = PrivateFile{};
  RemoveLeftovers(target);
  int fd = -1;
#ifdef O_TMPFILE
  // Unnamed until committed, which needs the descriptor's name to link it:
  // without one (no /proc) a named temporary saves a copy at the end.
  if (access(platform_descriptor_directory, X_OK) == 0) {
    fd = open(DirectoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) out->anonymous = 1;
  }
#endif
  if (fd < 0) fd = CreateNamed(target, out->path, sizeof out->path);
  if (fd < 0) return false;
  out->file = fdopen(fd, "wb+");
  if (!out->file) {
    const int error = errno;
    close(fd);
    if (out->path[0]) unlink(out->path);
    *out = PrivateFile{};
    errno = error;
    return false;
  }
  return true;
}

bool PlatformCommitPrivate(PrivateFile* file, const char* target) {
  if (!file->file) return false;
  const int fd = fileno(file->file);
  // A write that failed earlier leaves its mark on the stream alone.
  bool ok = std::ferror(file->file) == 0 && std::fflush(file->file) == 0;
  int named = -1;  // a named copy of the unnamed file
  if (ok && file->anonymous && !LinkUnnamed(fd, target, file->path, sizeof file->path)) {
    named = CreateNamed(target, file->path, sizeof file->path);
    ok = named >= 0 && CopyContents(fd, named);
  }
  const int finished = named >= 0 ? named : fd;
  // The finished file gets the old file's permissions, or those a new file
  // would get (the umask can only be read by setting it; only this thread
  // creates files).
  if (ok) {
    const mode_t mask = umask(077);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat old {};
    if (stat(target, &old) == 0) mode = old.st_mode & 07777;
    fchmod(finished, mode);
    ok = fsync(finished) == 0;
  }
  if (ok && rename(file->path, target) != 0) ok = false;
  if (!ok && file->path[0]) unlink(file->path);
  if (named >= 0 && close(named) != 0) ok = false;
  if (std::fclose(file->file) != 0) ok = false;
  file->file = nullptr;
  file->path[0] = 0;
  return ok;
}

void PlatformDiscardPrivate(PrivateFile* file) {
  if (file->file) std::fclose(file->file);
  if (file->path[0]) unlink(file->path);
  *file = PrivateFile{};
}

bool PlatformCreateOutput(const char* name, OutputFile* out) {
  *out = OutputFile{};
  struct stat info {};
  if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
    // Nothing to replace: a FIFO without a reader fails rather than blocks.
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    out->file = fdopen(fd, "w");
    if (!out->file) close(fd);
    return out->file != nullptr;
  }
  // A link is followed, so that its own file is the one written.
  if (!PlatformFollowLinks(name, out->target, sizeof out->target)) return false;
  const char* target = out->target;
  // A file we may not write stays as it is, as it would with an open.
  if (access(target, F_OK) == 0 && access(target, W_OK) != 0) return false;
  if (PlatformCreatePrivate(target, &out->replacement)) {
    out->file = out->replacement.file;
    return true;
  }
  // Nothing may be created beside a file that we may write: it is written
  // over, as an open would, and only a failed write can harm it.
  const int error = errno;
  if ((error != EACCES && error != EPERM) || stat(target, &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  // Nothing is cut yet: what is written gathers in memory until the end.
  int fd = open(target, O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = open(target, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->file = open_memstream(&out->held, &out->held_size);
  if (!out->file) {
    close(fd);
    return false;
  }
  out->in_place = 1;
  out->in_place_fd = fd;
  return true;
}

bool PlatformFinishOutput(OutputFile* out) {
  if (!out->file) return false;
  bool ok;
  if (out->replacement.file) {
    ok = PlatformCommitPrivate(&out->replacement, out->target);
  } else if (out->in_place) {
    ok = std::ferror(out->file) == 0;
    if (std::fclose(out->file) != 0) ok = false;
    if (ok) ok = WriteOver(out->in_place_fd, out->held, out->held_size);
    if (close(out->in_place_fd) != 0) ok = false;
    std::free(out->held);
  } else {
    ok = std::ferror(out->file) == 0 && std::fflush(out->file) == 0;
    if (std::fclose(out->file) != 0) ok = false;
  }
  *out = OutputFile{};
  return ok;
}

void PlatformAbandonOutput(OutputFile* out) {
  if (out->replacement.file) {
    PlatformDiscardPrivate(&out->replacement);
  } else if (out->file) {
    std::fclose(out->file);
    if (out->in_place) {
      close(out->in_place_fd);
      std::free(out->held);
    }
  }
  *out = OutputFile{};
}

bool PlatformLeftBehind(const char* entry, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(entry, prefix, n)) return false;
  const char* at = entry + n;
  if (*at == '0') return false;
  long pid = 0;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*at)) && digits < 10; at++, digits++)
    pid = 10 * pid + (*at - '0');
  if (!digits || pid <= 0 || pid > INT_MAX) return false;
  if (*at++ != '-' || std::strlen(at) != 6) return false;
  for (; *at; at++)
    if (!std::isalnum(static_cast<unsigned char>(*at))) return false;
  if (pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool PlatformFollowLinks(const char* name, char* out, size_t size) {
  std::string path = name;
  for (int links = 0;; links++) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = 0;
    path = link[0] == '/' ? std::string(link) : Beside(DirectoryOf(path.c_str()), link);
  }
  if (path.size() >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

bool PlatformSameFile(const char* name, FILE* file) {
  struct stat named {};
  return file && stat(name, &named) == 0 &&
         PlatformFileIdentity(file) == FileIdentity{static_cast<unsigned long long>(named.st_dev),
                                                    static_cast<unsigned long long>(named.st_ino)};
}

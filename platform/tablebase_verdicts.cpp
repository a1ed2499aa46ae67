// The verdicts of the table checks, kept in memory for the run and in a
// file of the user's cache for the next runs.
#include "platform/tablebase_check.h"

#include "platform/platform.h"

#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A verdict holds for the very file it was reached on: the same device,
// inode and size, the same modification time to the nanosecond, and the
// same change time, which no one can set back (a file rewritten in place
// with its modification time put back, as `cp -p` of a damaged backup
// does, is checked again).
struct Verdict {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec time, change;
  TbOutcome outcome;
  std::string unchecked;  // why no check could be made (never written)
};
std::map<std::string, Verdict> verdicts;  // by absolute path

Verdict VerdictOn(const struct stat& st, TbOutcome outcome, const std::string& unchecked) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, outcome, unchecked};
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const Verdict& v, const struct stat& st) {
  return v.device == st.st_dev && v.inode == st.st_ino && v.size == st.st_size &&
         SameTime(v.time, st.st_mtim) && SameTime(v.change, st.st_ctim);
}

// The verdict file: one line per file, "<device> <inode> <size> <seconds>
// <nanoseconds> <change seconds> <change nanoseconds> sound|damaged
// <absolute path>", after a first line naming the format (another first
// line: the file is not ours, of an older kind, or of another kind of
// check).
constexpr char kVerdictsFormat[] = "tavlin tablebase verdicts 2";
// More than the tables of any set of directories.
constexpr size_t kMostVerdicts = 10000;

bool ReadNumber(const char** at, unsigned long long* value) {
  const char* c = *at;
  if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(c, &end, 10);
  if (errno || *end != ' ') return false;
  *at = end + 1;
  return true;
}

bool ParseVerdict(const char* line, std::string* path, Verdict* v) {
  unsigned long long n[7];
  for (unsigned long long& value : n)
    if (!ReadNumber(&line, &value)) return false;
  constexpr auto kLargest = static_cast<unsigned long long>(INT64_MAX);
  if (n[2] > kLargest || n[3] > kLargest || n[4] >= 1000000000ull || n[5] > kLargest ||
      n[6] >= 1000000000ull)
    return false;
  TbOutcome outcome;
  if (std::strncmp(line, "sound /", 7) == 0) {
    outcome = TbOutcome::kSound;
    line += 6;
  } else if (std::strncmp(line, "damaged /", 9) == 0) {
    outcome = TbOutcome::kDamaged;
    line += 8;
  } else {
    return false;
  }
  v->device = static_cast<dev_t>(n[0]);
  v->inode = static_cast<ino_t>(n[1]);
  v->size = static_cast<off_t>(n[2]);
  v->time.tv_sec = static_cast<time_t>(n[3]);
  v->time.tv_nsec = static_cast<long>(n[4]);
  v->change.tv_sec = static_cast<time_t>(n[5]);
  v->change.tv_nsec = static_cast<long>(n[6]);
  v->outcome = outcome;
  if (v->device != n[0] || v->inode != n[1] || v->time.tv_sec < 0 || v->change.tv_sec < 0)
    return false;
  *path = line;
  return true;
}

std::string VerdictsText(const std::map<std::string, Verdict>& list) {
  std::string text = std::string(kVerdictsFormat) + "\n";
  for (const auto& [path, v] : list) {
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "%llu %llu %lld %lld %ld %lld %ld %s ",
                  static_cast<unsigned long long>(v.device),
                  static_cast<unsigned long long>(v.inode), static_cast<long long>(v.size),
                  static_cast<long long>(v.time.tv_sec), static_cast<long>(v.time.tv_nsec),
                  static_cast<long long>(v.change.tv_sec), static_cast<long>(v.change.tv_nsec),
                  v.outcome == TbOutcome::kSound ? "sound" : "damaged");
    text += numbers + path + "\n";
  }
  return text;
}

}  // namespace

// Where the verdicts are kept between runs; empty when nowhere.
std::string TbVerdictDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::string(cache) + "/tavlin";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/tavlin";
  return "";
}

// The cache directory and ours in it, private when made here.
void TbMakeVerdictDirectory(const std::string& directory) {
  const size_t slash = directory.rfind('/');
  if (slash > 0 && slash != std::string::npos) mkdir(directory.substr(0, slash).c_str(), 0700);
  mkdir(directory.c_str(), 0700);
}

// Adds the verdicts of the file to those in memory (which win: they are as
// new); returns the text the file would have for what was taken from it,
// empty when nothing was.
std::string TbLoadVerdicts(const std::string& file_name) {
  int not_regular = 0;
  std::FILE* file = PlatformOpenRegular(file_name.c_str(), "r", &not_regular);
  if (!file) return "";
  std::map<std::string, Verdict> loaded;
  std::vector<char> line(PLATFORM_PATH_SIZE + 200);
  int result = PlatformReadLine(file, line.data(), line.size());
  if (result == LINE_READ && std::strcmp(line.data(), kVerdictsFormat) == 0) {
    for (size_t lines = 0; lines < 2 * kMostVerdicts && loaded.size() < kMostVerdicts; lines++) {
      result = PlatformReadLine(file, line.data(), line.size());
      if (result == LINE_END || result == LINE_ENDLESS) break;
      std::string path;
      Verdict v;
      if (result == LINE_READ && ParseVerdict(line.data(), &path, &v)) loaded[path] = v;
    }
  }
  std::fclose(file);
  if (loaded.empty()) return "";
  for (const auto& [path, v] : loaded) verdicts.emplace(path, v);
  return VerdictsText(loaded);
}

// Writes the verdicts on files that are still there as they were judged,
// when that differs from what the file holds (`file_text`, updated): in one
// step, so that the file is whole or as it was. A failure only costs the
// next run its checks.
void TbSaveVerdicts(const std::string& directory, std::string* file_text) {
  std::map<std::string, Verdict> kept;
  for (const auto& [path, v] : verdicts) {
    struct stat st;
    if (v.outcome == TbOutcome::kUnchecked || path.find('\n') != std::string::npos ||
        stat(path.c_str(), &st) != 0 || !SameFile(v, st))
      continue;
    kept.emplace(path, v);
    if (kept.size() == kMostVerdicts) break;
  }
  const std::string text = VerdictsText(kept);
  if (text == *file_text || (kept.empty() && file_text->empty())) return;
  TbMakeVerdictDirectory(directory);
  const std::string target = directory + "/tablebase-verdicts";
  // Something else in its place (a FIFO, a directory) is left alone.
  struct stat there;
  if (lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return;
  PrivateFile out;
  if (!PlatformCreatePrivate(target.c_str(), &out)) return;
  if (std::fwrite(text.data(), 1, text.size(), out.file) != text.size()) {
    PlatformDiscardPrivate(&out);
    return;
  }
  if (PlatformCommitPrivate(&out, target.c_str())) *file_text = text;
}

bool TbKnownVerdict(const std::string& key, const struct stat& st, TbOutcome* outcome,
                    std::string* unchecked) {
  const auto it = verdicts.find(key);
  if (it == verdicts.end() || !SameFile(it->second, st)) return false;
  *outcome = it->second.outcome;
  *unchecked = it->second.unchecked;
  return true;
}

void TbRecordVerdict(const std::string& key, const struct stat& st, TbOutcome outcome,
                     const std::string& unchecked) {
  verdicts[key] = VerdictOn(st, outcome, unchecked);
}

void TbForgetVerdicts() { verdicts.clear(); }

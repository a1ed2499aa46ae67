// The check of a table's data before the library may use it, the verdicts
// kept across runs, and the private directory of links the library reads.
#include "platform/tablebase_check.h"

#include "platform/platform.h"
#include "platform/tablebase.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#if defined(TAVLIN_HAVE_GAVIOTA)
#include <gtb-probe.h>

namespace {

constexpr int kMostMen = 5;                  // Gaviota's largest tables
constexpr int kMostOtherMen = kMostMen - 2;  // men besides the kings

// ---- Whether a table's data can be trusted ------------------------------------
//
// Gaviota trusts the blocks it decodes: a damaged block can make its decoder
// read or write outside its buffers. So before a file is given to the
// library, a child process opens it alone and asks for positions of the
// material until it has decoded every block of the file, or else asked for
// every position (one of each class the library folds together by
// symmetry): then every block a probe could reach has been decoded. A file
// is used only when the child comes back having answered all it asked; the
// verdict is kept for as long as the file keeps its size and time.

// Gaviota's type of each man besides the kings, White's then Black's, each
// side strongest first as in the file names.
struct MenOfMaterial {
  unsigned char types[2][kMostOtherMen];
  int count[2] = {0, 0};
  bool pawns = false;
};

MenOfMaterial ListMen(TbMaterial m) {
  MenOfMaterial men;
  for (int colour = 0; colour < 2; colour++)
    for (int type = kTbTypes - 1; type >= 0; type--)
      for (int k = 0; k < TbCounterOf(m, kTbTypes * colour + type); k++) {
        men.types[colour][men.count[colour]++] = static_cast<unsigned char>(tb_PAWN + type);
        if (type == 0) men.pawns = true;
      }
  return men;
}

// Positions of `men` with White's king on one square of each class the
// library folds together: the a1-d1-d4 triangle without pawns, the a-d
// files with them. Men of one kind are placed in ascending order only. The
// men in `fixed` (bit k for the k-th in the order White's king, Black's
// king, White's men, Black's men) stand on the last free square they may,
// the others go everywhere.
struct Enumeration {
  const MenOfMaterial* men;
  unsigned fixed;
  TbShape shape;
  unsigned squares[2][kMostMen + 1];
  unsigned char types[2][kMostMen + 1];
  bool occupied[64];
  uint64_t probes = 0;
  bool answered = true;      // false: the library failed a position
  bool every_block = false;  // every block of the file was decoded
};

uint64_t Combined(const long unsigned int (&halves)[2]) {
  return static_cast<uint64_t>(halves[0] & 0xFFFFFFFFu) | static_cast<uint64_t>(halves[1]) << 32;
}

// True once the library has read every block of the file; its cache holds
// them all, so none was read twice.
bool ReadEveryBlock(const TbShape& shape) {
  TB_STATS stats;
  tbstats_get(&stats);
  return Combined(stats.drive_hits) == shape.blocks &&
         Combined(stats.bytes_read) == shape.data_bytes;
}

bool ProbeBothSides(Enumeration& e) {
  for (unsigned stm : {unsigned{tb_WHITE_TO_MOVE}, unsigned{tb_BLACK_TO_MOVE}}) {
    unsigned info = 0, plies = 0;
    if (!tb_probe_hard(stm, tb_NOSQUARE, tb_NOCASTLE, e.squares[0], e.squares[1], e.types[0],
                       e.types[1], &info, &plies))
      return false;
    // En passant: a pawn of the side not to move just made its double step
    // beside a pawn of the side to move.
    const int mover = stm == tb_WHITE_TO_MOVE ? 0 : 1, other = 1 - mover;
    for (int i = 1; i <= e.men->count[other]; i++) {
      if (e.types[other][i] != tb_PAWN) continue;
      const int sq = static_cast<int>(e.squares[other][i]);
      const int rank = sq / 8, step = other == 0 ? 8 : -8;
      if (rank != (other == 0 ? 3 : 4) || e.occupied[sq - step] || e.occupied[sq - 2 * step])
        continue;
      for (int j = 1; j <= e.men->count[mover]; j++) {
        const int beside = static_cast<int>(e.squares[mover][j]);
        if (e.types[mover][j] != tb_PAWN || beside / 8 != rank ||
            std::abs(beside % 8 - sq % 8) != 1)
          continue;
        // Its answer is not needed: only that the block is decoded.
        tb_probe_hard(stm, static_cast<unsigned>(sq - step), tb_NOCASTLE, e.squares[0],
                      e.squares[1], e.types[0], e.types[1], &info, &plies);
      }
    }
  }
  constexpr uint64_t kProbesBetweenLooks = 256;
  if (++e.probes % kProbesBetweenLooks == 0 && ReadEveryBlock(e.shape)) e.every_block = true;
  return true;
}

void Place(Enumeration& e, int k) {
  const MenOfMaterial& men = *e.men;
  const int total = 2 + men.count[0] + men.count[1];
  if (k == total) {
    e.answered = ProbeBothSides(e);
    return;
  }
  int colour, slot;
  if (k < 2) {
    colour = k;
    slot = 0;
  } else {
    colour = k - 2 < men.count[0] ? 0 : 1;
    slot = 1 + (colour == 0 ? k - 2 : k - 2 - men.count[0]);
  }
  const unsigned char type =
      slot == 0 ? static_cast<unsigned char>(tb_KING) : men.types[colour][slot - 1];
  int first = 0;
  if (slot > 1 && men.types[colour][slot - 2] == type)
    first = static_cast<int>(e.squares[colour][slot - 1]) + 1;  // same kind: ascending
  const bool fixed = e.fixed >> k & 1;
  for (int i = first; i < 64; i++) {
    const int sq = fixed ? 63 - (i - first) : i;
    if (e.occupied[sq]) continue;
    const int file = sq % 8, rank = sq / 8;
    if (type == tb_PAWN && (rank == 0 || rank == 7)) continue;
    if (k == 0 && (men.pawns ? file > 3 : file > 3 || rank > file)) continue;
    e.squares[colour][slot] = static_cast<unsigned>(sq);
    e.occupied[sq] = true;
    Place(e, k + 1);
    e.occupied[sq] = false;
    if (!e.answered || e.every_block || fixed) return;
  }
}

bool AnswersEveryPosition(TbMaterial m, const TbShape& shape) {
  const MenOfMaterial men = ListMen(m);
  Enumeration e;
  e.men = &men;
  e.shape = shape;
  std::fill(std::begin(e.occupied), std::end(e.occupied), false);
  for (int colour = 0; colour < 2; colour++) {
    e.types[colour][0] = tb_KING;
    for (int i = 0; i < men.count[colour]; i++) e.types[colour][i + 1] = men.types[colour][i];
    e.squares[colour][men.count[colour] + 1] = tb_NOSQUARE;
    e.types[colour][men.count[colour] + 1] = tb_NOPIECE;
  }
  // The library's blocks are long runs of positions that differ only in
  // some of the men, so a few men going everywhere mostly read them all:
  // first the kings and one man, then the men with the kings standing.
  // Else every position.
  const int total = 2 + men.count[0] + men.count[1];
  const unsigned everyone = (1u << total) - 1;
  for (unsigned fixed : {everyone & ~7u, 3u, 0u}) {
    e.fixed = fixed;
    Place(e, 0);
    if (e.answered && !e.every_block) e.every_block = ReadEveryBlock(e.shape);
    if (!e.answered || e.every_block || !fixed) break;
  }
  return e.answered;
}

// The private directory the library reads: links to the accepted files.
std::string links_directory;
pid_t links_owner = 0;

void RemoveLinksDirectory() {
  if (links_directory.empty() || getpid() != links_owner) return;
  std::error_code error;
  std::filesystem::remove_all(links_directory, error);
  links_directory.clear();
}

// Makes the links directory (mode 0700, a name no one can guess) or empties
// the one there is. False when it cannot be had, with `problem` saying why.
bool FreshLinksDirectory(std::string* problem) {
  std::error_code error;
  if (!links_directory.empty()) {
    for (std::filesystem::directory_iterator it(links_directory, error), end;
         !error && it != end; it.increment(error))
      std::filesystem::remove_all(it->path(), error);
    if (!error) return true;
    RemoveLinksDirectory();
  }
  static bool registered_exit = false;
  if (!registered_exit) {
    std::atexit(RemoveLinksDirectory);
    registered_exit = true;
  }
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error || !base.is_absolute()) base = "/tmp";
  std::string name = (base / "tavlin-tb-XXXXXX").string();
  if (!mkdtemp(name.data())) {
    *problem = "cannot create its directory " + (base / "tavlin-tb-XXXXXX").string() + ": " +
               std::strerror(errno);
    return false;
  }
  links_directory = name;
  links_owner = getpid();
  return true;
}

// What a check says of a file. Only a verdict on its data is kept across
// runs: a check that could not be made, or ran out of time, is made again
// by the next run.
enum class Outcome : uint8_t { kSound, kDamaged, kUnchecked };

// The cache a child sets up: room for every block, so that none is read
// twice; 0 when that would be too large, and then no block count is kept
// and every position is asked through a small cache.
// The largest is a quarter of the memory (1 GB when that is unknown or
// less): the largest 5-man files then still get the exact check.
constexpr uint64_t kSmallCache = 4 << 20;
uint64_t LargestCache() {
  return std::max<uint64_t>(uint64_t{1} << 30, PhysicalMemoryBytes() / 4);
}
uint64_t WholeFileCache(const TbShape& shape) {
  const uint64_t cache = shape.blocks * (shape.block_size + 1024) + (1 << 20);
  return cache > LargestCache() ? 0 : cache;
}
uint64_t ChildCache(const TbShape& shape) {
  const uint64_t whole = WholeFileCache(shape);
  return whole ? whole : kSmallCache;
}

// In the child: opens the one table of directory `alone` and asks for
// positions of `m` until every block is decoded; exits 0 when it had
// every answer.
[[noreturn]] void CheckInChild(const std::string& alone, int scheme, TbMaterial m,
                               const TbShape& shape) {
  // Quiet: whatever goes wrong in here is only the verdict.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  if (tb_check_hangs_for_tests)
    for (;;) pause();
  const char** list = tbpaths_add(tbpaths_init(), alone.c_str());
  if (tb_is_initialized()) tb_restart(0, scheme, list);
  else tb_init(0, scheme, list);
  TbShape kept = shape;
  if (!WholeFileCache(shape)) kept.blocks = kept.data_bytes = UINT64_MAX;
  const uint64_t cache = ChildCache(shape);
  if (tbcache_is_on()) tbcache_restart(cache, kTbWdlFraction);
  else tbcache_init(cache, kTbWdlFraction);
  tbstats_reset();
  _exit(AnswersEveryPosition(m, kept) ? 0 : 1);
}

struct Check {
  std::filesystem::path file;  // absolute
  std::string name;
  int scheme;
  TbMaterial material;
  TbShape shape;
  Outcome outcome = Outcome::kUnchecked;
};

int64_t MonotonicMilliseconds() { return int64_t{ReadClock()} * 10; }

// Far above what decoding takes (well under a millisecond a block), so
// that only a decoder that never ends is stopped.
int64_t BudgetMilliseconds(const TbShape& shape) {
  if (tb_check_budget_ms_for_tests) return tb_check_budget_ms_for_tests;
  constexpr uint64_t kPerBlock = 20, kBase = 10000, kLongest = uint64_t{1} << 40;
  return static_cast<int64_t>(std::min(kBase + kPerBlock * shape.blocks, kLongest));
}

struct Child {
  pid_t pid;
  int ended;  // read end of a pipe only the child holds open: readable once it ends
  int64_t deadline;
  uint64_t memory;
  Check* check;
  std::filesystem::path directory;
};

bool StartCheck(Check& check, size_t number, Child* child) {
  const std::filesystem::path alone =
      std::filesystem::path(links_directory) / ("check-" + std::to_string(number));
  std::error_code error;
  std::filesystem::remove_all(alone, error);
  if (!std::filesystem::create_directory(alone, error) || error) return false;
  std::filesystem::create_symlink(check.file, alone / check.name, error);
  int ends[2];
  if (error || pipe2(ends, O_CLOEXEC) != 0) {
    std::filesystem::remove_all(alone, error);
    return false;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    CheckInChild(alone.string(), check.scheme, check.material, check.shape);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    std::filesystem::remove_all(alone, error);
    return false;
  }
  tb_checks_forked++;
  *child = {pid, ends[0], MonotonicMilliseconds() + BudgetMilliseconds(check.shape),
            ChildCache(check.shape), &check, alone};
  return true;
}

// Reaps the child (killed first when it is over its time) and takes its
// verdict.
void FinishCheck(Child& child, bool over_time) {
  if (over_time) kill(child.pid, SIGKILL);
  int status = 0;
  pid_t done;
  do done = waitpid(child.pid, &status, 0);
  while (done < 0 && errno == EINTR);
  Outcome outcome = Outcome::kUnchecked;
  if (done == child.pid && !over_time) {
    // A crash in the decoder is the data's fault; a SIGKILL is the
    // system's (out of memory), not a verdict.
    if (WIFEXITED(status))
      outcome = WEXITSTATUS(status) == 0 ? Outcome::kSound : Outcome::kDamaged;
    else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
      outcome = Outcome::kDamaged;
  }
  child.check->outcome = outcome;
  close(child.ended);
  std::error_code error;
  std::filesystem::remove_all(child.directory, error);
}

// Checks the files in children, as many at once as there are processors
// while their caches fit in half the memory (one at a time at least).
void RunChecks(std::vector<Check>& checks) {
  if (checks.empty()) return;
  // With SIGCHLD ignored (a launcher may leave it so) the children would
  // be reaped unseen and every waitpid fail.
  struct sigaction default_action {}, saved {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  const bool changed = sigaction(SIGCHLD, &default_action, &saved) == 0;

  const size_t most_children = static_cast<size_t>(std::max(1, PlatformProcessorCount()));
  uint64_t memory = tb_check_memory_for_tests ? tb_check_memory_for_tests
                                               : PhysicalMemoryBytes() / 2;
  if (!memory) memory = uint64_t{1} << 30;
  std::vector<Child> running;
  uint64_t in_use = 0;
  size_t next = 0;
  while (next < checks.size() || !running.empty()) {
    while (next < checks.size() && running.size() < most_children &&
           (running.empty() || in_use + ChildCache(checks[next].shape) <= memory)) {
      Child child;
      if (StartCheck(checks[next], next, &child)) {
        running.push_back(child);
        in_use += child.memory;
      }
      next++;
    }
    if (running.empty()) continue;
    tb_checks_at_once = std::max(tb_checks_at_once, static_cast<unsigned>(running.size()));
    std::vector<pollfd> ends;
    int64_t wait = INT32_MAX;
    const int64_t now = MonotonicMilliseconds();
    for (const Child& child : running) {
      ends.push_back({child.ended, POLLIN, 0});
      wait = std::min(wait, std::max<int64_t>(0, child.deadline - now));
    }
    if (poll(ends.data(), ends.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
    const int64_t later = MonotonicMilliseconds();
    for (size_t i = running.size(); i-- > 0;) {
      const bool ended = ends[i].revents != 0;
      if (!ended && later < running[i].deadline) continue;
      FinishCheck(running[i], !ended);
      in_use -= running[i].memory;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (Child& child : running) FinishCheck(child, true);  // poll itself failed
  if (changed) sigaction(SIGCHLD, &saved, nullptr);
}

// ---- Verdicts kept ------------------------------------------------------------

// A verdict holds for the very file it was reached on: the same device,
// inode, size and time to the nanosecond.
struct Verdict {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec time;
  Outcome outcome;
};
std::map<std::string, Verdict> verdicts;  // by absolute path

Verdict VerdictOn(const struct stat& st, Outcome outcome) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, outcome};
}

bool SameFile(const Verdict& v, const struct stat& st) {
  return v.device == st.st_dev && v.inode == st.st_ino && v.size == st.st_size &&
         v.time.tv_sec == st.st_mtim.tv_sec && v.time.tv_nsec == st.st_mtim.tv_nsec;
}

// The verdict file: one line per file, "<device> <inode> <size> <seconds>
// <nanoseconds> sound|damaged <absolute path>", after a first line naming
// the format (another first line: the file is not ours, or of another
// kind of check).
constexpr char kVerdictsFormat[] = "tavlin tablebase verdicts 1";
// More than the tables of any set of directories.
constexpr size_t kMostVerdicts = 10000;

// Where the verdicts are kept between runs; empty when nowhere.
std::string VerdictDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::string(cache) + "/tavlin";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/tavlin";
  return "";
}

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
  unsigned long long n[5];
  for (unsigned long long& value : n)
    if (!ReadNumber(&line, &value)) return false;
  if (n[2] > static_cast<unsigned long long>(INT64_MAX) || n[4] >= 1000000000ull ||
      n[3] > static_cast<unsigned long long>(INT64_MAX))
    return false;
  Outcome outcome;
  if (std::strncmp(line, "sound /", 7) == 0) {
    outcome = Outcome::kSound;
    line += 6;
  } else if (std::strncmp(line, "damaged /", 9) == 0) {
    outcome = Outcome::kDamaged;
    line += 8;
  } else {
    return false;
  }
  v->device = static_cast<dev_t>(n[0]);
  v->inode = static_cast<ino_t>(n[1]);
  v->size = static_cast<off_t>(n[2]);
  v->time.tv_sec = static_cast<time_t>(n[3]);
  v->time.tv_nsec = static_cast<long>(n[4]);
  v->outcome = outcome;
  if (v->device != n[0] || v->inode != n[1] || v->time.tv_sec < 0) return false;
  *path = line;
  return true;
}

std::string VerdictsText(const std::map<std::string, Verdict>& list) {
  std::string text = std::string(kVerdictsFormat) + "\n";
  for (const auto& [path, v] : list) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%llu %llu %lld %lld %ld %s ",
                  static_cast<unsigned long long>(v.device),
                  static_cast<unsigned long long>(v.inode), static_cast<long long>(v.size),
                  static_cast<long long>(v.time.tv_sec), static_cast<long>(v.time.tv_nsec),
                  v.outcome == Outcome::kSound ? "sound" : "damaged");
    text += numbers + path + "\n";
  }
  return text;
}

// Adds the verdicts of the file to those in memory (which win: they are as
// new); returns the text the file would have for what was taken from it,
// empty when nothing was.
std::string LoadVerdicts(const std::string& file_name) {
  int not_regular = 0;
  std::FILE* file = PlatformOpenRegular(file_name.c_str(), "r", &not_regular);
  if (!file) return "";
  std::map<std::string, Verdict> loaded;
  std::vector<char> line(PLATFORM_PATH_SIZE + 160);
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
// when that differs from what the file holds: in one step, so that the
// file is whole or as it was. A failure only costs the next run its checks.
void SaveVerdicts(const std::string& directory, const std::string& loaded_text) {
  std::map<std::string, Verdict> kept;
  for (const auto& [path, v] : verdicts) {
    struct stat st;
    if (v.outcome == Outcome::kUnchecked || path.find('\n') != std::string::npos ||
        stat(path.c_str(), &st) != 0 || !SameFile(v, st))
      continue;
    kept.emplace(path, v);
    if (kept.size() == kMostVerdicts) break;
  }
  const std::string text = VerdictsText(kept);
  if (text == loaded_text || (kept.empty() && loaded_text.empty())) return;
  // The cache directory and ours in it, private when made here.
  const size_t slash = directory.rfind('/');
  if (slash > 0) mkdir(directory.substr(0, slash).c_str(), 0700);
  mkdir(directory.c_str(), 0700);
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
  PlatformCommitPrivate(&out, target.c_str());
}


// Judges candidate i from what is known; false when a child must check it.
bool Known(const std::vector<TbCandidate>& list, size_t i, TbJudgement* j) {
  const TbCandidate& c = list[i];
  std::error_code error;
  j->keys[i] = std::filesystem::absolute(c.path, error).string();
  if (!c.looks_sound || error || stat(j->keys[i].c_str(), &j->seen[i]) != 0) {
    j->trusted[i] = 0;
    return true;
  }
  const auto it = verdicts.find(j->keys[i]);
  if (it == verdicts.end() || !SameFile(it->second, j->seen[i])) return false;
  j->trusted[i] = it->second.outcome == Outcome::kSound;
  return true;
}

void CheckCandidates(const std::vector<TbCandidate>& list, int scheme,
                     const std::vector<size_t>& which, TbJudgement* j) {
  std::vector<Check> checks;
  for (size_t i : which)
    checks.push_back({j->keys[i], list[i].name, scheme, list[i].material, list[i].shape});
  RunChecks(checks);
  for (size_t k = 0; k < which.size(); k++) {
    const size_t i = which[k];
    verdicts[j->keys[i]] = VerdictOn(j->seen[i], checks[k].outcome);
    j->trusted[i] = checks[k].outcome == Outcome::kSound;
  }
}

}  // namespace

TbJudgement TbStartJudging(size_t count) {
  TbJudgement j;
  j.trusted.assign(count, -1);
  j.keys.resize(count);
  j.seen.resize(count);
  j.verdict_directory = VerdictDirectory();
  if (!j.verdict_directory.empty())
    j.loaded_text = LoadVerdicts(j.verdict_directory + "/tablebase-verdicts");
  return j;
}

void TbJudgeFirsts(const std::vector<TbCandidate>& list, int scheme, TbJudgement* j) {
  for (;;) {
    std::vector<size_t> round;
    std::vector<uint8_t> settled;
    for (size_t i = 0; i < list.size(); i++) {
      const size_t id = static_cast<size_t>(list[i].id);
      if (settled.size() <= id) settled.resize(id + 1);
      if (settled[id]) continue;
      if (j->trusted[i] < 0 && !Known(list, i, j)) {
        round.push_back(i);
        settled[id] = 1;
      } else if (j->trusted[i] == 1) {
        settled[id] = 1;
      }
    }
    if (round.empty()) return;
    CheckCandidates(list, scheme, round, j);
  }
}

void TbJudgeOne(const std::vector<TbCandidate>& list, int scheme, size_t i, TbJudgement* j) {
  if (j->trusted[i] < 0 && !Known(list, i, j)) CheckCandidates(list, scheme, {i}, j);
}

void TbKeepVerdicts(const TbJudgement& j) {
  if (!j.verdict_directory.empty()) SaveVerdicts(j.verdict_directory, j.loaded_text);
}

bool TbFreshLinksDirectory(std::string* problem) { return FreshLinksDirectory(problem); }
const std::string& TbLinksDirectory() { return links_directory; }
void TbRemoveLinksDirectory() { RemoveLinksDirectory(); }
void TbForgetVerdicts() { verdicts.clear(); }

#endif

std::atomic<unsigned> tb_checks_forked{0};
unsigned tb_checks_at_once = 0;
uint64_t tb_check_memory_for_tests = 0;
bool tb_check_hangs_for_tests = false;
unsigned tb_check_budget_ms_for_tests = 0;


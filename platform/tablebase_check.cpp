// The check of a table's data in child processes before the library may
// use it, and the private directory of links the library reads.
#include "platform/tablebase_check.h"

#include "platform/platform.h"
#include "platform/tablebase.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#if defined(TAVLIN_HAVE_GAVIOTA)
#include <gtb-probe.h>

namespace {

// ---- Whether a table's data can be trusted ------------------------------------
//
// Gaviota trusts the blocks it decodes: a damaged block can make its decoder
// read or write outside its buffers. So before a file is given to the
// library, a child process opens it alone and walks through its blocks,
// asking for a position in each. A file is used only when the child comes
// back having had every answer; the verdict is kept for as long as the file
// stays as it was checked.

// The private directory the library reads: links to the accepted files.
std::string links_directory;
pid_t links_owner = 0;

// Where the links directory may stand, in this order: $TMPDIR, /tmp, and
// the directory of the verdicts (made when missing).
std::vector<std::string> LinksBases() {
  std::vector<std::string> bases;
  const char* temporary = std::getenv("TMPDIR");
  if (temporary && temporary[0] == '/') bases.push_back(temporary);
  bases.push_back("/tmp");
  if (const std::string cache = TbVerdictDirectory(); !cache.empty()) bases.push_back(cache);
  return bases;
}

// Removes the links directories in `base` that an engine ended without its
// exit (killed, or ended by SIGTERM or SIGHUP) left behind: ours, of the
// exact shape, and of a process that is gone. One whose process still runs
// (or might: no right to signal it) is left alone.
void SweepLinksDirectories(const std::string& base) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(base, error), end; !error && it != end;
       it.increment(error)) {
    if (!PlatformLeftBehind(it->path().filename().c_str(), "tavlin-tb-")) continue;
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
      continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// How a child ends besides 0 (sound): the library failed a position; the
// report could not be written; the library's cache could not be had.
constexpr int kFailedExit = 1, kNoReportExit = 2, kNoCacheExit = 3;

// The cache of a child: the walk goes through the blocks in order, so a
// few hundred blocks are enough (and a small file gets room for all its own).
constexpr uint64_t kCheckCache = 16 << 20;
uint64_t ChildCache(const TbShape& shape) {
  if (tb_check_cache_for_tests) return tb_check_cache_for_tests;
  const uint64_t whole = shape.blocks * (shape.block_size + 1024) + (1 << 20);
  return std::min(whole, kCheckCache);
}

uint64_t Combined(const long unsigned int (&halves)[2]) {
  return static_cast<uint64_t>(halves[0] & 0xFFFFFFFFu) | static_cast<uint64_t>(halves[1]) << 32;
}

// In the child: opens the one table of directory `alone`, walks through
// its blocks and writes to `report` how many it decoded; exits 0 when it
// had every answer.
[[noreturn]] void CheckInChild(const std::string& alone, const std::string& name, int scheme,
                               TbMaterial m, const TbShape& shape, int report) {
  // Quiet: whatever goes wrong in here is only the verdict.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  // For tests: a decoder that loops on damaged data, until released.
  if (!tb_check_hangs_for_tests.empty() && name.rfind(tb_check_hangs_for_tests, 0) == 0)
    while (tb_check_release_for_tests.empty() ||
           access(tb_check_release_for_tests.c_str(), F_OK) != 0)
      usleep(10000);
  const char** list = tbpaths_add(tbpaths_init(), alone.c_str());
  if (tb_is_initialized()) tb_restart(0, scheme, list);
  else tb_init(0, scheme, list);
  if (tb_check_signal_for_tests) raise(tb_check_signal_for_tests);
  const uint64_t cache = ChildCache(shape);
  if (!(tbcache_is_on() ? tbcache_restart(cache, kTbWdlFraction)
                        : tbcache_init(cache, kTbWdlFraction)))
    _exit(kNoCacheExit);
  tbstats_reset();
  const bool answered = TbWalkAnswers(m);
  TB_STATS stats;
  tbstats_get(&stats);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%llu\n",
                                   static_cast<unsigned long long>(Combined(stats.drive_hits)));
  if (write(report, text, static_cast<size_t>(length)) != length) _exit(kNoReportExit);
  _exit(answered ? 0 : kFailedExit);
}

struct Check {
  std::filesystem::path file;  // absolute
  std::string name;
  int scheme = 0;
  TbMaterial material = 0;
  TbShape shape;
  bool in_place = false;  // may be checked in its own directory
  TbOutcome outcome = TbOutcome::kUnchecked;
  std::string unchecked;  // why no verdict was reached
  bool retry = false;     // one more check would tell (it did not run out of time)
  uint64_t decoded = 0;   // blocks the child decoded
};

int64_t MonotonicMilliseconds() { return int64_t{ReadClock()} * 10; }

// Far above what decoding takes (well under a millisecond a block), so
// that only a decoder that never ends is stopped.
int64_t BudgetMilliseconds(const TbShape& shape) {
  if (tb_check_budget_ms_for_tests) return tb_check_budget_ms_for_tests;
  constexpr uint64_t kPerBlock = 20, kBase = 10000, kLongest = uint64_t{1} << 40;
  return static_cast<int64_t>(std::min(kBase + kPerBlock * shape.blocks, kLongest));
}

unsigned checks_running = 0;

struct Child {
  pid_t pid;
  int ended;  // read end of a pipe only the child holds open: readable once it reports or ends
  int64_t deadline;
  uint64_t memory;
  Check* check;
  std::filesystem::path made;  // the check's own directory, empty when it had none
};

std::string ErrorText(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// Starts the check's child. False when it cannot, with the check's reason
// set; `no_process` tells a fork refused (by a limit on processes), which
// may succeed once another check has ended.
bool StartCheck(Check& check, size_t number, Child* child, bool* no_process) {
  *no_process = false;
  check.retry = true;  // nothing was learnt of the file when it fails here
  // The file alone in a directory of its own (removed at the end), or else
  // in its own directory when nothing there can harm the library.
  std::filesystem::path alone, made;
  std::error_code error;
  if (!links_directory.empty()) {
    alone = made = std::filesystem::path(links_directory) / ("check-" + std::to_string(number));
    std::filesystem::remove_all(made, error);
    std::filesystem::create_directory(made, error);
    if (!error) std::filesystem::create_symlink(check.file, made / check.name, error);
    if (error) {
      check.unchecked = ErrorText("cannot make its check's directory", error.value());
      std::filesystem::remove_all(made, error);
      return false;
    }
  } else if (check.in_place) {
    alone = check.file.parent_path();
  } else {
    check.unchecked = "no directory to check it alone in, and a damaged file beside it";
    return false;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    check.unchecked = ErrorText("cannot make a pipe", errno);
    if (!made.empty()) std::filesystem::remove_all(made, error);
    return false;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t parent = getpid();
  pid_t pid;
  if (tb_check_children_allowed_for_tests >= 0 &&
      checks_running >= static_cast<unsigned>(tb_check_children_allowed_for_tests)) {
    pid = -1;
    errno = EAGAIN;
  } else {
    pid = fork();
  }
  if (pid == 0) {
    // The check ends with the engine, however the engine ends.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kNoReportExit);
    close(ends[0]);
    CheckInChild(alone.string(), check.name, check.scheme, check.material, check.shape, ends[1]);
  }
  const int fork_error = errno;
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    if (!made.empty()) std::filesystem::remove_all(made, error);
    check.unchecked = ErrorText("cannot start a process", fork_error);
    *no_process = fork_error == EAGAIN || fork_error == ENOMEM;
    return false;
  }
  tb_checks_forked++;
  checks_running++;
  *child = {pid, ends[0], MonotonicMilliseconds() + BudgetMilliseconds(check.shape),
            ChildCache(check.shape), &check, made};
  return true;
}

// A child killed by one of these raised it itself, in the decoder: the
// data's fault. Any other signal came from outside (SIGKILL from the
// system when memory runs out, a user's SIGTERM).
bool RaisedByTheDecoder(int signal_number) {
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    if (signal_number == crash) return true;
  return false;
}

// Reaps the child (killed first when it is over its time) and takes its
// verdict.
void FinishCheck(Child& child, bool over_time) {
  if (over_time) kill(child.pid, SIGKILL);
  int status = 0;
  pid_t done;
  do done = waitpid(child.pid, &status, 0);
  while (done < 0 && errno == EINTR);
  checks_running--;
  Check& check = *child.check;
  check.outcome = TbOutcome::kUnchecked;
  check.retry = true;
  if (over_time) {
    char budget[32];
    std::snprintf(budget, sizeof budget, "%.1f", BudgetMilliseconds(check.shape) / 1000.0);
    check.unchecked = std::string("its check ran past ") + budget + " s";
    check.retry = false;
  } else if (done != child.pid) {
    check.unchecked = ErrorText("its check could not be waited for", errno);
  } else if (WIFSIGNALED(status) && RaisedByTheDecoder(WTERMSIG(status))) {
    check.outcome = TbOutcome::kDamaged;
  } else if (WIFSIGNALED(status)) {
    check.unchecked = "its check was ended by signal " + std::to_string(WTERMSIG(status)) +
                      " (" + strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoCacheExit) {
    check.unchecked = "its check had no memory for its cache";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoReportExit) {
    check.unchecked = "its check could not report";
  } else if (WIFEXITED(status)) {
    // A failed position, or the library ending the process itself.
    check.outcome = WEXITSTATUS(status) == 0 ? TbOutcome::kSound : TbOutcome::kDamaged;
  }
  // What the child wrote before it ended: the blocks it decoded.
  std::string report;
  char buffer[64];
  for (ssize_t n; report.size() < 64 && (n = read(child.ended, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  check.decoded = std::strtoull(report.c_str(), nullptr, 10);
  close(child.ended);
  std::error_code error;
  if (!child.made.empty()) std::filesystem::remove_all(child.made, error);
}

// Checks the files in children, as many at once as there are processors
// while their caches fit in half the memory (one at a time at least). A
// check whose process the system refuses waits for one of the others to
// end and is started again; refused with none running, it is not made.
// `reached` hears of each check as soon as it has ended.
void RunChecks(std::vector<Check>& checks, const std::function<void(const Check&)>& reached) {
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
      bool no_process = false;
      if (StartCheck(checks[next], next, &child, &no_process)) {
        checks[next].unchecked.clear();
        running.push_back(child);
        in_use += child.memory;
      } else if (no_process && !running.empty()) {
        break;  // again once a slot frees
      } else {
        reached(checks[next]);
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
      reached(*running[i].check);
      in_use -= running[i].memory;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (Child& child : running) {  // poll itself failed
    FinishCheck(child, true);
    reached(*child.check);
  }
  if (changed) sigaction(SIGCHLD, &saved, nullptr);
}

std::vector<TbCheckCost> check_costs;  // of the last set-up

// Judges candidate i from what is known; false when a child must check it.
bool Known(const std::vector<TbCandidate>& list, size_t i, TbJudgement* j) {
  const TbCandidate& c = list[i];
  std::error_code error;
  j->keys[i] = std::filesystem::absolute(c.path, error).string();
  if (!c.looks_sound || error || stat(j->keys[i].c_str(), &j->seen[i]) != 0) {
    j->trusted[i] = 0;
    return true;
  }
  TbOutcome outcome;
  if (!TbKnownVerdict(j->keys[i], j->seen[i], &outcome, &j->unchecked[i])) return false;
  j->trusted[i] = outcome == TbOutcome::kSound;
  return true;
}

// What the user is told of checks that take more than a moment: what is
// checked first, then how far it has gone, every few seconds and at the
// end. The wait is judged by real data, about 0.2 ms a block: the blocks
// shared among the children, or the largest file's when that is longer.
struct Progress {
  bool shown = false;
  size_t files = 0, files_done = 0;
  uint64_t blocks = 0, blocks_done = 0;
  int64_t last_shown = 0;
};
constexpr double kMillisecondsPerBlock = 0.2;
constexpr int64_t kMomentMilliseconds = 2000, kProgressEveryMilliseconds = 2000;

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  if (!tb_check_progress) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  tb_check_progress(line);
}

Progress StartProgress(const std::vector<Check>& checks, const TbJudgement& j,
                       const std::vector<size_t>& which) {
  Progress p;
  p.files = checks.size();
  uint64_t bytes = 0, largest = 0;
  for (size_t k = 0; k < checks.size(); k++) {
    p.blocks += checks[k].shape.blocks;
    largest = std::max(largest, checks[k].shape.blocks);
    bytes += static_cast<uint64_t>(j.seen[which[k]].st_size);
  }
  const uint64_t children =
      std::min<uint64_t>(checks.size(), static_cast<uint64_t>(std::max(1, PlatformProcessorCount())));
  const double milliseconds =
      static_cast<double>(std::max(p.blocks / children, largest)) * kMillisecondsPerBlock;
  if (milliseconds < kMomentMilliseconds) return p;
  p.shown = true;
  p.last_shown = MonotonicMilliseconds();
  Report("EGTB checking %zu file%s (%.1f MB) before use\n", p.files, p.files == 1 ? "" : "s",
         static_cast<double>(bytes) / (1 << 20));
  return p;
}

void ShowProgress(Progress* p, const Check& check) {
  p->files_done++;
  p->blocks_done += check.shape.blocks;
  const int64_t now = MonotonicMilliseconds();
  if (!p->shown || (p->files_done < p->files && now - p->last_shown < kProgressEveryMilliseconds))
    return;
  p->last_shown = now;
  Report("EGTB checked %zu of %zu files (%d%%)\n", p->files_done, p->files,
         p->blocks ? static_cast<int>(p->blocks_done * 100 / p->blocks) : 100);
}

void CheckCandidates(const std::vector<TbCandidate>& list, int scheme,
                     const std::vector<size_t>& which, TbJudgement* j) {
  std::vector<Check> checks;
  for (size_t i : which) {
    Check check;
    check.file = j->keys[i];
    check.name = list[i].name;
    check.scheme = scheme;
    check.material = list[i].material;
    check.shape = list[i].shape;
    check.in_place = list[i].checkable_in_place;
    checks.push_back(check);
  }
  Progress progress = StartProgress(checks, *j, which);
  // Each verdict is kept at once, so that a run cut short keeps those
  // reached before it ended.
  RunChecks(checks, [&](const Check& check) {
    ShowProgress(&progress, check);
    const size_t i = which[static_cast<size_t>(&check - checks.data())];
    check_costs.push_back({list[i].name, list[i].shape.blocks, check.decoded});
    j->trusted[i] = check.outcome == TbOutcome::kSound;
    j->unchecked[i] = check.unchecked;
    // A check that another try may make is not remembered.
    if (check.outcome == TbOutcome::kUnchecked && check.retry) return;
    TbRecordVerdict(j->keys[i], j->seen[i], check.outcome, check.unchecked);
    if (check.outcome != TbOutcome::kUnchecked && !j->verdict_directory.empty())
      TbSaveVerdicts(j->verdict_directory, &j->loaded_text);
  });
}

}  // namespace

TbJudgement TbStartJudging(size_t count) {
  check_costs.clear();
  TbJudgement j;
  j.trusted.assign(count, -1);
  j.unchecked.resize(count);
  j.keys.resize(count);
  j.seen.resize(count);
  j.verdict_directory = TbVerdictDirectory();
  if (!j.verdict_directory.empty())
    j.loaded_text = TbLoadVerdicts(j.verdict_directory + "/tablebase-verdicts");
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

void TbJudgeAll(const std::vector<TbCandidate>& list, int scheme, TbJudgement* j) {
  std::vector<size_t> unknown;
  for (size_t i = 0; i < list.size(); i++)
    if (j->trusted[i] < 0 && !Known(list, i, j)) unknown.push_back(i);
  if (!unknown.empty()) CheckCandidates(list, scheme, unknown, j);
}

void TbJudgeOne(const std::vector<TbCandidate>& list, int scheme, size_t i, TbJudgement* j) {
  if (j->trusted[i] < 0 && !Known(list, i, j)) CheckCandidates(list, scheme, {i}, j);
}

void TbKeepVerdicts(TbJudgement* j) {
  if (!j->verdict_directory.empty()) TbSaveVerdicts(j->verdict_directory, &j->loaded_text);
}

const std::string& TbLinksDirectory() { return links_directory; }

void TbRemoveLinksDirectory() {
  if (links_directory.empty() || getpid() != links_owner) return;
  std::error_code error;
  std::filesystem::remove_all(links_directory, error);
  links_directory.clear();
}

// Made with mode 0700, under a name no one can guess, with the process in
// it.
bool TbFreshLinksDirectory(std::string* problem) {
  std::error_code error;
  if (!links_directory.empty()) {
    for (std::filesystem::directory_iterator it(links_directory, error), end;
         !error && it != end; it.increment(error))
      std::filesystem::remove_all(it->path(), error);
    if (!error) return true;
    TbRemoveLinksDirectory();
  }
  static bool registered_exit = false;
  if (!registered_exit) {
    std::atexit(TbRemoveLinksDirectory);
    registered_exit = true;
  }
  std::string failures;
  for (const std::string& base : LinksBases()) {
    if (base == TbVerdictDirectory()) TbMakeVerdictDirectory(base);
    SweepLinksDirectories(base);
    const std::string shape = base + "/tavlin-tb-XXXXXX";
    std::string name = base + "/tavlin-tb-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(name.data())) {
      links_directory = name;
      links_owner = getpid();
      return true;
    }
    failures += (failures.empty() ? "" : ", ") + shape + ": " + std::strerror(errno);
  }
  *problem = "cannot create its directory " + failures;
  return false;
}

#endif

std::atomic<unsigned> tb_checks_forked{0};
unsigned tb_checks_at_once = 0;
uint64_t tb_check_memory_for_tests = 0;
std::string tb_check_hangs_for_tests;
std::string tb_check_release_for_tests;
unsigned tb_check_budget_ms_for_tests = 0;
uint64_t tb_check_cache_for_tests = 0;
int tb_check_children_allowed_for_tests = -1;
int tb_check_signal_for_tests = 0;
void (*tb_check_progress)(const char* line) = nullptr;

std::vector<TbCheckCost> TbCheckCostsForTests() {
#if defined(TAVLIN_HAVE_GAVIOTA)
  return check_costs;
#else
  return {};
#endif
}


// The check of a table's data before the library may use it, the verdicts
// kept across runs, and the private directory of links the library reads.
#include "platform/tablebase_check.h"

#include "platform/platform.h"
#include "platform/tablebase.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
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
// library, a child process opens it alone and walks through its blocks,
// asking for a position in each. A file is used only when the child comes
// back having had every answer; the verdict is kept for as long as the file
// stays as it was checked.
//
// A table's index is a mixed-radix number whose digits are groups of men,
// and its blocks hold 16,384 consecutive index values, White to move first,
// then Black. The digits above the last 16,384 values therefore fix the
// block: the walk moves their men over every square they may take, in the
// order of the index so that a small cache decodes each block about once,
// while the men of the low digits stand still. Blocks that no position
// reaches are never read by a probe either, and are left alone.
//
// The digits, most significant first: without pawns the two kings (462
// values: White's king in the a1-d1-d4 triangle), then the other men. With
// pawns the pawn that fixes the mirror (files a-d, 24 values) or a group of
// like pawns, the other pawns, White's king, Black's king (64 each), then
// the other men. A single man has 64 values, like men count as one digit:
// a pair 2,016, a triple 41,664 (the like pawns 576, 1,128 and 8,648).

constexpr uint64_t kBlockValues = 16384;

enum class Digit : uint8_t {
  kKings,       // both kings of a table without pawns
  kMan,         // one man, a king among them
  kFirstPawn,   // the pawn that fixes the mirror
  kLikeMen,     // two or three like men
  kFirstPawns,  // like pawns that fix the mirror
};

struct Item {
  Digit digit;
  int count = 1;  // men in it
  int colour[3] = {0, 0, 0};
  int slot[3] = {0, 0, 0};  // places in Gaviota's lists
  unsigned char type = 0;
  uint64_t values = 0;  // the digit's radix
  bool walked = false;  // false: its men stand still
};

// The walk of one table: its digits, and the position being built.
struct Walk {
  std::vector<Item> items;
  bool pawns = false;
  unsigned stm = tb_WHITE_TO_MOVE;
  unsigned squares[2][kMostMen + 1];
  unsigned char types[2][kMostMen + 1];
  bool occupied[64] = {};
  uint64_t probes = 0;
  bool answered = true;  // false: the library failed a position
};

constexpr int FileOf(int sq) { return sq % 8; }
constexpr int RankOf(int sq) { return sq / 8; }
constexpr bool Beside(int a, int b) {
  return std::abs(FileOf(a) - FileOf(b)) <= 1 && std::abs(RankOf(a) - RankOf(b)) <= 1;
}
constexpr bool PawnSquare(int sq) { return RankOf(sq) >= 1 && RankOf(sq) <= 6; }

using SquareList = std::array<int, 64>;

// The squares of each digit in the order of its values.
constexpr std::array<int, 10> kKingTriangle = {0, 1, 2, 3, 9, 10, 11, 18, 19, 27};
// Pawns from the seventh rank down, a to h; the first pawn on files a-d.
constexpr std::array<int, 48> BuildPawnOrder() {
  std::array<int, 48> order{};
  int n = 0;
  for (int rank = 6; rank >= 1; rank--)
    for (int file = 0; file < 8; file++) order[n++] = rank * 8 + file;
  return order;
}
constexpr std::array<int, 48> kPawnOrder = BuildPawnOrder();
constexpr std::array<int, 24> BuildFirstPawnOrder() {
  std::array<int, 24> order{};
  int n = 0;
  for (int sq : kPawnOrder)
    if (FileOf(sq) < 4) order[n++] = sq;
  return order;
}
constexpr std::array<int, 24> kFirstPawnOrder = BuildFirstPawnOrder();
// Where men of the low digits stand: without pawns below the a1-h8
// diagonal first, so that a position whose high men are on it is not
// reflected by them; with pawns anywhere.
constexpr SquareList BuildStanding(bool pawns) {
  SquareList order{};
  int n = 0;
  if (!pawns)
    for (int off = 7; off >= 1; off--)
      for (int rank = 0; rank + off < 8; rank++) order[n++] = rank * 8 + rank + off;
  for (int sq = 63; sq >= 0; sq--)
    if (pawns || FileOf(sq) <= RankOf(sq)) order[n++] = sq;
  return order;
}
constexpr SquareList kStandingWithoutPawns = BuildStanding(false);
constexpr SquareList kStandingWithPawns = BuildStanding(true);

// The eight symmetries of the board.
constexpr int Transformed(int sq, int symmetry) {
  int file = FileOf(sq), rank = RankOf(sq);
  if (symmetry & 1) file = 7 - file;
  if (symmetry & 2) rank = 7 - rank;
  if (symmetry & 4) std::swap(file, rank);
  return rank * 8 + file;
}

// Builds the digits of the material: `men` its men besides the kings,
// White's then Black's, each side strongest first as in the file names.
Walk PlanWalk(TbMaterial m) {
  Walk w;
  struct Man {
    int colour, slot;
    unsigned char type;
  };
  std::vector<Man> pawns, others;
  for (int colour = 0; colour < 2; colour++) {
    int slot = 1;
    w.types[colour][0] = tb_KING;
    for (int type = kTbTypes - 1; type >= 0; type--)
      for (int k = 0; k < TbCounterOf(m, kTbTypes * colour + type); k++) {
        const auto gaviota_type = static_cast<unsigned char>(tb_PAWN + type);
        w.types[colour][slot] = gaviota_type;
        (type == 0 ? pawns : others).push_back({colour, slot++, gaviota_type});
      }
    w.types[colour][slot] = tb_NOPIECE;
    w.squares[colour][slot] = tb_NOSQUARE;
  }
  w.pawns = !pawns.empty();
  auto add = [&w](Digit digit, const std::vector<Man>& men, uint64_t values) {
    Item item{digit};
    item.count = static_cast<int>(men.size());
    for (int i = 0; i < item.count; i++) {
      item.colour[i] = men[i].colour;
      item.slot[i] = men[i].slot;
    }
    item.type = men[0].type;
    item.values = values;
    w.items.push_back(item);
  };
  const Man white_king{0, 0, tb_KING}, black_king{1, 0, tb_KING};
  if (!w.pawns) {
    add(Digit::kKings, {white_king, black_king}, 462);
  } else {
    std::vector<Man> white, black;
    for (const Man& p : pawns) (p.colour == 0 ? white : black).push_back(p);
    // The mirror is fixed by Black's pawn beside White's pair, else by
    // White's pawns (or Black's when White has none).
    if (white.size() == 2 && black.size() == 1) {
      add(Digit::kFirstPawn, black, 24);
      add(Digit::kLikeMen, white, 1128);
    } else if (white.size() == 1 && black.size() == 1) {
      add(Digit::kFirstPawn, white, 24);
      add(Digit::kMan, black, 48);
    } else if (pawns.size() == 1) {
      add(Digit::kFirstPawn, pawns, 24);
    } else {
      add(Digit::kFirstPawns, pawns, pawns.size() == 2 ? 576 : 8648);
    }
    add(Digit::kMan, {white_king}, 64);
    add(Digit::kMan, {black_king}, 64);
  }
  // Like men form one digit; a pair stands before a single man.
  std::vector<std::vector<Man>> groups;
  for (const Man& man : others) {
    if (!groups.empty() && groups.back()[0].colour == man.colour &&
        groups.back()[0].type == man.type)
      groups.back().push_back(man);
    else
      groups.push_back({man});
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& group : groups) {
    constexpr uint64_t kLikeValues[] = {64, 2016, 41664};
    add(group.size() == 1 ? Digit::kMan : Digit::kLikeMen, group, kLikeValues[group.size() - 1]);
  }
  // A digit is walked when its values reach beyond one block.
  uint64_t below = 1;
  for (size_t i = w.items.size(); i-- > 0;) {
    below *= w.items[i].values;
    w.items[i].walked = below > kBlockValues;
  }
  return w;
}

bool Probe(Walk& w) {
  unsigned info = 0, plies = 0;
  w.probes++;
  return tb_probe_hard(w.stm, tb_NOSQUARE, tb_NOCASTLE, w.squares[0], w.squares[1], w.types[0],
                       w.types[1], &info, &plies) != 0;
}

void Visit(Walk& w, size_t i);

// Puts the men of item i on `squares`, goes on with the next item, and
// takes them off again.
void PlaceAndVisit(Walk& w, size_t i, const int* squares) {
  const Item& item = w.items[i];
  for (int k = 0; k < item.count; k++) {
    w.squares[item.colour[k]][item.slot[k]] = static_cast<unsigned>(squares[k]);
    w.occupied[squares[k]] = true;
  }
  Visit(w, i + 1);
  for (int k = 0; k < item.count; k++) w.occupied[squares[k]] = false;
}

// Whether a man of item i may stand on `sq` now.
bool Free(const Walk& w, const Item& item, int sq) {
  if (w.occupied[sq]) return false;
  if (item.type == tb_PAWN && !PawnSquare(sq)) return false;
  // Black's king, placed after White's, keeps its distance.
  if (item.type == tb_KING && item.colour[0] == 1 &&
      Beside(sq, static_cast<int>(w.squares[0][0])))
    return false;
  return true;
}

// Like pawns that fix the mirror: one position of each mirrored pair.
bool FirstOfItsMirror(const std::array<int, 3>& squares, int count) {
  // Places in the pawns' order; the unused ones stay last.
  std::array<int, 3> these = {64, 64, 64}, mirrored = {64, 64, 64};
  for (int k = 0; k < count && k < 3; k++) {
    const auto place = [](int sq) {
      return static_cast<int>(std::find(kPawnOrder.begin(), kPawnOrder.end(), sq) -
                              kPawnOrder.begin());
    };
    these[k] = place(squares[k]);
    mirrored[k] = place(squares[k] ^ 7);
  }
  std::sort(these.begin(), these.end());
  std::sort(mirrored.begin(), mirrored.end());
  return these <= mirrored;
}

// Every set of the item's like men on `order`, ascending in it: the k-th
// man from place `from` on.
template <size_t N>
void WalkLikeMen(Walk& w, size_t i, const std::array<int, N>& order, bool first_of_mirror,
                 std::array<int, 3>& chosen, int k, size_t from) {
  const Item& item = w.items[i];
  if (k >= item.count || k >= 3) {
    if (!first_of_mirror || FirstOfItsMirror(chosen, item.count))
      PlaceAndVisit(w, i, chosen.data());
    return;
  }
  for (size_t j = from; j < N && w.answered; j++) {
    if (!Free(w, item, order[j])) continue;
    chosen[static_cast<size_t>(k)] = order[j];
    WalkLikeMen(w, i, order, first_of_mirror, chosen, k + 1, j + 1);
  }
}
template <size_t N>
void WalkLikeMen(Walk& w, size_t i, const std::array<int, N>& order, bool first_of_mirror) {
  std::array<int, 3> chosen = {0, 0, 0};
  WalkLikeMen(w, i, order, first_of_mirror, chosen, 0, 0);
}

// A triple of like men without pawns: the highest of the three is its
// most significant part, and the values of one highest man span well
// under a block. The library numbers the squares in one of the board's
// symmetries, chosen by the kings; under each, the highest man goes
// everywhere and the other two stand on the lowest squares free.
void WalkTriple(Walk& w, size_t i) {
  const Item& item = w.items[i];
  for (int symmetry = 0; symmetry < 8; symmetry++) {
    SquareList order{};
    for (int sq = 0; sq < 64; sq++) order[Transformed(sq, symmetry)] = sq;
    for (int top = 2; top < 64 && w.answered; top++) {
      int chosen[3] = {order[top], -1, -1};
      if (!Free(w, item, chosen[0])) continue;
      int n = 1;
      for (int j = 0; j < top && n < 3; j++)
        if (Free(w, item, order[j])) chosen[n++] = order[j];
      if (n == 3) PlaceAndVisit(w, i, chosen);
    }
  }
}

void Visit(Walk& w, size_t i) {
  if (!w.answered) return;
  if (i == w.items.size()) {
    if (!Probe(w)) w.answered = false;
    return;
  }
  const Item& item = w.items[i];
  if (!item.walked) {
    const SquareList& order = w.pawns ? kStandingWithPawns : kStandingWithoutPawns;
    int chosen[3], n = 0;
    for (int sq : order) {
      if (!Free(w, item, sq)) continue;
      chosen[n++] = sq;
      w.occupied[sq] = true;  // the next man of the item goes elsewhere
      if (n == item.count) break;
    }
    for (int k = 0; k < n; k++) w.occupied[chosen[k]] = false;
    if (n == item.count) PlaceAndVisit(w, i, chosen);
    return;
  }
  switch (item.digit) {
    case Digit::kKings:
      for (int white : kKingTriangle)
        for (int black = 0; black < 64 && w.answered; black++) {
          // With White's king on the diagonal, Black's below it stands for
          // its reflection as well.
          if (black == white || Beside(black, white) ||
              (FileOf(white) == RankOf(white) && RankOf(black) > FileOf(black)))
            continue;
          const int chosen[2] = {white, black};
          PlaceAndVisit(w, i, chosen);
        }
      break;
    case Digit::kMan:
      for (int sq = 0; sq < 64 && w.answered; sq++)
        if (Free(w, item, sq)) PlaceAndVisit(w, i, &sq);
      break;
    case Digit::kFirstPawn:
      for (int sq : kFirstPawnOrder)
        if (Free(w, item, sq)) PlaceAndVisit(w, i, &sq);
      break;
    case Digit::kFirstPawns:
      WalkLikeMen(w, i, kPawnOrder, true);
      break;
    case Digit::kLikeMen:
      if (item.type == tb_PAWN) {
        WalkLikeMen(w, i, kPawnOrder, false);
      } else if (item.count == 3) {
        WalkTriple(w, i);
      } else {
        SquareList ascending{};
        for (int sq = 0; sq < 64; sq++) ascending[sq] = sq;
        WalkLikeMen(w, i, ascending, false);
      }
      break;
  }
}

// True when the library answered every position of the walk through the
// table of `m`, with either side to move.
bool WalkAnswers(TbMaterial m, uint64_t* probes) {
  Walk w = PlanWalk(m);
  for (unsigned stm : {unsigned{tb_WHITE_TO_MOVE}, unsigned{tb_BLACK_TO_MOVE}}) {
    w.stm = stm;
    Visit(w, 0);
  }
  *probes = w.probes;
  return w.answered;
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

std::string VerdictDirectory();

// Where the links directory may stand, in this order: $TMPDIR, /tmp, and
// the directory of the verdicts (made when missing).
std::vector<std::string> LinksBases() {
  std::vector<std::string> bases;
  const char* temporary = std::getenv("TMPDIR");
  if (temporary && temporary[0] == '/') bases.push_back(temporary);
  bases.push_back("/tmp");
  if (const std::string cache = VerdictDirectory(); !cache.empty()) bases.push_back(cache);
  return bases;
}

// The process of a links directory, "tavlin-tb-<pid>-XXXXXX"; 0 when
// `name` is not one.
long LinksOwner(const std::string& name) {
  const std::string prefix = "tavlin-tb-";
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos || name.size() != dash + 7) return 0;
  const std::string digits = name.substr(prefix.size(), dash - prefix.size());
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), digit) ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(), letter))
    return 0;
  return std::stol(digits);
}

// Removes the links directories in `base` that an engine ended without its
// exit (killed, or ended by SIGTERM or SIGHUP) left behind: ours, of the
// exact shape, and of a process that is gone. One whose process still runs
// (or might: no right to signal it) is left alone.
void SweepLinksDirectories(const std::string& base) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(base, error), end; !error && it != end;
       it.increment(error)) {
    const long pid = LinksOwner(it->path().filename().string());
    if (!pid || pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
      continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// Makes the links directory (mode 0700, a name no one can guess, with the
// process in it) or empties the one there is. False when it cannot be had
// anywhere, with `problem` saying why.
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
  std::string failures;
  for (const std::string& base : LinksBases()) {
    if (base == VerdictDirectory()) {
      const size_t slash = base.rfind('/');
      if (slash > 0) mkdir(base.substr(0, slash).c_str(), 0700);
      mkdir(base.c_str(), 0700);
    }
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

// What a check says of a file. Only a verdict on its data is kept across
// runs: a check that could not be made is made again by the next run, and
// by the next set-up unless it ran out of time.
enum class Outcome : uint8_t { kSound, kDamaged, kUnchecked };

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
  uint64_t probes = 0;
  const bool answered = WalkAnswers(m, &probes);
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
  Outcome outcome = Outcome::kUnchecked;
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
  int ended;  // read end of a pipe only the child holds open: readable once it ends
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
  check.outcome = Outcome::kUnchecked;
  check.retry = true;
  if (over_time) {
    char budget[32];
    std::snprintf(budget, sizeof budget, "%.1f", BudgetMilliseconds(check.shape) / 1000.0);
    check.unchecked = std::string("its check ran past ") + budget + " s";
    check.retry = false;
  } else if (done != child.pid) {
    check.unchecked = ErrorText("its check could not be waited for", errno);
  } else if (WIFSIGNALED(status) && RaisedByTheDecoder(WTERMSIG(status))) {
    check.outcome = Outcome::kDamaged;
  } else if (WIFSIGNALED(status)) {
    check.unchecked = "its check was ended by signal " + std::to_string(WTERMSIG(status)) +
                      " (" + strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoCacheExit) {
    check.unchecked = "its check had no memory for its cache";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoReportExit) {
    check.unchecked = "its check could not report";
  } else if (WIFEXITED(status)) {
    // A failed position, or the library ending the process itself.
    check.outcome = WEXITSTATUS(status) == 0 ? Outcome::kSound : Outcome::kDamaged;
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

// ---- Verdicts kept ------------------------------------------------------------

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
  Outcome outcome;
  std::string unchecked;  // why no check could be made (never written)
};
std::map<std::string, Verdict> verdicts;  // by absolute path

Verdict VerdictOn(const struct stat& st, Outcome outcome, const std::string& unchecked) {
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
  unsigned long long n[7];
  for (unsigned long long& value : n)
    if (!ReadNumber(&line, &value)) return false;
  constexpr auto kLargest = static_cast<unsigned long long>(INT64_MAX);
  if (n[2] > kLargest || n[3] > kLargest || n[4] >= 1000000000ull || n[5] > kLargest ||
      n[6] >= 1000000000ull)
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
void SaveVerdicts(const std::string& directory, std::string* file_text) {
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
  if (text == *file_text || (kept.empty() && file_text->empty())) return;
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
  if (PlatformCommitPrivate(&out, target.c_str())) *file_text = text;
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
  const auto it = verdicts.find(j->keys[i]);
  if (it == verdicts.end() || !SameFile(it->second, j->seen[i])) return false;
  j->trusted[i] = it->second.outcome == Outcome::kSound;
  j->unchecked[i] = it->second.unchecked;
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
    j->trusted[i] = check.outcome == Outcome::kSound;
    j->unchecked[i] = check.unchecked;
    // A check that another try may make is not remembered.
    if (check.outcome == Outcome::kUnchecked && check.retry) return;
    verdicts[j->keys[i]] = VerdictOn(j->seen[i], check.outcome, check.unchecked);
    if (check.outcome != Outcome::kUnchecked && !j->verdict_directory.empty())
      SaveVerdicts(j->verdict_directory, &j->loaded_text);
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
  if (!j->verdict_directory.empty()) SaveVerdicts(j->verdict_directory, &j->loaded_text);
}

bool TbFreshLinksDirectory(std::string* problem) { return FreshLinksDirectory(problem); }
const std::string& TbLinksDirectory() { return links_directory; }
void TbRemoveLinksDirectory() { RemoveLinksDirectory(); }
void TbForgetVerdicts() { verdicts.clear(); }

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


// The tablebase component over the Gaviota probing library.
//
// A table is one material: the first side's men and the second side's, at
// most five men with the kings, as Gaviota's files ("kqkr.gtb.cp4") hold
// them. Its id is 1 + its place in kMaterials. An index is not a place in a
// file but the position itself, packed: the men's squares in list order
// from bit 0, the en-passant square in bits 48-54, the invert flag in bit 55.
#include "platform/tablebase.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(TAVLIN_HAVE_GAVIOTA)
#include <gtb-probe.h>
#endif

namespace {

constexpr int kMostMen = 5;                // Gaviota's largest tables
constexpr int kMostOtherMen = kMostMen - 2;  // men besides the kings
constexpr int kTypes = 5;                  // pawn to queen

// A material: the ten counters packed two bits each, counter i at bit 2i.
using Material = uint32_t;

constexpr int CounterOf(Material m, int i) { return static_cast<int>((m >> (2 * i)) & 3); }
constexpr int MenOf(Material m) {
  int n = 0;
  for (int i = 0; i < TB_COUNTERS; i++) n += CounterOf(m, i);
  return n;
}

// Every material with at most three men besides the kings, ascending: each
// is a choice of three from the ten kinds of men and "none" (C(13, 3)).
constexpr int kTables = 286;
constexpr std::array<Material, kTables> BuildMaterials() {
  std::array<Material, kTables> list{};
  int n = 0;
  constexpr int kNone = TB_COUNTERS;
  for (int a = 0; a <= kNone; a++)
    for (int b = a; b <= kNone; b++)
      for (int c = b; c <= kNone; c++) {
        Material m = 0;
        for (int kind : {a, b, c})
          if (kind != kNone) m += Material{1} << (2 * kind);
        int i = n++;
        for (; i > 0 && list[i - 1] > m; i--) list[i] = list[i - 1];
        list[i] = m;
      }
  return list;
}
constexpr std::array<Material, kTables> kMaterials = BuildMaterials();

// Id of a material, 0 when no table can hold it.
int MaterialId(Material m) {
  int low = 0, high = kTables - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    if (kMaterials[mid] == m) return mid + 1;
    if (kMaterials[mid] < m) low = mid + 1;
    else high = mid - 1;
  }
  return 0;
}

// The same men with the colours swapped.
Material Swapped(Material m) {
  const Material mask = (Material{1} << (2 * kTypes)) - 1;
  return ((m & mask) << (2 * kTypes)) | (m >> (2 * kTypes));
}

constexpr int kEnpassantShift = 48;
constexpr int kInvertShift = 55;

TbIndex PackIndex(Material m, const int* first, const int* second, int enpassant, int invert) {
  TbIndex index = 0;
  int shift = 0;
  const int* lists[2] = {first, second};
  for (int side = 0; side < 2; side++) {
    index |= TbIndex(lists[side][TB_KING_SLOT] & 63) << shift;
    shift += 6;
    for (int type = 0; type < kTypes; type++)
      for (int n = 0; n < CounterOf(m, kTypes * side + type); n++) {
        index |= TbIndex(lists[side][TB_MEN_PER_TYPE * type + n] & 63) << shift;
        shift += 6;
      }
  }
  const int ep = enpassant >= 0 && enpassant < 64 ? enpassant : TB_NO_ENPASSANT;
  return index | TbIndex(ep) << kEnpassantShift | TbIndex(invert ? 1 : 0) << kInvertShift;
}

template <int Id>
TbIndex IndexOf(const int* first, const int* second, int enpassant, int invert) {
  return PackIndex(kMaterials[Id - 1], first, second, enpassant, invert);
}

template <int... I>
constexpr std::array<TbIndexFunction, kTables> IndexFunctions(std::integer_sequence<int, I...>) {
  return {&IndexOf<I + 1>...};
}
constexpr std::array<TbIndexFunction, kTables> kIndexFunctions =
    IndexFunctions(std::make_integer_sequence<int, kTables>{});

// ---- What is loaded ---------------------------------------------------------

// Set-up, cache changes and probes take it alone; look-ups of the material
// share it.
std::shared_mutex tables_lock;
std::array<uint8_t, kTables + 1> registered{};  // by id
uint32_t cache_size = 1 << 20;
std::vector<std::string> refused;  // by the last set-up, as found
std::string setup_problem;         // why the last set-up could use no table

#if defined(TAVLIN_HAVE_GAVIOTA)
// A Gaviota file name: the material and its compression scheme (0 plain,
// 1-4 the .cpN files). False for any other name.
bool ParseTableName(const std::string& name, Material* material, int* scheme) {
  size_t i = 0;
  Material m = 0;
  int men = 0;
  for (int side = 0; side < 2; side++) {
    if (i >= name.size() || name[i] != 'k') return false;
    i++;
    for (; i < name.size() && name[i] != 'k' && name[i] != '.'; i++) {
      const char* letters = "pnbrq";
      const char* hit = std::strchr(letters, name[i]);
      if (!hit || !*hit) return false;
      const int counter = kTypes * side + static_cast<int>(hit - letters);
      if (CounterOf(m, counter) == TB_MEN_PER_TYPE || ++men > kMostOtherMen) return false;
      m += Material{1} << (2 * counter);
    }
  }
  const std::string rest = name.substr(i);
  if (rest == ".gtb") {
    *scheme = 0;
  } else if (rest.size() == 8 && rest.compare(0, 7, ".gtb.cp") == 0 && rest[7] >= '1' &&
             rest[7] <= '4') {
    *scheme = rest[7] - '0';
  } else {
    return false;
  }
  *material = m;
  return true;
}

// Gaviota hands whatever a file holds to its decoders, and an empty, cut
// off or foreign file makes it read outside its buffers. So a file is used
// only when its block table is whole: the header's block size, the end of
// the header (little-endian 32 bits at 0x20) followed by the offsets of the
// blocks, the first at the end of the header and the last at the end of the
// file, each block no larger than a block; and when it has enough blocks for
// at least half the positions of its material at one byte each.
//
// The end of the header is the one size the library allocates from when it
// opens a file: its block table, end - 0x28 bytes, so an end below 0x28
// makes it ask for nearly 2^64 bytes. The end must lie in the file and
// leave room for no more blocks than the material could ever fill.
constexpr size_t kBlockSizeAt = 0x08, kHeaderEndAt = 0x20, kOffsetsAt = 0x28;

uint64_t ReadLittleEndian(const unsigned char* bytes, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | bytes[i];
  return v;
}

// A lower bound of the table's positions with one side to move.
double FewestPositions(Material m) {
  double positions = 64.0 * 63.0;  // the kings
  int placed = 2, pawns = 0;
  for (int i = 0; i < TB_COUNTERS; i++)
    for (int k = 0; k < CounterOf(m, i); k++) {
      const bool pawn = i % kTypes == 0;
      positions *= pawn ? 48 - pawns++ : 64 - placed;
      positions /= k + 1;  // men of one kind are interchangeable
      placed++;
    }
  const bool with_pawns = CounterOf(m, 0) || CounterOf(m, kTypes);
  return positions / (with_pawns ? 2 : 8) / 2;
}

// An upper bound of the table's positions: every man on any square, both
// sides to move.
double MostPositions(Material m) {
  double positions = 2 * 64.0 * 64.0;
  for (int i = 0; i < TB_COUNTERS; i++)
    for (int k = 0; k < CounterOf(m, i); k++) positions *= 64;
  return positions;
}

// How a file's data is cut: what a child checks it against.
struct TableShape {
  uint64_t blocks = 0, block_size = 0, data_bytes = 0;
};

bool TableFileLooksSound(const std::filesystem::path& path, Material m, TableShape* shape) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size < kOffsetsAt + 8 || size > UINT32_MAX) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char header[kOffsetsAt];
  bool sound = std::fread(header, 1, sizeof header, file) == sizeof header;
  const uint64_t block_size = ReadLittleEndian(header + kBlockSizeAt, 8);
  const uint64_t header_end = ReadLittleEndian(header + kHeaderEndAt, 4);
  sound = sound && block_size >= 1024 && block_size <= (1 << 24) &&
          !(block_size & (block_size - 1)) && header_end >= kOffsetsAt + 8 &&
          header_end <= size && (header_end - kOffsetsAt) % 4 == 0;
  // Checked before the block table is read, which is as large.
  sound = sound && static_cast<double>((header_end - kOffsetsAt) / 4 - 1) <=
                       MostPositions(m) / static_cast<double>(block_size) + 1;
  std::vector<unsigned char> table;
  if (sound) {
    table.resize(header_end - kOffsetsAt);
    sound = std::fread(table.data(), 1, table.size(), file) == table.size();
  }
  std::fclose(file);
  if (!sound) return false;
  const size_t offsets = table.size() / 4;
  uint64_t previous = ReadLittleEndian(table.data(), 4);
  if (previous != header_end) return false;
  for (size_t i = 1; i < offsets; i++) {
    const uint64_t offset = ReadLittleEndian(table.data() + 4 * i, 4);
    if (offset < previous || offset - previous > block_size) return false;
    previous = offset;
  }
  if (previous != size) return false;
  *shape = {offsets - 1, block_size, size - header_end};
  const double blocks = static_cast<double>(offsets - 1);
  return blocks * static_cast<double>(block_size) >= 2 * FewestPositions(m);
}

std::vector<std::string> SplitPaths(const char* paths) {
  std::vector<std::string> list;
  std::string entry;
  for (const char* c = paths;; c++) {
    if (*c == ',' || *c == ';' || !*c) {
      if (!entry.empty()) list.push_back(entry);
      entry.clear();
      if (!*c) break;
    } else {
      entry += *c;
    }
  }
  return list;
}

const char** gaviota_paths = nullptr;  // alive as long as Gaviota uses it
// Cache share of the win-draw-loss probes, which the engine never makes.
constexpr int kWdlFraction = 0;

void StartCache() {
  if (tbcache_is_on()) tbcache_restart(cache_size, kWdlFraction);
  else tbcache_init(cache_size, kWdlFraction);
}

void StopGaviota() {
  if (tbcache_is_on()) tbcache_done();
  if (tb_is_initialized()) tb_done();
  if (gaviota_paths) gaviota_paths = tbpaths_done(gaviota_paths);
}

// Largest men count Gaviota reports tables for.
int GaviotaMostMen() {
  const unsigned bits = tb_availability();
  return (bits & 16) ? 5 : (bits & 4) ? 4 : (bits & 1) ? 3 : 0;
}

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

MenOfMaterial ListMen(Material m) {
  MenOfMaterial men;
  for (int colour = 0; colour < 2; colour++)
    for (int type = kTypes - 1; type >= 0; type--)
      for (int k = 0; k < CounterOf(m, kTypes * colour + type); k++) {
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
  TableShape shape;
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
bool ReadEveryBlock(const TableShape& shape) {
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

bool AnswersEveryPosition(Material m, const TableShape& shape) {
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
uint64_t WholeFileCache(const TableShape& shape) {
  const uint64_t cache = shape.blocks * (shape.block_size + 1024) + (1 << 20);
  return cache > LargestCache() ? 0 : cache;
}
uint64_t ChildCache(const TableShape& shape) {
  const uint64_t whole = WholeFileCache(shape);
  return whole ? whole : kSmallCache;
}

// In the child: opens the one table of directory `alone` and asks for
// positions of `m` until every block is decoded; exits 0 when it had
// every answer.
[[noreturn]] void CheckInChild(const std::string& alone, int scheme, Material m,
                               const TableShape& shape) {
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
  TableShape kept = shape;
  if (!WholeFileCache(shape)) kept.blocks = kept.data_bytes = UINT64_MAX;
  const uint64_t cache = ChildCache(shape);
  if (tbcache_is_on()) tbcache_restart(cache, kWdlFraction);
  else tbcache_init(cache, kWdlFraction);
  tbstats_reset();
  _exit(AnswersEveryPosition(m, kept) ? 0 : 1);
}

struct Check {
  std::filesystem::path file;  // absolute
  std::string name;
  int scheme;
  Material material;
  TableShape shape;
  Outcome outcome = Outcome::kUnchecked;
};

int64_t MonotonicMilliseconds() { return int64_t{ReadClock()} * 10; }

// Far above what decoding takes (well under a millisecond a block), so
// that only a decoder that never ends is stopped.
int64_t BudgetMilliseconds(const TableShape& shape) {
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

#endif

}  // namespace

int IInitializeTb(const char* paths) {
  std::unique_lock guard(tables_lock);
  registered.fill(0);
  refused.clear();
  setup_problem.clear();
  tb_checks_at_once = 0;
#if defined(TAVLIN_HAVE_GAVIOTA)
  const std::vector<std::string> directories = SplitPaths(paths ? paths : "");

  // The files of each scheme, in the order of the directories; Gaviota
  // reads one scheme at a time, so the one with the most sound-looking
  // tables is used (the recommended .cp4 on a tie).
  struct Candidate {
    std::filesystem::path path;
    std::string name;
    int id;
    bool looks_sound;
    TableShape shape;
  };
  std::array<std::vector<Candidate>, 5> candidates;
  std::array<std::array<uint8_t, kTables + 1>, 5> looking_sound{};
  for (const std::string& directory : directories) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error), end;
    for (; !error && it != end; it.increment(error)) entries.push_back(*it);
    // By name, so that the refusals come in the same order every time.
    std::sort(entries.begin(), entries.end());
    for (const std::filesystem::directory_entry& entry : entries) {
      const std::string name = entry.path().filename().string();
      Material m = 0;
      int scheme = 0;
      if (!ParseTableName(name, &m, &scheme)) continue;
      const int id = MaterialId(m);
      if (!id) continue;
      // A directory or a device under a table's name counts as a broken table.
      std::error_code type_error;
      TableShape shape;
      const bool sound =
          entry.is_regular_file(type_error) && TableFileLooksSound(entry.path(), m, &shape);
      candidates[scheme].push_back({entry.path(), name, id, sound, shape});
      if (sound) looking_sound[scheme][id] = 1;
    }
  }
  std::array<int, 5> count{};
  for (int s = 0; s < 5; s++)
    for (int id = 1; id <= kTables; id++) count[s] += looking_sound[s][id];
  // With no sound-looking table at all, the scheme with the most files is
  // the one whose refusals are named.
  auto more = [&](int s, int than) {
    return count[s] != count[than] ? count[s] > count[than]
                                   : candidates[s].size() > candidates[than].size();
  };
  int scheme = 4;
  for (int s : {3, 2, 1, 0})
    if (more(s, scheme)) scheme = s;

  // The library is given only a private directory of links to the files
  // accepted: it opens every file of its scheme there, and a refused one
  // must not silence the good ones beside it. Of two files of a material
  // the first accepted in the order of the directories is used.
  std::array<uint8_t, kTables + 1> found{};
  if (!count[scheme]) {
    for (const Candidate& c : candidates[scheme]) refused.push_back(c.path.string());
  } else if (!FreshLinksDirectory(&setup_problem)) {
    // Nothing can be offered to the library; the message says why.
  } else {
    const std::vector<Candidate>& list = candidates[scheme];
    const std::string verdict_directory = VerdictDirectory();
    const std::string loaded_text =
        verdict_directory.empty() ? "" : LoadVerdicts(verdict_directory + "/tablebase-verdicts");
    // Per candidate: -1 not yet judged, 0 refused, 1 trusted.
    std::vector<int> trusted(list.size(), -1);
    std::vector<struct stat> seen(list.size());
    std::vector<std::string> keys(list.size());
    // Judges candidate i from what is known; false when a child must check it.
    auto known = [&](size_t i) {
      const Candidate& c = list[i];
      std::error_code error;
      keys[i] = std::filesystem::absolute(c.path, error).string();
      if (!c.looks_sound || error || stat(keys[i].c_str(), &seen[i]) != 0) {
        trusted[i] = 0;
        return true;
      }
      const auto it = verdicts.find(keys[i]);
      if (it == verdicts.end() || !SameFile(it->second, seen[i])) return false;
      trusted[i] = it->second.outcome == Outcome::kSound;
      return true;
    };
    auto check = [&](const std::vector<size_t>& which) {
      std::vector<Check> checks;
      for (size_t i : which)
        checks.push_back({keys[i], list[i].name, scheme, kMaterials[list[i].id - 1], list[i].shape});
      RunChecks(checks);
      for (size_t k = 0; k < which.size(); k++) {
        const size_t i = which[k];
        verdicts[keys[i]] = VerdictOn(seen[i], checks[k].outcome);
        trusted[i] = checks[k].outcome == Outcome::kSound;
      }
    };
    // Only the first trusted file of a material is used, so a second is
    // checked only when the first is refused: rounds of checks, each of
    // the next file of every material still without one.
    for (;;) {
      std::vector<size_t> round;
      std::array<uint8_t, kTables + 1> settled{};
      for (size_t i = 0; i < list.size(); i++) {
        if (settled[list[i].id]) continue;
        if (trusted[i] < 0 && !known(i)) {
          round.push_back(i);
          settled[list[i].id] = 1;
        } else if (trusted[i] == 1) {
          settled[list[i].id] = 1;
        }
      }
      if (round.empty()) break;
      check(round);
    }
    // In the order of the directories, so that the messages are.
    for (size_t i = 0; i < list.size(); i++) {
      const Candidate& c = list[i];
      if (found[c.id]) continue;
      // Reached only when the link of a trusted file could not be made.
      if (trusted[i] < 0 && !known(i)) check({i});
      if (trusted[i] != 1) {
        refused.push_back(c.path.string());
        continue;
      }
      std::error_code error;
      std::filesystem::create_symlink(keys[i], std::filesystem::path(links_directory) / c.name,
                                      error);
      if (!error) found[c.id] = 1;
    }
    if (!verdict_directory.empty()) SaveVerdicts(verdict_directory, loaded_text);
  }
  int total = 0;
  for (int id = 1; id <= kTables; id++) total += found[id];
  if (!total) {
    StopGaviota();
    RemoveLinksDirectory();
    return 0;
  }
  const char** list = tbpaths_add(tbpaths_init(), links_directory.c_str());
  if (tb_is_initialized()) tb_restart(0, scheme, list);
  else tb_init(0, scheme, list);
  if (gaviota_paths) tbpaths_done(gaviota_paths);
  gaviota_paths = list;
  StartCache();

  const int gaviota_men = GaviotaMostMen();
  int most = 0;
  for (int id = 1; id <= kTables; id++) {
    const int men = MenOf(kMaterials[id - 1]) + 2;
    if (!found[id] || men > gaviota_men) continue;
    registered[id] = 1;
    if (men > most) most = men;
  }
  return most;
#else
  (void)paths;
  return 0;
#endif
}

std::vector<std::string> TbRefusedFiles() {
  std::shared_lock guard(tables_lock);
  return refused;
}

std::string TbSetupProblem() {
  std::shared_lock guard(tables_lock);
  return setup_problem;
}

std::atomic<unsigned> tb_checks_forked{0};
unsigned tb_checks_at_once = 0;
uint64_t tb_check_memory_for_tests = 0;
bool tb_check_hangs_for_tests = false;
unsigned tb_check_budget_ms_for_tests = 0;

void TbForgetVerdictsForTests() {
#if defined(TAVLIN_HAVE_GAVIOTA)
  std::unique_lock guard(tables_lock);
  verdicts.clear();
#endif
}

size_t TbIndexMemory() {
#if defined(TAVLIN_HAVE_GAVIOTA)
  std::shared_lock guard(tables_lock);
  return tb_is_initialized() ? tb_indexmemory() : 0;
#else
  return 0;
#endif
}

int FTbSetCacheSize(void*, uint32_t size) {
  // Gaviota keeps its own cache; the program's buffer is left untouched.
  std::unique_lock guard(tables_lock);
#if defined(TAVLIN_HAVE_GAVIOTA)
  const uint32_t old_size = cache_size;
  cache_size = size;
  if (!tb_is_initialized()) return 1;
  if (tbcache_is_on()) {
    if (tbcache_restart(size, kWdlFraction)) return 1;
  } else if (tbcache_init(size, kWdlFraction)) {
    return 1;
  }
  // The size could not be had: back to the one that worked.
  cache_size = old_size;
  StartCache();
  return 0;
#else
  cache_size = size;
  return 1;
#endif
}

int IDescFindFromCounters(const int* counters) {
  Material m = 0;
  int men = 0;
  for (int i = 0; i < TB_COUNTERS; i++) {
    if (counters[i] < 0 || counters[i] > TB_MEN_PER_TYPE) return 0;
    men += counters[i];
    m |= static_cast<Material>(counters[i]) << (2 * i);
  }
  if (men > kMostOtherMen) return 0;
  std::shared_lock guard(tables_lock);
  if (const int id = MaterialId(m); registered[id]) return id;
  if (const int id = MaterialId(Swapped(m)); registered[id]) return -id;
  return 0;
}

int FRegisteredFun(int id, int side) {
  if (id < 1 || id > kTables || (side != 0 && side != 1)) return 0;
  std::shared_lock guard(tables_lock);
  // A Gaviota file holds both sides to move.
  return registered[id];
}

TbIndexFunction PfnIndCalcFun(int id, int) {
  if (id < 1 || id > kTables) return nullptr;
  return kIndexFunctions[id - 1];
}

int TbMateValue(bool mover_wins, unsigned plies) {
  // Far below any real distance; keeps a win a win.
  constexpr unsigned kLongest = 16000;
  if (plies > 2 * kLongest) plies = 2 * kLongest;
  if (mover_wins) {
    const int k = static_cast<int>((plies + 1) / 2);
    return 32767 - (k < 1 ? 1 : k);
  }
  return static_cast<int>(plies / 2) - 32766;
}

int L_TbtProbeTable(int id, int side, TbIndex index) {
  if (id < 1 || id > kTables || (side != 0 && side != 1)) return TB_UNKNOWN;
#if defined(TAVLIN_HAVE_GAVIOTA)
  const Material m = kMaterials[id - 1];
  const bool invert = (index >> kInvertShift) & 1;
  const unsigned ep = (index >> kEnpassantShift) & 127;

  // Gaviota's lists: squares and types, king first, each list closed.
  unsigned squares[2][kMostMen + 1];
  unsigned char types[2][kMostMen + 1];
  int shift = 0;
  for (int list = 0; list < 2; list++) {
    const int colour = (list == 0) != invert ? 0 : 1;  // 0 White, 1 Black
    int n = 0;
    squares[colour][n] = (index >> shift) & 63;
    types[colour][n++] = tb_KING;
    shift += 6;
    for (int type = 0; type < kTypes; type++)
      for (int k = 0; k < CounterOf(m, kTypes * list + type); k++) {
        squares[colour][n] = (index >> shift) & 63;
        types[colour][n++] = static_cast<unsigned char>(tb_PAWN + type);
        shift += 6;
      }
    squares[colour][n] = tb_NOSQUARE;
    types[colour][n] = tb_NOPIECE;
  }

  const bool white_to_move = (side == 0) != invert;
  unsigned info = tb_UNKNOWN, plies = 0;
  // Concurrent probes make the library give wrong answers: one at a time.
  std::unique_lock guard(tables_lock);
  if (!registered[id]) return TB_UNKNOWN;
  if (!tb_probe_hard(white_to_move ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE,
                     ep < 64 ? ep : static_cast<unsigned>(tb_NOSQUARE), tb_NOCASTLE, squares[0],
                     squares[1], types[0], types[1], &info, &plies))
    return TB_UNKNOWN;
  switch (info) {
    case tb_DRAW:
      return 0;
    case tb_WMATE:
      return TbMateValue(white_to_move, plies);
    case tb_BMATE:
      return TbMateValue(!white_to_move, plies);
    default:  // an illegal position, or one the table cannot tell
      return TB_UNKNOWN;
  }
#else
  (void)index;
  return TB_UNKNOWN;
#endif
}

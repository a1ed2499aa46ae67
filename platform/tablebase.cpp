// The tablebase component over the Gaviota probing library.
//
// A table is one material: the first side's men and the second side's, at
// most five men with the kings, as Gaviota's files ("kqkr.gtb.cp4") hold
// them. Its id is 1 + its place in kMaterials. An index is not a place in a
// file but the position itself, packed: the men's squares in list order
// from bit 0, the en-passant square in bits 48-54, the invert flag in bit 55.
#include "platform/tablebase.h"

#include "platform/tablebase_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

constexpr int kMostMen = kTbMostMen;
constexpr int kMostOtherMen = kMostMen - 2;  // men besides the kings
constexpr int kTypes = kTbTypes;

using Material = TbMaterial;
constexpr int CounterOf(Material m, int i) { return TbCounterOf(m, i); }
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
std::vector<TbRefusal> refused;  // by the last set-up, as found
std::string setup_problem;       // what the last set-up could not do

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

bool TableFileLooksSound(const std::filesystem::path& path, Material m, TbShape* shape) {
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

void StartCache() {
  if (tbcache_is_on()) tbcache_restart(cache_size, kTbWdlFraction);
  else tbcache_init(cache_size, kTbWdlFraction);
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

// ---- Set-up in steps ----------------------------------------------------------

// The files found under table names, per compression scheme, in the order
// of the directories and by name within each (so that the refusals come in
// the same order every time); and per scheme the materials with a
// sound-looking file.
struct Found {
  std::array<std::vector<TbCandidate>, 5> candidates;
  std::array<std::array<uint8_t, kTables + 1>, 5> looking_sound{};
};

Found FindCandidates(const std::vector<std::string>& directories) {
  Found found;
  for (const std::string& directory : directories) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error), end;
    for (; !error && it != end; it.increment(error)) entries.push_back(*it);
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
      TbShape shape;
      const bool sound =
          entry.is_regular_file(type_error) && TableFileLooksSound(entry.path(), m, &shape);
      found.candidates[scheme].push_back({entry.path(), name, id, m, sound, shape});
      if (sound) found.looking_sound[scheme][id] = 1;
    }
  }
  return found;
}

// Gaviota reads one scheme at a time: the one with the most sound-looking
// tables (the recommended .cp4 on a tie; with none at all, the one with
// the most files, whose refusals are then named).
int ChooseScheme(const Found& found, int* sound_tables) {
  std::array<int, 5> count{};
  for (int s = 0; s < 5; s++)
    for (int id = 1; id <= kTables; id++) count[s] += found.looking_sound[s][id];
  auto more = [&](int s, int than) {
    return count[s] != count[than]
               ? count[s] > count[than]
               : found.candidates[s].size() > found.candidates[than].size();
  };
  int scheme = 4;
  for (int s : {3, 2, 1, 0})
    if (more(s, scheme)) scheme = s;
  *sound_tables = count[scheme];
  return scheme;
}

// The library is given only a private directory of links to the files
// accepted: it opens every file of its scheme there, and a refused one must
// not silence the good ones beside it. Of two files of a material the first
// accepted in the order of the directories is used. The materials linked.
std::array<uint8_t, kTables + 1> LinkAccepted(const std::vector<TbCandidate>& list, int scheme) {
  std::array<uint8_t, kTables + 1> linked{};
  TbJudgement judgement = TbStartJudging(list.size());
  TbJudgeFirsts(list, scheme, &judgement);
  // In the order of the directories, so that the messages are.
  for (size_t i = 0; i < list.size(); i++) {
    const TbCandidate& c = list[i];
    if (linked[c.id]) continue;
    // Reached only when the link of a trusted file could not be made.
    TbJudgeOne(list, scheme, i, &judgement);
    if (judgement.trusted[i] != 1) {
      refused.push_back({c.path.string(), judgement.unchecked[i]});
      continue;
    }
    std::error_code error;
    std::filesystem::create_symlink(judgement.keys[i],
                                    std::filesystem::path(TbLinksDirectory()) / c.name, error);
    if (!error) linked[c.id] = 1;
  }
  TbKeepVerdicts(&judgement);
  return linked;
}

// Without a private directory of links, the library is given as they are
// the directories whose every file of the scheme has passed; each file is
// checked where it stands, when nothing beside it looks damaged. The
// materials used, with `given` the directories, and the other directories
// named in `setup_problem` after `problem`.
std::array<uint8_t, kTables + 1> UseWholeDirectories(std::vector<TbCandidate> list, int scheme,
                                                     const std::string& problem,
                                                     std::vector<std::string>* given) {
  std::vector<std::string> directories;  // in the order of the path
  std::map<std::string, bool> sound_beside;
  for (const TbCandidate& c : list) {
    const std::string directory = c.path.parent_path().string();
    if (!sound_beside.count(directory)) directories.push_back(directory);
    auto [it, first] = sound_beside.emplace(directory, c.looks_sound);
    if (!first) it->second = it->second && c.looks_sound;
  }
  for (TbCandidate& c : list) c.checkable_in_place = sound_beside[c.path.parent_path().string()];
  TbJudgement judgement = TbStartJudging(list.size());
  TbJudgeAll(list, scheme, &judgement);
  std::map<std::string, bool> passed;
  for (size_t i = 0; i < list.size(); i++) {
    const std::string directory = list[i].path.parent_path().string();
    passed.emplace(directory, true);
    if (judgement.trusted[i] == 1) continue;
    passed[directory] = false;
    refused.push_back({list[i].path.string(), judgement.unchecked[i]});
  }
  std::array<uint8_t, kTables + 1> used{};
  std::string left_out;
  for (const std::string& directory : directories) {
    if (!passed[directory]) {
      left_out += (left_out.empty() ? "" : ", ") + directory;
      continue;
    }
    given->push_back(directory);
    for (const TbCandidate& c : list)
      if (c.path.parent_path().string() == directory) used[c.id] = 1;
  }
  if (given->empty()) setup_problem = problem + "; no tables used";
  else if (!left_out.empty()) setup_problem = problem + "; no tables of " + left_out + " used";
  TbKeepVerdicts(&judgement);
  return used;
}

// Opens the tables of `directories` in the library and registers the
// materials `used` that it offers; the most men among them, 0 when none
// (the library then stopped).
int StartLibrary(int scheme, const std::array<uint8_t, kTables + 1>& used,
                 const std::vector<std::string>& directories) {
  int total = 0;
  for (int id = 1; id <= kTables; id++) total += used[id];
  if (!total) {
    StopGaviota();
    TbRemoveLinksDirectory();
    return 0;
  }
  const char** list = tbpaths_init();
  for (const std::string& directory : directories) list = tbpaths_add(list, directory.c_str());
  if (tb_is_initialized()) tb_restart(0, scheme, list);
  else tb_init(0, scheme, list);
  if (gaviota_paths) tbpaths_done(gaviota_paths);
  gaviota_paths = list;
  StartCache();

  const int gaviota_men = GaviotaMostMen();
  int most = 0;
  for (int id = 1; id <= kTables; id++) {
    const int men = MenOf(kMaterials[id - 1]) + 2;
    if (!used[id] || men > gaviota_men) continue;
    registered[id] = 1;
    if (men > most) most = men;
  }
  return most;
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
  const Found found = FindCandidates(SplitPaths(paths ? paths : ""));
  int sound_tables = 0;
  const int scheme = ChooseScheme(found, &sound_tables);
  const std::vector<TbCandidate>& list = found.candidates[scheme];
  std::array<uint8_t, kTables + 1> used{};
  std::vector<std::string> directories;
  std::string problem;
  if (!sound_tables) {
    for (const TbCandidate& c : list) refused.push_back({c.path.string(), ""});
  } else if (TbFreshLinksDirectory(&problem)) {
    used = LinkAccepted(list, scheme);
    directories = {TbLinksDirectory()};
  } else {
    used = UseWholeDirectories(list, scheme, problem, &directories);
  }
  return StartLibrary(scheme, used, directories);
#else
  (void)paths;
  return 0;
#endif
}

std::vector<TbRefusal> TbRefusals() {
  std::shared_lock guard(tables_lock);
  return refused;
}

std::vector<std::string> TbRefusedFiles() {
  std::vector<std::string> files;
  for (const TbRefusal& r : TbRefusals()) files.push_back(r.file);
  return files;
}

std::string TbSetupProblem() {
  std::shared_lock guard(tables_lock);
  return setup_problem;
}

void TbForgetVerdictsForTests() {
#if defined(TAVLIN_HAVE_GAVIOTA)
  std::unique_lock guard(tables_lock);
  TbForgetVerdicts();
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
    if (tbcache_restart(size, kTbWdlFraction)) return 1;
  } else if (tbcache_init(size, kTbWdlFraction)) {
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

// Inside the tablebase component: the check of a table's data before the
// library may use it, the verdicts kept across runs, and the private
// directory of links the library reads. Only platform/tablebase.cpp uses it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr int kTbMostMen = 5;  // Gaviota's largest tables

// A material: the ten counters (White's pawns, knights, bishops, rooks,
// queens, then Black's) packed two bits each, counter i at bit 2i.
using TbMaterial = uint32_t;
inline constexpr int kTbTypes = 5;  // pawn to queen
constexpr int TbCounterOf(TbMaterial m, int i) { return static_cast<int>((m >> (2 * i)) & 3); }

// How a file's data is cut into blocks.
struct TbShape {
  uint64_t blocks = 0, block_size = 0, data_bytes = 0;
};

// A file found under a table's name, in one compression scheme.
struct TbCandidate {
  std::filesystem::path path;  // as found in its directory
  std::string name;            // its file name
  int id;                      // its material's table id
  TbMaterial material;
  bool looks_sound;  // its block table is whole
  TbShape shape;
  // Every file of its scheme beside it looks sound: without a private
  // directory it may be checked where it is.
  bool checkable_in_place = false;
};

// What is known of the candidates of one set-up, each in the order of the
// list: -1 not judged yet, 0 refused, 1 trusted; for a refused one that
// could not be checked, why; their absolute paths.
struct TbJudgement {
  std::vector<int> trusted;
  std::vector<std::string> unchecked;
  std::vector<std::string> keys;
  std::vector<struct stat> seen;
  std::string verdict_directory;  // where verdicts are kept; empty: nowhere
  std::string loaded_text;        // what the verdict file holds
};

// Begins the judgement of `count` candidates with the verdicts kept.
TbJudgement TbStartJudging(size_t count);

// Judges the first file of each material that has none trusted yet, round
// after round (a second file of a material is checked only when the first
// is refused), from the verdicts kept or by checks in child processes.
// The library may use a file only once it is trusted.
void TbJudgeFirsts(const std::vector<TbCandidate>& list, int scheme, TbJudgement* judgement);
// Judges every candidate not judged yet, checking all that need it at once.
void TbJudgeAll(const std::vector<TbCandidate>& list, int scheme, TbJudgement* judgement);
// Judges candidate i alone, when it is not judged yet.
void TbJudgeOne(const std::vector<TbCandidate>& list, int scheme, size_t i,
                TbJudgement* judgement);
// Keeps the verdicts for the next runs (each verdict reached is kept at
// once already): those of files gone or changed are dropped.
void TbKeepVerdicts(TbJudgement* judgement);

// The private directory the library reads (links to the accepted files),
// made afresh or emptied in $TMPDIR, /tmp or the verdicts' directory;
// false, with `problem` saying why, when it cannot be had anywhere.
bool TbFreshLinksDirectory(std::string* problem);
const std::string& TbLinksDirectory();
// Removes it (only in the process that made it).
void TbRemoveLinksDirectory();

// The cache share of the win-draw-loss probes, which the engine never makes.
inline constexpr int kTbWdlFraction = 0;

// ---- The walk through a table (platform/tablebase_walk.cpp) -------------------

// In a child with the one table of `m` open: walks through its blocks,
// asking for a position in each; true when the library answered every one.
bool TbWalkAnswers(TbMaterial m);

// ---- Verdicts (platform/tablebase_verdicts.cpp) -------------------------------

// What a check says of a file. Only a verdict on its data is kept across
// runs: a check that could not be made is made again by the next run, and
// by the next set-up unless it ran out of time.
enum class TbOutcome : uint8_t { kSound, kDamaged, kUnchecked };

// The verdict on the file `key` (an absolute path) that still holds for it
// as `st` shows it now, and why it could not be checked; false when none.
bool TbKnownVerdict(const std::string& key, const struct stat& st, TbOutcome* outcome,
                    std::string* unchecked);
// The verdict reached on `key` as `st` showed it when its check began.
void TbRecordVerdict(const std::string& key, const struct stat& st, TbOutcome outcome,
                     const std::string& unchecked);
// Forgets the verdicts kept in memory, as a new run starts without them.
void TbForgetVerdicts();
// Where the verdicts are kept between runs; empty when nowhere.
std::string TbVerdictDirectory();
// Makes that directory (and the cache directory above it) when missing.
void TbMakeVerdictDirectory(const std::string& directory);
// Adds the verdicts of the file to those in memory (which win: they are as
// new); returns the text the file would have for what was taken from it,
// empty when nothing was.
std::string TbLoadVerdicts(const std::string& file_name);
// Writes the verdicts on files that are still there as they were judged,
// when that differs from what the file holds (`file_text`, updated): in one
// step, so that the file is whole or as it was.
void TbSaveVerdicts(const std::string& directory, std::string* file_text);

// The evaluation terms (list, change, save) and personality files, which
// save and load the search settings and every term.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/evaluation/parameters.h"
#include "search/search.h"

int personality_depth;
int personality_exit;
// Nonzero while the material sum still rests on old piece values. RebuildPendingMaterial does
// nothing during a search, so it has to be called again afterwards.
int material_rebuild_pending;

namespace {

// A file that loads itself, or a ring of them, stops here.
constexpr int kMaxPersonalityDepth = 4;

// The files personality loads are reading, innermost last: the personality
// files and those they read through input.
FileIdentity reading[kMaxPersonalityDepth + INPUT_FILE_DEPTH];
int reading_count;
// Files that name each other several times over would be read for ever
// within the bounds of depth: one load reads at most this many in all.
constexpr int kMostFilesPerLoad = 100;
int files_this_load;

// Null covers an index out of range, an empty slot and a heading, which has a name but no value.
// The wide type lets a huge typed number be tested before it is narrowed.
const EvaluationTerm* Term(long long index) {
  if (index < 0 || index >= EVALUATION_TERMS) return nullptr;
  const EvaluationTerm& t = evaluation_terms[static_cast<size_t>(index)];
  return t.name && t.value ? &t : nullptr;
}

// Search threads may read a term while it changes: each value goes in whole.
void SetValue(int32_t& slot, int32_t value) {
  std::atomic_ref<int32_t>(slot).store(value, std::memory_order_relaxed);
}

// Values in the order they are written: a board table rank 8 first.
int TextIndex(const EvaluationTerm& t, int i) {
  // Flipping with 56 reverses the rank and keeps the file: 0 becomes 56 (a8) and 8 becomes 48
  // (a7). It is its own inverse, so writing and reading share it.
  return t.size == TERM_SQUARE_TABLE ? i ^ 56 : i;
}

bool IsPieceValue(const int32_t* value) {
  // Addresses are compared, not numbers, since another term may happen to hold the same value.
  return value == &pawn_value || value == &knight_value || value == &bishop_value ||
         value == &rook_value || value == &queen_value;
}

// The term's values as one line: "evaluation %3d v v v ".
void WriteTermValues(FILE* file, int index, const EvaluationTerm& t) {
  // Size 0 marks a single value. Neither form ends the line, because SavePersonality still adds a
  // label to it.
  if (t.size == 0) {
    std::fprintf(file, "evaluation %3d %7d", index, *t.value);
    return;
  }
  std::fprintf(file, "evaluation %3d ", index);
  for (int i = 0; i < TermValueCount(t); i++)
    std::fprintf(file, "%d ", t.value[TextIndex(t, i)]);
}

// A term with values as the list shows it.
void ShowTerm(int index, const EvaluationTerm& t) {
  if (t.size == 0) {
    std::printf("%3d  %s %7d\n", index, t.name, *t.value);
  } else {
    std::printf("%3d  %s\n", index, t.name);
    DisplayArray(t.value, t.size);
  }
}

void ListTerms() {
  for (int i = 0; i < EVALUATION_TERMS; i++) {
    const EvaluationTerm& t = evaluation_terms[static_cast<size_t>(i)];
    if (!t.name) continue;
    if (!t.value) std::printf("------------%s\n", t.name);
    else ShowTerm(i, t);
  }
  std::printf("\n");
}

void SaveTerms(const char* name) {
  char file_name[FILENAME_SIZE];
  std::snprintf(file_name, sizeof file_name, "%s.cpf", name);
  OutputFile out;
  if (!CreateOutputFile(file_name, &out)) {
    std::printf("ERROR.  Unable to open %s for writing\n", name);
    return;
  }
  FILE* file = out.file;
  std::printf("saving to file \"%s\"\n", file_name);
  for (int i = 0; i < EVALUATION_TERMS; i++) {
    const EvaluationTerm& t = evaluation_terms[static_cast<size_t>(i)];
    if (!t.name || !t.value) continue;
    WriteTermValues(file, i, t);
    std::fprintf(file, "\n");
  }
  // Read back with input, which leaves the file at this line.
  std::fprintf(file, "exit");
  FinishOutputFile(&out, file_name);
}

void ChangeTerm() {
  long long index = 0;
  if (nargs > 1) {
    int64_t n = 0;
    const int status = ParseNumber(args[1], INT64_MIN, INT64_MAX, &n);
    if (status == NUMBER_OUT_OF_RANGE) {
      // Too many digits for any slot.
      Print(4095, "ERROR.  evaluation term %s is not defined\n", args[1]);
      return;
    }
    if (status != NUMBER_OK) {
      Print(4095, "ERROR.  \"%s\" is not a number from 0 to %d\n", args[1], EVALUATION_TERMS - 1);
      return;
    }
    index = n;
  }
  const EvaluationTerm* t = Term(index);
  if (!t) {
    Print(4095, "ERROR.  evaluation term %lld is not defined\n", index);
    return;
  }
  const int count = TermValueCount(*t);
  const int given = nargs > 2 ? nargs - 2 : 0;
  // An index alone asks what the term holds.
  if (given == 0) {
    if (!quiet) ShowTerm(static_cast<int>(index), *t);
    return;
  }
  if (t->size != 0 && given != count) {
    std::printf("this eval term (%s [%lld]) requires exactly %d values.\n", t->name, index,
                count);
    return;
  }
  if (t->size == 0 && given > 1) {
    std::printf("this eval term requires exactly 1 value.\n");
    return;
  }
  // Every value is checked before any changes.
  int32_t values[MAX_ARGS] = {};
  for (int i = 0; i < given; i++) {
    long long v = 0;
    if (!ReadSettingNumber(args[2 + i], -TERM_VALUE_LIMIT, TERM_VALUE_LIMIT, &v)) return;
    values[i] = static_cast<int32_t>(v);
  }
  if (t->size == 0) {
    const int32_t old = *t->value;
    SetValue(*t->value, values[0]);
    if (!quiet) Print(128, "%s old:%d  new:%d\n", t->name, old, *t->value);
  } else {
    if (!quiet) {
      std::printf("%2lld  %s\n", index, t->name);
      std::printf("old:\n");
      DisplayArray(t->value, t->size);
    }
    for (int i = 0; i < count; i++) SetValue(t->value[TextIndex(*t, i)], values[i]);
    if (!quiet) {
      std::printf("new:\n");
      DisplayArray(t->value, t->size);
    }
  }
  InitializeEvaluation();
  if (IsPieceValue(t->value)) {
    material_rebuild_pending = 1;
    RebuildPendingMaterial();
  }
}

// The path of a personality file: a name holding '/' is a path already.
void PersonalityPath(char* path, size_t size, const char* name, bool add_suffix) {
  // ".cpf" anywhere in the name counts as a suffix. With add_suffix, "fast" becomes "fast.cpf"
  // under personality_path, while "./fast" only gains the ending.
  const char* suffix = add_suffix && !std::strstr(name, ".cpf") ? ".cpf" : "";
  if (std::strchr(name, '/'))
    std::snprintf(path, size, "%s%s", name, suffix);
  else
    std::snprintf(path, size, "%s/%s%s", personality_path, name, suffix);
}

void SavePersonality(const char* name) {
  char path[FILENAME_SIZE + ARG_SIZE];
  PersonalityPath(path, sizeof path, name, true);
  OutputFile out;
  if (!CreateOutputFile(path, &out)) {
    std::printf("ERROR.  Unable to open personality file %s for writing\n", name);
    return;
  }
  FILE* file = out.file;
  std::printf("saving personality to file \"%s\"\n", path);
  std::fprintf(file, "# Tavlin v%s personality file\n", version);
  std::fprintf(file, "extension/onerep      %4.2f\n", one_reply_extension * 0.25);
  std::fprintf(file, "extension/check       %4.2f\n", check_extension * 0.25);
  std::fprintf(file, "extension/mate        %4.2f\n", mate_threat_extension * 0.25);
  std::fprintf(file, "selective             %d %d\n", null_depth_min / 4 - 1,
               null_depth_max / 4 - 1);
  for (int i = 0; i < EVALUATION_TERMS; i++) {
    const EvaluationTerm& t = evaluation_terms[static_cast<size_t>(i)];
    if (!t.name || !t.value) continue;
    WriteTermValues(file, i, t);
    std::fprintf(file, "  -> %s\n", t.name);
  }
  FinishOutputFile(&out, path);
}

// Runs the lines of a file that a personality load reads, with nothing they
// may not do: no shell line, and input and exit stay within the load. Closes
// the file.
void ReadPersonalityLines(SearchTree* tree, FILE* file, const char* path) {
  if (++files_this_load > kMostFilesPerLoad) {
    Print(4095, "ERROR.  personality load reads more than %d files, %s not read\n",
          kMostFilesPerLoad, path);
    std::fclose(file);
    return;
  }
  const int saved_quiet = quiet;
  quiet = 1;
  reading[reading_count++] = PlatformFileIdentity(file);
  char line[COMMAND_SIZE];
  int line_number = 0;
  int got;
  while ((got = PlatformReadLine(file, line, sizeof line)) != LINE_END) {
    line_number++;
    if (got == LINE_ENDLESS) {
      Print(4095, "ERROR.  %s line %d has no end, the rest of the file is ignored\n", path,
            line_number);
      break;
    }
    if (got == LINE_CUT) {
      // Too long for a command line: a part of it could mean something else.
      Print(4095, "ERROR.  %s line %d is too long, ignored\n", path, line_number);
      continue;
    }
    if (char* label = std::strstr(line, "->")) *label = 0;
    if (char* cr = std::strchr(line, '\r')) *cr = ' ';
    CopyText(command_buffer, sizeof command_buffer, line);
    option_trusted_line = 0;
    const int result = Option(tree);
    // A saved term file ends in "exit", which here ends the file alone.
    if (personality_exit) break;
    if (result == OPTION_NOT_A_COMMAND)
      Print(4095, "ERROR.  %s line %d is not a command: %s\n", path, line_number, line);
    else if (result == OPTION_BUSY)
      Print(4095, "ERROR.  %s line %d can not run during a search: %s\n", path, line_number,
            line);
  }
  personality_exit = 0;
  reading_count--;
  quiet = saved_quiet;
  std::fclose(file);
}

void LoadPersonality(SearchTree* tree, const char* name) {
  char path[FILENAME_SIZE + ARG_SIZE];
  PersonalityPath(path, sizeof path, name, false);
  Print(128, "Loading personality file %s\n", path);
  if (personality_depth >= kMaxPersonalityDepth) {
    Print(4095, "ERROR.  personality files nested more than %d deep, %s not loaded\n",
          kMaxPersonalityDepth, path);
    return;
  }
  bool refused = false;
  FILE* file = OpenInputFile(path, "r", &refused);
  // The name as save gave it, without its ".cpf".
  if (!file && !refused && !std::strstr(name, ".cpf")) {
    char saved[sizeof path];
    PersonalityPath(saved, sizeof saved, name, true);
    file = OpenInputFile(saved, "r", &refused);
  }
  if (!file) {
    if (!refused) Print(4095, "ERROR.  unable to open personality file %s\n", path);
    return;
  }
  if (!personality_depth) files_this_load = 0;
  personality_depth++;
  ReadPersonalityLines(tree, file, path);
  personality_depth--;
}

}  // namespace

void RebuildPendingMaterial() {
  // The flag stays set when a search is running or there is no tree yet, so a later call can still
  // do the work.
  if (!material_rebuild_pending || Busy() || !tree0) return;
  Position& p = tree0->position;
  int material = 0;
  for (int square = 0; square < 64; square++) {
    // White's pieces are positive and Black's negative, so the sum is White minus Black: White a
    // rook ahead gives plus one rook value.
    const int piece = p.board[square];
    if (piece > 0) material += PieceValue(piece);
    if (piece < 0) material -= PieceValue(-piece);
  }
  p.material_evaluation = material;
  material_rebuild_pending = 0;
}

void DisplayArray(const int32_t* values, int count) {
  // A negative count stands for a board table of 64 values, index 0 being a1, drawn with rank 8 on
  // top.
  if (count < 0) {
    for (int rank = 7; rank >= 0; rank--) {
      std::printf("    ");
      for (int file = 0; file < 8; file++) std::printf("%3d ", values[8 * rank + file]);
      std::printf(" | %d\n", rank + 1);
    }
    std::printf("    ---------------------------------\n");
    std::printf("      a   b   c   d   e   f   g   h\n");
    return;
  }
  if (count == 0) return;
  // Picks a width that fills whole rows where it can: 20 values print 10 to a line, 64 print 16,
  // 24 print 8. A count such as 9 fits none of them and falls back to 16, which leaves the open
  // row closed at the end.
  const int per_line = count % 10 == 0 ? 10 : count % 16 == 0 ? 16 : count % 8 == 0 ? 8 : 16;
  std::printf("    ");
  for (int i = 0; i < count; i++) {
    std::printf("%3d ", values[i]);
    if ((i + 1) % per_line == 0) {
      std::printf("\n");
      if (i + 1 < count) std::printf("    ");
    }
  }
  if (count % per_line) std::printf("\n");
}

int CommandEvaluation(SearchTree*) {
  if (nargs > 1 && !std::strcmp(args[1], "list")) {
    ListTerms();
  } else if (nargs > 1 && !std::strcmp(args[1], "save")) {
    // A file name keeps its directories.
    nargs = ReadParse(command_buffer, args, " \t;=");
    if (nargs != 3) std::printf("usage:  evaluation save <filename>\n");
    else if (!FileNameCut(args[2], 2)) SaveTerms(args[2]);
  } else {
    ChangeTerm();
  }
  return OPTION_HANDLED;
}

int CommandPersonality(SearchTree* tree) {
  nargs = ReadParse(command_buffer, args, " \t;=");
  if (nargs < 3) {
    if (nargs < 2 || !std::strcmp(args[1], "save") || !std::strcmp(args[1], "load"))
      std::printf("usage:  personality load|save <filename>\n");
    return OPTION_HANDLED;
  }
  if (FileNameCut(args[2], 2)) return OPTION_HANDLED;
  char name[ARG_SIZE];
  CopyText(name, sizeof name, args[2]);
  if (!std::strcmp(args[1], "save")) SavePersonality(name);
  else if (!std::strcmp(args[1], "load")) LoadPersonality(tree, name);
  return OPTION_HANDLED;
}

void PersonalityInput(SearchTree* tree, FILE* file, const char* name) {
  if (InputTooDeep(reading_count - personality_depth, file, name)) return;
  char path[ARG_SIZE];
  CopyText(path, sizeof path, name);  // the file's commands reuse args
  ReadPersonalityLines(tree, file, path);
}

bool PersonalityReads(FileIdentity file) {
  return FileIdentityListed(reading, reading_count, file);
}

void LoadDefaultPersonality(SearchTree* tree) {
  // The file looked for in the current directory is the very file loaded,
  // whatever the personality directory says.
  FILE* file = OpenInputFile("tavlin.cpf");
  // The file is optional, so its absence passes without a message.
  if (!file) return;
  std::fclose(file);
  Print(4095, "using default personality file \"tavlin.cpf\"\n");
  // The "./" makes PersonalityPath take the name as a path; a bare name would be looked up under
  // personality_path.
  LoadPersonality(tree, "./tavlin.cpf");
}

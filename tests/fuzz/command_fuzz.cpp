// Lines of commands into the command interpreter, as a person or an
// interface would type them, with a small game loop around it: a line that
// is no command is tried as a move, and "go" or a move played outside force
// mode makes the engine search (a few hundred nodes) and play.
//
// A line whose first byte is 0x80 or above stands for a word of the command
// table (by that byte) followed by the rest of the line, so that mutations
// reach every command the table has, also commands added later.
//
// Left out: shell lines, lines that end the program or switch the input to
// a file (its lines would run as typed), and commands that size memory,
// start threads or run fixed long jobs. Every file is written in a scratch
// directory of its own, and no line may name a path outside it.
//
// Several processes may share one corpus directory; libFuzzer's -fork mode
// is not supported (its jobs start from the scratch directory).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSearchNodes = 500;
constexpr size_t kMaxLines = 48;
constexpr int kMaxPerftDepth = 3;
constexpr int kInputsBetweenCleanUps = 512;

// Commands (first words of their rows) that cannot run inside the fuzzer.
constexpr const char* kLeftOut[] = {
    "end",      // ends the process
    "input",    // its file's lines would run as trusted input
    "bench",    // fixed-depth searches: seconds each
    "perf",     // millions of generator passes
    "hash",     // memory sizing
    "hashp",    "cache", "adaptive",
    "smpmt",    // threads
    "egtb",     // tablebase set-up from directories
    "book",     // book building reads and sorts whole files
    "speech",   // runs a program
};

fs::path scratch;
int table_words;
long inputs;

bool LeftOut(const char* command) {
  for (const char* word : kLeftOut)
    if (!std::strcmp(command, word)) return true;
  return false;
}

// A line that could name a file outside the scratch directory.
bool NamesOutsidePath(const std::string& line) {
  if (line.find("..") != std::string::npos || line.find('~') != std::string::npos ||
      line.find('\\') != std::string::npos)
    return true;
  for (size_t i = 0; i < line.size(); i++)
    if (line[i] == '/' &&
        (i == 0 || std::strchr(" \t=(,;\"'", line[i - 1]) != nullptr))
      return true;
  return false;
}

// Files the commands wrote go now and then; the open game record stays.
void CleanScratch() {
  std::error_code error;
  const fs::path record = fs::path(history_filename).filename();
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(scratch, error))
    if (entry.path().filename() != record) written.push_back(entry.path());
  for (const fs::path& path : written) fs::remove_all(path, error);
}

// The log takes everything printed: it is open only from a "log on" line to
// the end of its input.
void CloseLog() {
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

void LimitSearch() {
  if (search_nodes <= 0 || search_nodes > kSearchNodes) search_nodes = kSearchNodes;
}

// The engine's turn, as the game loop takes it.
void EngineMove() {
  SharedState& s = *shared;
  LimitSearch();
  s.engine_white = wtm;
  ponder_move = 0;
  s.thinking = 1;
  last_pv.path_depth = 0;
  last_pv.pathl = 0;
  tree0->status[1] = tree0->status[0];
  const int value = Iterate(wtm, SEARCH_NORMAL, 0);
  s.thinking = 0;
  last_pv = tree0->pv[0];
  if (last_pv.pathl == 0) return;
  const Move move = last_pv.path[1];
  ResignOrDraw(tree0, value);
  char text[16];
  CopyText(text, sizeof text, OutputMove(tree0, move, 0, wtm));
  TimeAdjust(s.end_time - s.start_time, 0);
  WriteGameRecord(GameRecordIndex(s.move_number, wtm), text);
  MakeMoveRoot(tree0, move, wtm);
  ValidatePosition(tree0, 0, move, "fuzz engine move");
  wtm = 1 - wtm;
  if (wtm) s.move_number++;
  ForgetPonderLine();
}

// The opponent's move, when the line is one.
void OpponentMove() {
  SharedState& s = *shared;
  nargs = ReadParse(command_buffer, args, " \t;");
  if (nargs == 0) return;
  const Move move = InputMove(tree0, args[0], 0, wtm, 1, 0);
  if (!move) return;
  WriteGameRecord(GameRecordIndex(s.move_number, wtm), OutputMove(tree0, move, 0, wtm));
  MakeMoveRoot(tree0, move, wtm);
  ValidatePosition(tree0, 0, move, "fuzz move");
  wtm = 1 - wtm;
  if (wtm) s.move_number++;
  TimeAdjust(0, 1);
  if (!force_mode) EngineMove();
}

void RunLine(std::string line) {
  if (!line.empty() && static_cast<unsigned char>(line[0]) >= 0x80) {
    const int index = (static_cast<unsigned char>(line[0]) - 0x80) % table_words;
    line = std::string(OptionTableWord(index)) + " " + line.substr(1);
  }
  if (line.size() >= sizeof command_buffer) line.resize(sizeof command_buffer - 1);
  line = line.c_str();  // up to any NUL
  if (line.empty() || line[0] == '!' || NamesOutsidePath(line)) return;
  // Look the command up as Option will, on the same words.
  CopyText(command_buffer, sizeof command_buffer, line.c_str());
  const char* delimiters = StrCnt(command_buffer, '/') < 7 ? " \t;=/" : " \t;=";
  nargs = ReadParse(command_buffer, args, delimiters);
  if (nargs > 0) {
    if (const char* command = OptionCommandWord(args[0])) {
      if (LeftOut(command)) return;
      int64_t depth = 0;
      if (!std::strcmp(command, "perft") &&
          ParseNumber(args[1], INT64_MIN, INT64_MAX, &depth) == NUMBER_OK &&
          depth > kMaxPerftDepth)
        return;
    }
  }
  CopyText(command_buffer, sizeof command_buffer, line.c_str());
  option_trusted_line = 0;
  LimitSearch();
  const int result = Option(tree0);
  LimitSearch();
  if (result == OPTION_THINK) {
    EngineMove();
  } else if (result == OPTION_NOT_A_COMMAND) {
    CopyText(command_buffer, sizeof command_buffer, line.c_str());
    OpponentMove();
  }
  if (new_game) NewGame(0);
}

}  // namespace

// The fuzzer's own paths (corpus directories, where findings go) are taken
// from where it started, before the move into the scratch directory.
void AbsolutePaths(int* argc, char*** argv) {
  static std::vector<std::string> words;
  static std::vector<char*> pointers;
  bool artifact_prefix = false;
  for (int i = 0; i < *argc; i++) {
    std::string word = (*argv)[i];
    if (i > 0 && !word.empty() && word[0] != '-') word = fs::absolute(word).string();
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      const size_t n = std::strlen(flag);
      if (word.compare(0, n, flag) || word.size() == n) continue;
      if (word.compare(0, n, "-artifact_prefix=") == 0) artifact_prefix = true;
      word = flag + fs::absolute(word.substr(n)).string();  // keeps a final '/'
    }
    words.push_back(word);
  }
  if (!artifact_prefix) words.push_back("-artifact_prefix=" + fs::current_path().string() + "/");
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(words.size());
  *argv = pointers.data();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  AbsolutePaths(argc, argv);
  // Output is part of the run, not of interest; there is nothing to read.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  if (!std::freopen("/dev/null", "r", stdin)) std::abort();
  std::random_device random;
  scratch = fs::temp_directory_path() /
            ("tavlin-command-fuzz-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(scratch);
  fs::current_path(scratch);
  std::atexit([] {
    std::error_code error;
    fs::current_path(fs::temp_directory_path(), error);
    fs::remove_all(scratch, error);
  });

  shared = static_cast<SharedState*>(SharedMalloc(sizeof(SharedState), 0));
  tree0 = AlignTree(SharedMalloc(TREE_BLOCK_SIZE, 0));
  shared->tree_blocks[0] = tree0;
  tree0->in_use = 1;
  tree0->split_ply = 1;
  input_stream = stdin;
  AllocateCommandWords();
  for (char* path : {book_path, log_path, personality_path, tb_path}) CopyText(path, PATH_SIZE, ".");
  // Small tables: every input starts a new game, which clears them.
  hash_table_buckets = 4096;
  log_hash = 12;
  pawn_hash_entries = 1024;
  log_pawn_hash = 10;
  Initialize();
  game_started = 0;
  CloseLog();
  NewGame(1);
  while (OptionTableWord(table_words)) table_words++;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is a game of its own in the default settings.
  xboard_mode = ics_mode = analyze_mode = 0;
  game_started = 0;
  search_nodes = kSearchNodes;
  search_depth = 0;
  for (char* path : {book_path, log_path, personality_path, tb_path}) CopyText(path, PATH_SIZE, ".");
  CloseLog();
  NewGame(0);
  if (++inputs % kInputsBetweenCleanUps == 0) CleanScratch();

  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      if (lines.size() == kMaxLines) break;
      lines.emplace_back();
    } else {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  for (const std::string& line : lines) RunLine(line);
  return 0;
}

// Arbitrary text into the FEN set-up and the move reader. The first line is
// a FEN; every later line is read as a move, which must then write out and
// read back as itself and leave a consistent position once made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "position/position.h"

namespace {

char word_storage[PARSE_WORDS][PARSE_WORD_LENGTH];
char* words[PARSE_WORDS];

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += static_cast<char>(data[i]);
  }
  return lines;
}

// Words split at blanks with no length limit, as a direct caller may pass.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Messages are part of the run, not of interest.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  InitializeMagic();
  InitializeMasks();
  InitializeRandomHash();
  InitializeAttackBoards();
  InitializePawnMasks();
  static SharedState block{};
  shared = &block;
  InitializeSharedData();
  void* tree = std::aligned_alloc(128, (sizeof(SearchTree) + 127) / 128 * 128);
  std::memset(tree, 0, sizeof(SearchTree));
  tree0 = static_cast<SearchTree*>(tree);
  tree0->last[0] = tree0->move_list;
  for (int i = 0; i < PARSE_WORDS; i++) words[i] = word_storage[i];
  InitializeChessBoard(&tree0->status[0]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = Lines(data, size);
  const std::string fen = lines[0].c_str();  // up to any NUL

  ReadParse(fen.c_str(), words, " ;");
  const std::vector<std::string> fields = Split(fen);
  std::vector<const char*> field_pointers;
  for (const std::string& f : fields) field_pointers.push_back(f.c_str());
  SetBoard(&tree0->status[0], static_cast<int>(field_pointers.size()),
           field_pointers.data(), 0);
  if (InvalidPosition(tree0)) std::abort();  // set-up leaves only legal boards
  ValidatePosition(tree0, 0, 0, "fuzz set-up");

  for (size_t i = 1; i < lines.size() && i <= 64; i++) {
    std::string text = lines[i].c_str();
    std::string ics = text;
    InputMoveICS(tree0, ics.data(), 0, wtm, 1, 0);
    const Move m = InputMove(tree0, text.data(), 0, wtm, static_cast<int>(i & 2), 0);
    if (!m) continue;
    if (!VerifyMove(tree0, 0, wtm, m)) std::abort();
    output_format = static_cast<int>(i & 1);
    std::string written = OutputMove(tree0, m, 0, wtm);
    if (InputMove(tree0, written.data(), 0, wtm, 1, 0) != m) std::abort();
    MakeMoveRoot(tree0, m, wtm);
    wtm = 1 - wtm;
    ValidatePosition(tree0, 0, m, "fuzz move");
  }
  output_format = 0;
  return 0;
}

/*
 * Checks the table that exposes the evaluation's parameters by slot number: which slots are in
 * use, how their labels are laid out, which storage they point to and which defaults that storage
 * holds. Two tests also write new values through evaluation_terms and call InitializeEvaluation,
 * which must carry White's values into Black's mirrored halves and rebuild king_safety_table from
 * its two vectors. These tables are globals, so the ParameterTable fixture copies the values
 * before a test and puts them back afterwards. Derived tables follow an edit once
 * InitializeEvaluation has run, so a test calls it between the edit and the checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "search/evaluation/parameters.h"

namespace {

// Restores every term to what it held before the test, then the derived
// tables, so later tests see the defaults.
class ParameterTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // One vector is pushed per term in table order, unused slots and headings included, so that an
    // index into saved_ is also a slot number.
    for (const EvaluationTerm& term : evaluation_terms)
      saved_.emplace_back(term.value, term.value + TermValueCount(term));
  }
  void TearDown() override {
    for (int slot = 0; slot < EVALUATION_TERMS; slot++)
      if (!saved_[slot].empty())
        std::copy(saved_[slot].begin(), saved_[slot].end(), evaluation_terms[slot].value);
    // Must come after the copy back, because it derives Black's halves and king_safety_table from
    // the values just restored.
    InitializeEvaluation();
  }
  std::vector<std::vector<int32_t>> saved_;
};

// Maps a square name to its table index, with a1 = 0 and h8 = 63. For "d2" this is (2 - 1) * 8 + 3
// = 11.
int SquareOf(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// Drops trailing blanks only, so a heading keeps its dashes. For a label of nothing but blanks,
// find_last_not_of gives npos, adding 1 wraps to 0, and the result is empty.
std::string Trimmed(const char* label) {
  std::string text(label);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(ParameterTable, OnlyTheListedSlotsAreUsed) {
  std::set<int> listed;
  // Section headings sit on multiples of ten, except 20, which is an ordinary term inside the pawn
  // section that runs from 11 to 25.
  for (int first : {0, 10, 30, 40, 50, 60, 70, 80}) listed.insert(first);
  for (int s = 1; s <= 7; s++) listed.insert(s);
  for (int s = 11; s <= 25; s++) listed.insert(s);
  for (int s = 31; s <= 33; s++) listed.insert(s);
  for (int s = 41; s <= 44; s++) listed.insert(s);
  for (int s = 51; s <= 59; s++) listed.insert(s);
  for (int s = 61; s <= 64; s++) listed.insert(s);
  for (int s = 71; s <= 79; s++) listed.insert(s);
  for (int s = 81; s <= 84; s++) listed.insert(s);
  for (int slot = 0; slot < EVALUATION_TERMS; slot++) {
    const EvaluationTerm& term = evaluation_terms[slot];
    SCOPED_TRACE(slot);
    if (listed.count(slot)) {
      EXPECT_NE(term.name, nullptr);
    } else {
      // An unused slot must be empty in all three fields, since other code tells it from a heading
      // or a term by them.
      EXPECT_EQ(term.name, nullptr);
      EXPECT_EQ(term.size, 0);
      EXPECT_EQ(term.value, nullptr);
    }
  }
}

TEST_F(ParameterTable, LabelsAreThirtyTwoCharactersPaddedByKind) {
  const std::set<int> headings = {0, 10, 30, 40, 50, 60, 70, 80};
  for (int slot = 0; slot < EVALUATION_TERMS; slot++) {
    const EvaluationTerm& term = evaluation_terms[slot];
    if (term.name == nullptr) continue;
    SCOPED_TRACE(slot);
    // Fatal on purpose: with a longer label, 32 - text.size() further down could wrap around to a
    // huge unsigned count.
    ASSERT_EQ(std::strlen(term.name), 32u);
    std::string label(term.name);
    if (headings.count(slot)) {
      EXPECT_EQ(term.value, nullptr);
      EXPECT_EQ(term.size, 0);
      EXPECT_EQ(label.back(), '-');
      // The search starts at the last character that is not a dash, so blanks between words are
      // ignored but one right before the dashes is caught. In "raw piece values----------------"
      // it starts at the final "s", index 15, and finds none.
      EXPECT_EQ(label.find(' ', label.find_last_not_of('-')), std::string::npos);
    } else {
      EXPECT_NE(term.value, nullptr);
      std::string text = Trimmed(term.name);
      EXPECT_EQ(label, text + std::string(32 - text.size(), ' '));
      // A term's text may not end in a dash, or it would read like a heading.
      EXPECT_NE(text.back(), '-');
    }
  }
}

struct SampleSlot {
  int slot;
  const char* label;  // without its padding
  // 0 stands for a single value, or for a heading when storage is null; a positive number is the
  // element count, such as 72 for nine rows of eight; -64 marks a board table.
  int32_t size;
  const int32_t* storage;
  // Left empty for headings, which have no values, and for the board tables and the rook open file
  // table, whose values are spot-checked in the next test.
  std::vector<int32_t> defaults;  // every value in storage order; empty: see below
};

TEST_F(ParameterTable, SampleSlotsHaveTheirLabelSizeStorageAndDefaults) {
  const SampleSlot samples[] = {
      {0, "raw piece values----------------", 0, nullptr, {}},
      {1, "pawn value", 0, &pawn_value, {100}},
      {2, "knight value", 0, &knight_value, {325}},
      {5, "queen value", 0, &queen_value, {970}},
      {7, "wtm bonus", 0, &wtm_bonus, {5}},
      {10, "pawn evaluation-----------------", 0, nullptr, {}},
      {11, "center pawn blocked", 0, &center_pawn_blocked, {2}},
      {13, "pawn weak [n]", 9, pawn_weak.data(), {0, 10, 20, 30, 40, 50, 60, 70, 80}},
      {14, "pawn islands [0-4]", 5, pawn_islands.data(), {0, 0, 0, 15, 30}},
      {16, "won kp ending", 8, won_kp_ending.data(), {100, 100, 80, 60, 40, 20, 10, 0}},
      {19, "pawn piece/square table", -64, pawn_pst[WHITE].data(), {}},
      {20, "connected passed pawn [rank]", 8, connected_passed_pawn[WHITE].data(),
       {0, 0, 20, 40, 80, 140, 200, 0}},
      {21, "hidden passed pawn [rank]", 0, &hidden_passed_pawn, {40}},
      {22, "passed pawn [rank]", 8, passed_pawn_value[WHITE].data(),
       {0, 12, 20, 48, 72, 120, 150, 0}},
      {23, "blockading a passed pawn [rank]", 8, blockading_passed_pawn[WHITE].data(),
       {0, 6, 10, 24, 36, 60, 75, 0}},
      {24, "doubled pawn [n]", 9, doubled_pawn.data(), {0, 0, 5, 8, 11, 11, 11, 11, 11}},
      {25, "supported passed pawn [rank]", 8, supported_passed_pawn[WHITE].data(),
       {0, 0, 0, 20, 40, 60, 100, 0}},
      {31, "king tropism [distance]", 8, knight_king_tropism.data(), {0, 3, 3, 2, 1, 0, 0, 0}},
      {32, "knight piece/square table", -64, knight_pst.data(), {}},
      {33, "outpost [square]", -64, knight_outpost[WHITE].data(), {}},
      {42, "bishop trapped", 0, &bishop_trapped, {174}},
      {43, "king tropism [distance]", 8, bishop_king_tropism.data(), {0, 2, 2, 1, 0, 0, 0, 0}},
      {44, "bishop mobility/square table", 4, bishop_mobility_weight.data(), {1, 2, 3, 5}},
      {50, "rook scoring--------------------", 0, nullptr, {}},
      {56, "rook open file [9][8]", 72, rook_open_file[0].data(), {}},
      {58, "king tropism [distance]", 8, rook_king_tropism.data(), {0, 4, 3, 2, 1, 1, 1, 1}},
      {59, "rook mobility/square table", 4, rook_mobility_weight.data(), {1, 2, 3, 4}},
      {63, "king tropism [distance]", 8, queen_king_tropism.data(), {0, 6, 5, 4, 3, 2, 2, 2}},
      {64, "queen piece/square table", -64, queen_pst.data(), {}},
      {72, "king safety trojan horse threat", 0, &trojan_threat, {600}},
      {73, "king piece/square normal", -64, king_pst_normal[WHITE].data(), {}},
      {74, "king piece/square kside pawns", -64, king_pst_kside[WHITE].data(), {}},
      {75, "king piece/square qside pawns", -64, king_pst_qside[WHITE].data(), {}},
      {76, "king safe open file [file]", 8, king_safe_open_file.data(), {6, 5, 4, 4, 4, 4, 5, 6}},
      {77, "king safe half-open file [file]", 8, king_safe_half_open_file.data(),
       {4, 4, 3, 3, 3, 3, 4, 4}},
      {78, "king safety pawn-shield vector", 16, king_safety_pawn_shield.data(),
       {0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 105}},
      {79, "king safety tropism vector", 16, king_safety_tropism.data(),
       {0, 1, 2, 3, 4, 5, 11, 20, 32, 47, 65, 86, 110, 137, 167, 200}},
      {80, "development scoring-------------", 0, nullptr, {}},
      {83, "development losing castle rights", 0, &development_losing_castle, {20}},
      {84, "development not castled", 0, &development_not_castled, {20}},
  };
  for (const SampleSlot& sample : samples) {
    const EvaluationTerm& term = evaluation_terms[sample.slot];
    SCOPED_TRACE(sample.slot);
    // Fatal because Trimmed builds a std::string from the name, which must not be null.
    ASSERT_NE(term.name, nullptr);
    EXPECT_EQ(Trimmed(term.name), sample.label);
    EXPECT_EQ(term.size, sample.size);
    // Compares addresses, not contents: a write through the slot has to land in the very variable
    // named here. For tables kept per side that is White's half.
    EXPECT_EQ(term.value, sample.storage);
    if (!sample.defaults.empty()) {
      // For a size of 0 the expected list has one element, so TermValueCount has to give 1 there
      // rather than 0.
      EXPECT_EQ(std::vector<int32_t>(term.value, term.value + TermValueCount(term)),
                sample.defaults);
    }
  }
}

// Board tables are stored by square although they are written rank 8 first.
TEST_F(ParameterTable, SquareTablesHoldTheirDefaultsBySquare) {
  struct Entry {
    int slot;
    const char* square;
    int32_t value;
  } entries[] = {
      {19, "d2", -12}, {19, "e3", 10},  {19, "a7", 70},  {19, "d6", 30},  {19, "h8", 0},
      {32, "a8", -60}, {32, "b7", -24}, {32, "c4", -2},  {32, "d5", 0},   {32, "b2", -24},
      {33, "d6", 24},  {33, "d4", 20},  {33, "b5", 5},   {33, "b4", 5},   {33, "c3", 0},
      {64, "a1", -20}, {64, "c1", 0},   {64, "d4", 16},  {64, "b7", 0},   {64, "c6", 8},
      {73, "c6", 60},  {73, "c3", 20},  {73, "b2", -10}, {73, "a1", -40},
      {74, "g6", 60},  {74, "h6", 40},  {74, "d2", 0},   {74, "a1", -60}, {74, "h3", 20},
      {75, "b6", 60},  {75, "a6", 40},  {75, "h1", -60}, {75, "e7", 20}, {75, "a2", 0},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(std::to_string(entry.slot) + " " + entry.square);
    // Reading "d2" at index 11 and "a7" at index 48 would fail if a table were kept in the rank 8
    // first order of its source text.
    EXPECT_EQ(evaluation_terms[entry.slot].value[SquareOf(entry.square)], entry.value);
  }
  // [open files][file], row after row.
  const int32_t* rook = evaluation_terms[56].value;
  EXPECT_EQ(rook[0 * 8 + 3], 0);
  EXPECT_EQ(rook[1 * 8 + 3], 40);
  EXPECT_EQ(rook[2 * 8 + 0], 13);
  // Index 71, the last of the 72 values, so both ends of the table's row range are covered.
  EXPECT_EQ(rook[8 * 8 + 7], 10);
  // The same storage read through its two-dimensional form; [3][2] is flat index 3 * 8 + 2 = 26.
  EXPECT_EQ(rook_open_file[3][2], 17);
}

// Pairs a slot, through which White's half is reached, with Black's half, which the slot does not
// point to.
struct PerSideTable {
  int slot;
  const int32_t* black;
  bool board;  // 64 squares, else 8 ranks
};

const PerSideTable per_side_tables[] = {
    {19, pawn_pst[BLACK].data(), true},
    {33, knight_outpost[BLACK].data(), true},
    {73, king_pst_normal[BLACK].data(), true},
    {74, king_pst_kside[BLACK].data(), true},
    {75, king_pst_qside[BLACK].data(), true},
    {20, connected_passed_pawn[BLACK].data(), false},
    {22, passed_pawn_value[BLACK].data(), false},
    {23, blockading_passed_pawn[BLACK].data(), false},
    {25, supported_passed_pawn[BLACK].data(), false},
};

// Reads White's half through evaluation_terms, so it compares against whatever values are current,
// defaults or edited ones.
void ExpectBlackMirrorsWhite(const PerSideTable& table) {
  const int32_t* white = evaluation_terms[table.slot].value;
  SCOPED_TRACE(table.slot);
  if (table.board) {
    // XOR with 56 flips the rank and keeps the file: d7 is 51, and 51 ^ 56 = 11, which is d2.
    for (int square = 0; square < 64; square++)
      EXPECT_EQ(table.black[square], white[square ^ 56]) << square;
  } else {
    for (int rank = 0; rank < 8; rank++) EXPECT_EQ(table.black[rank], white[7 - rank]) << rank;
  }
}

TEST_F(ParameterTable, BlackHalvesMirrorTheDefaultsBeforeAndAfterInitialization) {
  for (const PerSideTable& table : per_side_tables) ExpectBlackMirrorsWhite(table);
  EXPECT_EQ(pawn_pst[BLACK][SquareOf("d7")], -12);
  EXPECT_EQ(passed_pawn_value[BLACK][1], 150);  // a Black pawn on rank 2 is about to queen
  // Running it again on unchanged values must leave the halves mirrored, not flip them back.
  InitializeEvaluation();
  for (const PerSideTable& table : per_side_tables) ExpectBlackMirrorsWhite(table);
}

TEST_F(ParameterTable, EditedWhiteValuesReachBlacksHalf) {
  // Distinct values everywhere, so a wrong square or rank cannot pass.
  for (const PerSideTable& table : per_side_tables) {
    const EvaluationTerm& term = evaluation_terms[table.slot];
    // Slot 22 gets 2200 to 2207 and slot 73 gets 7300 to 7363, so the ranges of two slots never
    // overlap.
    for (int i = 0; i < TermValueCount(term); i++) term.value[i] = table.slot * 100 + i;
  }
  // The shared tables have no Black half and must come through untouched.
  for (int square = 0; square < 64; square++) {
    // Opposite signs and a different value per square would expose a flipped table as well as a
    // mix-up of the two.
    knight_pst[square] = square;
    queen_pst[square] = -square;
  }
  InitializeEvaluation();
  for (const PerSideTable& table : per_side_tables) ExpectBlackMirrorsWhite(table);
  // Black's rank index 0 takes White's index 7, which was set to 22 * 100 + 7.
  EXPECT_EQ(passed_pawn_value[BLACK][0], 2207);
  for (int square = 0; square < 64; square++) {
    EXPECT_EQ(knight_pst[square], square);
    EXPECT_EQ(queen_pst[square], -square);
  }
}

// The first index selects from the pawn-shield vector and the second from the tropism vector. An
// entry is (100 + shield) * (100 + tropism) / 100 - 100 in integer arithmetic.
TEST_F(ParameterTable, KingSafetyTableFollowsItsVectors) {
  auto expect_defaults = [] {
    for (int i = 0; i < 16; i++) {
      // With a shield value of 0 the product is 100 * (100 + tropism), so the formula gives back
      // the tropism value itself; column 0 does the same for the shield.
      EXPECT_EQ(king_safety_table[0][i], king_safety_tropism[i]) << i;
      EXPECT_EQ(king_safety_table[i][0], king_safety_pawn_shield[i]) << i;
    }
    // From shield 105 and tropism 200: 205 * 300 / 100 - 100 = 515.
    EXPECT_EQ(king_safety_table[15][15], 515);
    EXPECT_EQ(king_safety_table[7][9], (149 * 147) / 100 - 100);
  };
  expect_defaults();
  InitializeEvaluation();
  expect_defaults();

  // Negative products truncate toward zero: (-50 * 1) / 100 is 0, not -1.
  evaluation_terms[78].value[3] = -150;
  // Makes the tropism factor 100 - 99 = 1, small enough for the division to show how it rounds.
  evaluation_terms[79].value[5] = -99;
  evaluation_terms[79].value[6] = 50;
  InitializeEvaluation();
  EXPECT_EQ(king_safety_table[3][5], -100);
  EXPECT_EQ(king_safety_table[3][0], -150);
  // The factors are -50 and 150: -7500 / 100 - 100 = -175.
  EXPECT_EQ(king_safety_table[3][6], -175);
  EXPECT_EQ(king_safety_table[2][6], (114 * 150) / 100 - 100);
  // Row 0 still has shield 0, so the edited tropism value comes through unchanged.
  EXPECT_EQ(king_safety_table[0][5], -99);
}

}  // namespace

// The evaluation's editable weights with their defaults, the slot table that
// names them, and the tables derived from them.
#include "search/evaluation/parameters.h"

#include <atomic>
#include <initializer_list>

// Also declares the piece values; the two declarations must agree.
#include "position/position.h"

namespace {

// Tables are written below as they are listed and saved: rank 8 first, files
// a to h. Storage is by square (a1 = 0), which is the same flip of ranks.
constexpr SquareTable MirrorRanks(const SquareTable& table) {
  // XOR with 56 flips the three rank bits and keeps the file, so a1 (0) takes the entry at index
  // 56. Applying it twice restores the table, which is why the same function can turn written
  // order into storage order and also make Black's half from White's.
  SquareTable mirrored{};
  for (int square = 0; square < 64; square++) mirrored[square] = table[square ^ 56];
  return mirrored;
}
// Index 0 of a written table is a8. In pawn_pst, for example, the second written row (indexes 8 to
// 15) lands on squares 48 to 55, the 7th rank.
constexpr SquareTable TextOrder(const SquareTable& rank8_first) {
  return MirrorRanks(rank8_first);
}
constexpr RankTable ReverseRanks(const RankTable& table) {
  RankTable reversed{};
  for (int rank = 0; rank < 8; rank++) reversed[rank] = table[7 - rank];
  return reversed;
}

// Both halves of a per-side term from White's, so that Black's half is right
// even before InitializeEvaluation first runs.
constexpr SideSquareTable BothSides(const SquareTable& white) {
  // The order in the braces is the side index: BLACK first, then WHITE. Swapping the two would
  // hand each side the other's view of the board.
  return {MirrorRanks(white), white};
}
constexpr SideRankTable BothSides(const RankTable& white) {
  // A white value at rank index 6 appears for Black at index 1, so both halves are read with the
  // pawn's absolute rank.
  return {ReverseRanks(white), white};
}

// Treats both inputs as percentages on top of 100 and multiplies them, so the two dangers
// reinforce each other: 35 and 20 give 135 * 120 / 100 - 100 = 62, not 55. Two zeros give 0. The
// division truncates, and with both inputs at TERM_VALUE_LIMIT the product is about 1.03 billion,
// which still fits in 32 bits.
constexpr int32_t KingSafetyEntry(int32_t shield, int32_t tropism) {
  return (shield + 100) * (tropism + 100) / 100 - 100;
}

}  // namespace

// ---- Values and defaults ---------------------------------------------------

int32_t pawn_value = 100;
int32_t knight_value = 325;
int32_t bishop_value = 325;
int32_t rook_value = 500;
int32_t queen_value = 970;
int32_t bad_trade = 90;
int32_t wtm_bonus = 5;

int32_t center_pawn_blocked = 2;
int32_t pawn_duo = 2;
std::array<int32_t, 9> pawn_weak = {0, 10, 20, 30, 40, 50, 60, 70, 80};
// Eight files can hold at most four separate islands, so indexes 0 to 4 cover every count. One or
// two islands cost nothing by default.
std::array<int32_t, 5> pawn_islands = {0, 0, 0, 15, 30};
int32_t pawn_can_promote = 525;
// EvaluateKings indexes this by the king's distance to the nearest unguarded enemy pawn. Its
// distance starts at 7 and stays there when there is no such pawn, so the last entry must stay 0
// if that case is to score nothing.
std::array<int32_t, 8> won_kp_ending = {100, 100, 80, 60, 40, 20, 10, 0};
int32_t split_passed_pawn = 50;
int32_t outside_passed_pawn = 100;
// The last written row but one is White's 2nd rank: a pawn still on d2 or e2 loses 12, while on d4
// or e4 it gains 13. The first and last rows are never reached by a pawn.
SideSquareTable pawn_pst = BothSides(TextOrder({
     0,   0,   0,   0,   0,   0,   0,   0,
    70,  70,  70,  70,  70,  70,  70,  70,
    10,  10,  10,  30,  30,  10,  10,  10,
     6,   6,   6,  16,  16,   6,   6,   6,
     3,   3,   3,  13,  13,   3,   3,   3,
     1,   1,   1,  10,  10,   1,   1,   1,
     0,   0,   0, -12, -12,   0,   0,   0,
     0,   0,   0,   0,   0,   0,   0,   0,
}));
// Listed from White's 1st rank to the 8th, unlike the square tables, so it needs no TextOrder. The
// 200 at index 6 is for a White pawn on the 7th; Black's copy has it at index 1.
SideRankTable connected_passed_pawn = BothSides(RankTable{0, 0, 20, 40, 80, 140, 200, 0});
int32_t hidden_passed_pawn = 40;
SideRankTable passed_pawn_value = BothSides(RankTable{0, 12, 20, 48, 72, 120, 150, 0});
// The defaults are half of passed_pawn_value rank by rank, but nothing ties the two together:
// editing one leaves the other as it was.
SideRankTable blockading_passed_pawn = BothSides(RankTable{0, 6, 10, 24, 36, 60, 75, 0});
std::array<int32_t, 9> doubled_pawn = {0, 0, 5, 8, 11, 11, 11, 11, 11};
SideRankTable supported_passed_pawn = BothSides(RankTable{0, 0, 0, 20, 40, 60, 100, 0});

std::array<int32_t, 8> knight_king_tropism = {0, 3, 3, 2, 1, 0, 0, 0};
// Both sides read this one table by the same square number, so it has to look the same from either
// end of the board. The defaults do: each row equals its mirror row. An edit that breaks the
// symmetry favours one side.
SquareTable knight_pst = TextOrder({
   -60, -29, -29, -29, -29, -29, -29, -60,
   -30, -24, -10, -10, -10, -10, -24, -30,
   -30,  -6,  -6,  -6,  -6,  -6,  -6, -30,
   -30,  -6,  -2,   0,   0,  -2,  -6, -30,
   -30,  -6,  -2,   0,   0,  -2,  -6, -30,
   -30,  -6,  -6,  -6,  -6,  -6,  -6, -30,
   -30, -24, -10, -10, -10, -10, -24, -30,
   -60, -29, -29, -29, -29, -29, -29, -60,
});
SideSquareTable knight_outpost = BothSides(TextOrder({
     0,   0,   0,   0,   0,   0,   0,   0,
     0,   0,   0,   0,   0,   0,   0,   0,
     0,   0,  10,  24,  24,  10,   0,   0,
     0,   5,  10,  24,  24,  10,   5,   0,
     0,   5,  10,  20,  20,  10,   5,   0,
     0,   0,   0,   0,   0,   0,   0,   0,
     0,   0,   0,   0,   0,   0,   0,   0,
     0,   0,   0,   0,   0,   0,   0,   0,
}));

int32_t bishop_over_knight_endgame = 36;
int32_t bishop_trapped = 174;
std::array<int32_t, 8> bishop_king_tropism = {0, 2, 2, 1, 0, 0, 0, 0};
std::array<int32_t, 4> bishop_mobility_weight = {1, 2, 3, 5};

int32_t rook_on_7th = 24;
int32_t rook_connected_7th = 10;
// EvaluateKings assigns the negative of this rather than adding it, so it counts once at most, and
// only for a king on its own back rank outside the d and e files.
int32_t rook_trapped = 40;
int32_t rook_behind_passed_pawn = 24;
int32_t rook_half_open_file = 10;
// The row is the number of open files and the column the rook's file. The bonus shrinks as open
// files become common: a rook on the d-file gets 40 with one open file, 26 with two and 20 from
// three on. In the flat run used by the slot, row 2 and file d is value 2 * 8 + 3 = 19.
std::array<std::array<int32_t, 8>, 9> rook_open_file = {{
    {0, 0, 0, 0, 0, 0, 0, 0},
    {20, 27, 35, 40, 40, 35, 27, 20},
    {13, 18, 23, 26, 26, 23, 18, 13},
    {10, 13, 17, 20, 20, 17, 13, 10},
    {10, 13, 17, 20, 20, 17, 13, 10},
    {10, 13, 17, 20, 20, 17, 13, 10},
    {10, 13, 17, 20, 20, 17, 13, 10},
    {10, 13, 17, 20, 20, 17, 13, 10},
    {10, 13, 17, 20, 20, 17, 13, 10},
}};
// The slot hands out the 72 values as one run.
static_assert(sizeof(rook_open_file) == 72 * sizeof(int32_t));
int32_t rook_reaches_open_file = 16;
std::array<int32_t, 8> rook_king_tropism = {0, 4, 3, 2, 1, 1, 1, 1};
std::array<int32_t, 4> rook_mobility_weight = {1, 2, 3, 4};

int32_t queen_rook_on_7th = 50;
int32_t queen_offside = 30;
std::array<int32_t, 8> queen_king_tropism = {0, 6, 5, 4, 3, 2, 2, 2};
SquareTable queen_pst = TextOrder({
   -20, -20,   0,   0,   0,   0, -20, -20,
   -20,   0,   8,   8,   8,   8,   0, -20,
     0,   8,   8,  12,  12,   8,   8,   0,
     0,   8,  12,  16,  16,  12,   8,   0,
     0,   8,  12,  16,  16,  12,   8,   0,
     0,   8,   8,  12,  12,   8,   8,   0,
   -20,   0,   8,   8,   8,   8,   0, -20,
   -20, -20,   0,   0,   0,   0, -20, -20,
});

int32_t king_king_tropism = 10;
// Subtracted in EvaluateKings only when the root side's king stands on files e to h, the h-file
// has no pawns at all, and the enemy is marked dangerous and still has a rook and a queen.
int32_t trojan_threat = 600;
// Used in the endgame when pawns remain on both wings; it draws the king to the centre files and
// forward, from 20 on the 3rd rank to 60 on the 5th and 6th.
SideSquareTable king_pst_normal = BothSides(TextOrder({
   -40, -40, -40, -40, -40, -40, -40, -40,
   -40, -10, -10, -10, -10, -10, -10, -40,
   -40, -10,  60,  60,  60,  60, -10, -40,
   -40, -10,  60,  60,  60,  60, -10, -40,
   -40, -10,  40,  40,  40,  40, -10, -40,
   -40, -10,  20,  20,  20,  20, -10, -40,
   -40, -10, -10, -10, -10, -10, -10, -40,
   -40, -40, -40, -40, -40, -40, -40, -40,
}));
// Used in the endgame when no pawn is left on the queenside files, so the king is drawn toward
// files e to h.
SideSquareTable king_pst_kside = BothSides(TextOrder({
   -60, -40, -20, -20, -20, -20, -20, -20,
   -60, -40, -20,  20,  40,  40,  40,  40,
   -60, -40, -20,  20,  60,  60,  60,  40,
   -60, -40, -20,  20,  60,  60,  60,  40,
   -60, -40, -20,  20,  40,  40,  40,  40,
   -60, -40, -20,  20,  20,  20,  20,  20,
   -60, -40, -20,   0,   0,   0,   0,   0,
   -60, -40, -20, -20, -20, -20, -20, -20,
}));
// The file-by-file mirror image of king_pst_kside, used when no pawn is left on the kingside
// files. Nothing enforces the mirroring, so a change to one usually needs the matching change in
// the other.
SideSquareTable king_pst_qside = BothSides(TextOrder({
   -20, -20, -20, -20, -20, -20, -40, -60,
    40,  40,  40,  40,  20, -20, -40, -60,
    40,  60,  60,  60,  20, -20, -40, -60,
    40,  60,  60,  60,  20, -20, -40, -60,
    40,  40,  40,  40,  20, -20, -40, -60,
    20,  20,  20,  20,  20, -20, -40, -60,
     0,   0,   0,   0,   0, -20, -40, -60,
   -20, -20, -20, -20, -20, -20, -40, -60,
}));
// EvaluateKingsFile adds this for each file without pawns of either colour among the king's file
// and its neighbours. With f, g and h all open it gives 4 + 5 + 6 = 15, already the highest shield
// index.
std::array<int32_t, 8> king_safe_open_file = {6, 5, 4, 4, 4, 4, 5, 6};
// Counts in full for a file without an own pawn, and at half, rounded down, for a file without an
// enemy pawn: 4 becomes 2 and 3 becomes 1. Very small edits can therefore vanish in the halving.
std::array<int32_t, 8> king_safe_half_open_file = {4, 4, 3, 3, 3, 3, 4, 4};
namespace {
// Percentages for KingSafetyEntry, 7 for each point of shield danger. The defaults are separate
// constants so that king_safety_table can be computed from them at compile time, which the
// editable vectors below would not allow.
constexpr std::array<int32_t, 16> default_pawn_shield = {0,  7,  14, 21, 28, 35, 42, 49,
                                                         56, 63, 70, 77, 84, 91, 98, 105};
// Rises by 1 up to index 5, then by steps growing from 6 to 33. The same three extra points for
// enemy pawns at the king move the value from 4 to 20 at index 4, but from 110 to 200 at index 12.
constexpr std::array<int32_t, 16> default_tropism = {0,  1,  2,  3,  4,   5,   11,  20,
                                                     32, 47, 65, 86, 110, 137, 167, 200};
}  // namespace
// EvaluateKings reads only king_safety_table, so a change to this vector or the next has no effect
// on its score until InitializeKingSafety runs.
std::array<int32_t, 16> king_safety_pawn_shield = default_pawn_shield;
std::array<int32_t, 16> king_safety_tropism = default_tropism;

int32_t development_thematic = 12;
int32_t development_blocked_center_pawn = 12;
int32_t development_losing_castle = 20;
int32_t development_not_castled = 20;

// ---- Derived tables --------------------------------------------------------

namespace {
// The row is shield danger and the column tropism. Both have 16 entries, so callers must keep each
// index within 0 to 15, as EvaluateKings does by capping them before the lookup.
constexpr std::array<std::array<int32_t, 16>, 16> BuildKingSafety(
    const std::array<int32_t, 16>& shield, const std::array<int32_t, 16>& tropism) {
  std::array<std::array<int32_t, 16>, 16> table{};
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++) table[i][j] = KingSafetyEntry(shield[i], tropism[j]);
  return table;
}
}  // namespace

std::array<std::array<int32_t, 16>, 16> king_safety_table =
    BuildKingSafety(default_pawn_shield, default_tropism);

namespace {
// Searches may read a table while it is rebuilt; each entry goes in whole.
void Publish(int32_t& entry, int32_t value) {
  // Relaxed order keeps a single value from being torn but says nothing about the order between
  // entries, so a search running during a rebuild can see old and new entries side by side.
  std::atomic_ref<int32_t>(entry).store(value, std::memory_order_relaxed);
}
}  // namespace

// Enough on its own after a change to the shield or tropism vector; the per-side tables do not
// feed into it.
void InitializeKingSafety() {
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++)
      Publish(king_safety_table[i][j],
              KingSafetyEntry(king_safety_pawn_shield[i], king_safety_tropism[j]));
}

void InitializeEvaluation() {
  // Every table kept per side that can be edited must be in one of these two lists, or an edit
  // would change White's half alone. White's e4 (28), for instance, is copied to Black's e5 (28 ^
  // 56 = 36). knight_pst and queen_pst are absent because both sides share them.
  for (SideSquareTable* table :
       {&pawn_pst, &knight_outpost, &king_pst_normal, &king_pst_kside, &king_pst_qside})
    for (int square = 0; square < 64; square++)
      Publish((*table)[BLACK][square], (*table)[WHITE][square ^ 56]);
  for (SideRankTable* table : {&connected_passed_pawn, &passed_pawn_value,
                               &blockading_passed_pawn, &supported_passed_pawn})
    for (int rank = 0; rank < 8; rank++)
      Publish((*table)[BLACK][rank], (*table)[WHITE][7 - rank]);
  InitializeKingSafety();
}

// ---- The slot table --------------------------------------------------------

namespace {
// Pairs a term with its slot number, so that the list can leave gaps between groups without
// spelling out the empty slots.
struct Slot {
  int number;
  EvaluationTerm term;
};

// Listed slots; every other slot stays empty.
constexpr Slot listed_slots[] = {
    {0, {"raw piece values----------------", 0, nullptr}},
    {1, {"pawn value                      ", 0, &pawn_value}},
    {2, {"knight value                    ", 0, &knight_value}},
    {3, {"bishop value                    ", 0, &bishop_value}},
    {4, {"rook value                      ", 0, &rook_value}},
    {5, {"queen value                     ", 0, &queen_value}},
    {6, {"bad trade bonus/penalty         ", 0, &bad_trade}},
    {7, {"wtm bonus                       ", 0, &wtm_bonus}},
    {10, {"pawn evaluation-----------------", 0, nullptr}},
    {11, {"center pawn blocked             ", 0, &center_pawn_blocked}},
    {12, {"pawn duo                        ", 0, &pawn_duo}},
    {13, {"pawn weak [n]                   ", 9, pawn_weak.data()}},
    {14, {"pawn islands [0-4]              ", 5, pawn_islands.data()}},
    {15, {"pawn can promote                ", 0, &pawn_can_promote}},
    {16, {"won kp ending                   ", 8, won_kp_ending.data()}},
    {17, {"split passed pawn bonus         ", 0, &split_passed_pawn}},
    {18, {"outside passed pawn             ", 0, &outside_passed_pawn}},
    {19, {"pawn piece/square table         ", TERM_SQUARE_TABLE, pawn_pst[WHITE].data()}},
    {20, {"connected passed pawn [rank]    ", 8, connected_passed_pawn[WHITE].data()}},
    {21, {"hidden passed pawn [rank]       ", 0, &hidden_passed_pawn}},
    {22, {"passed pawn [rank]              ", 8, passed_pawn_value[WHITE].data()}},
    {23, {"blockading a passed pawn [rank] ", 8, blockading_passed_pawn[WHITE].data()}},
    {24, {"doubled pawn [n]                ", 9, doubled_pawn.data()}},
    {25, {"supported passed pawn [rank]    ", 8, supported_passed_pawn[WHITE].data()}},
    {30, {"knight scoring------------------", 0, nullptr}},
    {31, {"king tropism [distance]         ", 8, knight_king_tropism.data()}},
    {32, {"knight piece/square table       ", TERM_SQUARE_TABLE, knight_pst.data()}},
    {33, {"outpost [square]                ", TERM_SQUARE_TABLE, knight_outpost[WHITE].data()}},
    {40, {"bishop scoring------------------", 0, nullptr}},
    {41, {"bishop over knight endgame      ", 0, &bishop_over_knight_endgame}},
    {42, {"bishop trapped                  ", 0, &bishop_trapped}},
    {43, {"king tropism [distance]         ", 8, bishop_king_tropism.data()}},
    {44, {"bishop mobility/square table    ", 4, bishop_mobility_weight.data()}},
    {50, {"rook scoring--------------------", 0, nullptr}},
    {51, {"rook on 7th                     ", 0, &rook_on_7th}},
    {52, {"rook connected 7th rank         ", 0, &rook_connected_7th}},
    {53, {"rook trapped                    ", 0, &rook_trapped}},
    {54, {"rook behind passed pawn         ", 0, &rook_behind_passed_pawn}},
    {55, {"rook half open file             ", 0, &rook_half_open_file}},
    {56, {"rook open file [9][8]           ", 72, rook_open_file[0].data()}},
    {57, {"rook reaches open file          ", 0, &rook_reaches_open_file}},
    {58, {"king tropism [distance]         ", 8, rook_king_tropism.data()}},
    {59, {"rook mobility/square table      ", 4, rook_mobility_weight.data()}},
    {60, {"queen scoring-------------------", 0, nullptr}},
    {61, {"queen rook on 7th rank          ", 0, &queen_rook_on_7th}},
    {62, {"queen offside                   ", 0, &queen_offside}},
    {63, {"king tropism [distance]         ", 8, queen_king_tropism.data()}},
    {64, {"queen piece/square table        ", TERM_SQUARE_TABLE, queen_pst.data()}},
    {70, {"king scoring--------------------", 0, nullptr}},
    {71, {"king king tropism (endgame)     ", 0, &king_king_tropism}},
    {72, {"king safety trojan horse threat ", 0, &trojan_threat}},
    {73, {"king piece/square normal        ", TERM_SQUARE_TABLE, king_pst_normal[WHITE].data()}},
    {74, {"king piece/square kside pawns   ", TERM_SQUARE_TABLE, king_pst_kside[WHITE].data()}},
    {75, {"king piece/square qside pawns   ", TERM_SQUARE_TABLE, king_pst_qside[WHITE].data()}},
    {76, {"king safe open file [file]      ", 8, king_safe_open_file.data()}},
    {77, {"king safe half-open file [file] ", 8, king_safe_half_open_file.data()}},
    {78, {"king safety pawn-shield vector  ", 16, king_safety_pawn_shield.data()}},
    {79, {"king safety tropism vector      ", 16, king_safety_tropism.data()}},
    {80, {"development scoring-------------", 0, nullptr}},
    {81, {"development thematic            ", 0, &development_thematic}},
    {82, {"development blocked center pawn ", 0, &development_blocked_center_pawn}},
    {83, {"development losing castle rights", 0, &development_losing_castle}},
    {84, {"development not castled         ", 0, &development_not_castled}},
};

constexpr std::array<EvaluationTerm, EVALUATION_TERMS> BuildTermTable() {
  std::array<EvaluationTerm, EVALUATION_TERMS> table{};
  // Places each term at its own number; the rest keep a null name and null value from the zero
  // initialization. A number must be listed once only, since a later entry would replace an
  // earlier one without notice.
  for (const Slot& slot : listed_slots) table[slot.number] = slot.term;
  return table;
}

// A plain loop because std::strlen cannot be used in a constant expression, and the check below
// has to run at compile time.
constexpr int LabelLength(const char* label) {
  int length = 0;
  while (label[length] != '\0') length++;
  return length;
}
// Evaluated by the static_assert below, so a badly formed slot stops the build instead of showing
// up when the table is listed or saved.
constexpr bool LabelsAreWellFormed() {
  for (const Slot& slot : listed_slots) {
    if (slot.number < 0 || slot.number >= EVALUATION_TERMS) return false;
    // Has to come before the heading test, which reads the character at index 31 and would run
    // past the end of a shorter label.
    if (LabelLength(slot.term.name) != TERM_LABEL_LENGTH) return false;
    // Headings, and only headings, carry no values.
    bool heading = slot.term.name[TERM_LABEL_LENGTH - 1] == '-';
    // Both directions are checked: a heading with a value and an ordinary term with a null pointer
    // are each refused. TermValueCount relies on the null pointer to report 0 values for a
    // heading.
    if (heading != (slot.term.value == nullptr)) return false;
  }
  return true;
}
static_assert(LabelsAreWellFormed(), "every label is 32 characters; headings end in '-'");
}  // namespace

// The header's extern declaration gives this constant external linkage. The table itself is fixed,
// but its pointers lead to the modifiable weights above, so values can be edited through it while
// names, sizes and targets cannot change.
constexpr std::array<EvaluationTerm, EVALUATION_TERMS> evaluation_terms = BuildTermTable();

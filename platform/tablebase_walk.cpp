// The walk of a check through the blocks of one table, in the child that
// has the table open alone.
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

#include "platform/tablebase_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#if defined(TAVLIN_HAVE_GAVIOTA)
#include <gtb-probe.h>

namespace {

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
  unsigned squares[2][kTbMostMen + 1];
  unsigned char types[2][kTbMostMen + 1];
  bool occupied[64] = {};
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

// Builds the digits of the table of `m`, with Gaviota's lists of its men:
// each side's king first, then its men strongest first, as in the names.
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

}  // namespace

bool TbWalkAnswers(TbMaterial m) {
  Walk w = PlanWalk(m);
  for (unsigned stm : {unsigned{tb_WHITE_TO_MOVE}, unsigned{tb_BLACK_TO_MOVE}}) {
    w.stm = stm;
    Visit(w, 0);
  }
  return w.answered;
}

#endif

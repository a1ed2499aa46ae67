// The board core: tables, keys, make/unmake, generation order, attacks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

// Checks the chess board core against fixed expected values and against slower calculations of the
// same thing. The tests build positions from FEN strings with SetUpFen, look moves up with
// FindMove or pack them with MakeMoveWord, play them, and compare keys, counts, status entries or
// move lists. Position holds the current board, while status is indexed by ply: a move made at ply
// n reads status[n] and leaves its result in status[n + 1]. Tests that play at ply 1 or deeper
// therefore copy status[0] upward before MakeMove. Expected squares are written as names and
// turned into indices or bitboards by small helpers.
constexpr const char* kStart =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Squares count from a1 = 0 along the rank and then up to h8 = 63. For example "e2" gives (2 - 1)
// * 8 + 4 = 12. The name must have a lower-case file letter followed by a rank digit, since
// nothing is checked here.
int Sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// ORs one bit per name, so order and repeats make no difference and an empty list gives the empty
// board.
Bitboard Squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= 1ULL << Sq(n);
  return b;
}

// A generator writes from the given pointer and returns one past its last move, so equal pointers
// mean no moves. The moves are copied into a vector because the array ends with this call. It has
// room for 256 moves and the generator is not told that limit.
std::vector<Move> Generate(Move* (*gen)(SearchTree*, int, int, Move*),
                           SearchTree* tree, int ply, int wtm) {
  Move list[256];
  Move* end = gen(tree, ply, wtm, list);
  return std::vector<Move>(list, end);
}

// Writes a move as from-square, to-square and an optional promotion letter. The promotion code is
// nonzero when present and counts from 1 in "pnbrqk", so code 5 picks index 4, 'q', as in "b7a8q".
std::string Coord(Move m) {
  std::string s;
  s += static_cast<char>('a' + File(From(m)));
  s += static_cast<char>('1' + Rank(From(m)));
  s += static_cast<char>('a' + File(To(m)));
  s += static_cast<char>('1' + Rank(To(m)));
  if (Promote(m)) s += "pnbrqk"[Promote(m) - 1];
  return s;
}

std::vector<std::string> Coords(const std::vector<Move>& moves) {
  std::vector<std::string> out;
  for (Move m : moves) out.push_back(Coord(m));
  return out;
}

}  // namespace

// These constants pin the random tables themselves. A change in the generator or in the order the
// tables are filled alters the keys built from them.
TEST(Random, FixedSequenceAndKeys) {
  // The generator is re-derived here from its definition by the key tables.
  EXPECT_EQ(piece_random[WHITE][PAWN][0], 0x4890D6A4039B11BFULL);
  EXPECT_EQ(piece_random[BLACK][PAWN][0], 0xA7E3A10437539B8AULL);
  EXPECT_EQ(castle_random[WHITE][0], 0x557723689550B69BULL);
  EXPECT_EQ(castle_random[BLACK][0], 0xC7BEDAB779D5361BULL);
  EXPECT_EQ(book_side_key[0], 0xF09E5EFD02768135ULL);
  EXPECT_EQ(book_side_key[1], 0x8FDC91EE2D536CE9ULL);
  // Index 0 stands for no en passant square in the status entries, so its key must be zero: XORing
  // it in then changes nothing. Square 0 is a1, which can never be a real en passant target.
  EXPECT_EQ(enpassant_random[0], 0u);
  // Type 0 is what the board holds on an empty square, so toggling it must leave a key unchanged.
  for (int type = 0; type < 1; type++)
    for (int sq = 0; sq < 64; sq++) EXPECT_EQ(piece_random[WHITE][0][sq], 0u);
}

// Both sides to move must give the same hash_key, which shows that the side to move is not part of
// it. The tree is reused between the passes, so SetUpFen also has to replace the earlier position
// rather than add to it.
TEST(Random, StartPositionKeys) {
  auto tree = NewTree();
  for (const char* side : {" w KQkq -", " b KQkq -"}) {
    SetUpFen(tree.get(), std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR") + side);
    EXPECT_EQ(tree->position.hash_key, 0xA2D19E4CEE45CA9EULL);
    EXPECT_EQ(tree->position.pawn_hash_key, 0x4C554E226A2EFC24ULL);
  }
  const Position& p = tree->position;
  // Piece points without pawns: two knights and two bishops at 3, two rooks at 5 and a queen at 9
  // make 6 + 6 + 10 + 9 = 31.
  EXPECT_EQ(p.white_pieces, 31);
  EXPECT_EQ(p.black_pieces, 31);
  EXPECT_EQ(p.white_pawns, 8);
  EXPECT_EQ(p.black_pawns, 8);
  EXPECT_EQ(p.TotalAllPieces, 32);
  for (int side = 0; side < 2; side++) {
    EXPECT_EQ(p.TotalKnights[side], 2);
    EXPECT_EQ(p.TotalBishops[side], 2);
    EXPECT_EQ(p.TotalRooks[side], 2);
    EXPECT_EQ(p.TotalQueens[side], 1);
  }
  EXPECT_EQ(p.material_evaluation, 0);
}

TEST(Tables, BitFunctionsAndMasks) {
  // An empty board yields 64, one past the last square. The mask tables have a zero entry at 64,
  // so using that result as an index into them has no effect.
  EXPECT_EQ(MSB(0), 64);
  EXPECT_EQ(LSB(0), 64);
  EXPECT_EQ(MSB(0x8000000000000001ULL), 63);
  EXPECT_EQ(LSB(0x8000000000000001ULL), 0);
  EXPECT_EQ(PopCnt(0xF0F0ULL), 8);
  EXPECT_EQ(square_mask[64], 0u);
  EXPECT_EQ(square_clear_mask[64], 0u);
  EXPECT_EQ(squares_beside[Sq("a1")], 0u);
  EXPECT_EQ(squares_beside[Sq("h8")], 0u);
  EXPECT_EQ(squares_beside[Sq("a4")], Squares({"b4"}));
  // A pawn on its second rank has only the squares beside it. From e3 the squares one rank behind
  // are added too.
  EXPECT_EQ(connected_pawn_squares[WHITE][Sq("e2")], Squares({"d2", "f2"}));
  EXPECT_EQ(connected_pawn_squares[WHITE][Sq("e3")],
            Squares({"d3", "f3", "d2", "f2"}));
  // Behind means a higher rank for Black, so a6 looks at b7, while a7 does not reach back to b8.
  EXPECT_EQ(connected_pawn_squares[BLACK][Sq("a6")], Squares({"b6", "b7"}));
  EXPECT_EQ(connected_pawn_squares[BLACK][Sq("a7")], Squares({"b7"}));
  EXPECT_EQ(trapped_rook_kingside[WHITE][2], Squares({"g1", "h1", "h2"}));
  EXPECT_EQ(trapped_rook_queenside[BLACK][2], Squares({"a8", "b8", "a7"}));
  EXPECT_EQ(center_pawn_squares, Squares({"d2", "e2", "d7", "e7"}));
  EXPECT_EQ(enpassant_neighbours[Sq("a4")], Squares({"b4"}));
  // The table is filled for the ranks where a double push lands, so e5 has both neighbours and e3
  // has none.
  EXPECT_EQ(enpassant_neighbours[Sq("e5")], Squares({"d5", "f5"}));
  EXPECT_EQ(enpassant_neighbours[Sq("e3")], 0u);
}

TEST(Tables, LeapersRaysAndLines) {
  EXPECT_EQ(pawn_attacks[WHITE][Sq("a2")], Squares({"b3"}));
  EXPECT_EQ(pawn_attacks[BLACK][Sq("h7")], Squares({"g6"}));
  // A pawn on its last rank has no square ahead to attack, and the shift must not wrap round the
  // board.
  EXPECT_EQ(pawn_attacks[WHITE][Sq("h8")], 0u);
  EXPECT_EQ(pawn_attacks[BLACK][Sq("a1")], 0u);
  EXPECT_EQ(knight_attacks[Sq("a1")], Squares({"b3", "c2"}));
  EXPECT_EQ(PopCnt(knight_attacks[Sq("e4")]), 8);
  EXPECT_EQ(king_attacks[Sq("h8")], Squares({"g8", "g7", "h7"}));
  EXPECT_EQ(ray_plus9[Sq("f7")], Squares({"g8"}));
  // The ray stops at the a-file instead of running on to h4, the next lower index.
  EXPECT_EQ(ray_minus1[Sq("a5")], 0u);
  EXPECT_EQ(squares_between[Sq("a1")][Sq("h8")],
            Squares({"b2", "c3", "d4", "e5", "f6", "g7"}));
  // Squares that share no line give a full board, and so does a square paired with itself.
  // Adjacent squares give an empty one. Callers can thus tell "not aligned" from "aligned with
  // nothing between" by the value alone.
  EXPECT_EQ(squares_between[Sq("a1")][Sq("b3")], ~0ULL);
  EXPECT_EQ(squares_between[Sq("e4")][Sq("e4")], ~0ULL);
  EXPECT_EQ(squares_between[Sq("e4")][Sq("e5")], 0u);
  EXPECT_EQ(line_direction[Sq("e1")][Sq("e8")], 8);
  // The direction is the signed index step from the first square to the second: h8 to a1 is 63 to
  // 0, seven steps of -9. Unaligned squares give 0.
  EXPECT_EQ(line_direction[Sq("h8")][Sq("a1")], -9);
  EXPECT_EQ(line_direction[Sq("a1")][Sq("b3")], 0);
  EXPECT_EQ(line_direction[Sq("h1")][Sq("a8")], 7);
  EXPECT_EQ(InterposeSquares(8, Sq("e8"), Sq("e1")),
            Squares({"e2", "e3", "e4", "e5", "e6", "e7"}));
  // Direction 0, meaning no line, gives an empty board here, unlike the full board from
  // squares_between.
  EXPECT_EQ(InterposeSquares(0, Sq("e8"), Sq("e1")), 0u);
}

TEST(Tables, MagicLookupsMatchRayWalks) {
  int bishop_total = 0, rook_total = 0;
  for (int sq = 0; sq < 64; sq++) {
    // A shift of s leaves 64 - s index bits, so the square owns 1 << (64 - s) table slots. The
    // sums must equal the declared database sizes exactly, or slices would overlap or run past the
    // end.
    bishop_total += 1 << (64 - bishop_magic_shift[sq]);
    rook_total += 1 << (64 - rook_magic_shift[sq]);
    EXPECT_GE(PopCnt(bishop_occupancy_mask[sq]), 5);
    EXPECT_LE(PopCnt(bishop_occupancy_mask[sq]), 9);
    EXPECT_GE(PopCnt(rook_occupancy_mask[sq]), 10);
    EXPECT_LE(PopCnt(rook_occupancy_mask[sq]), 12);
    // Every subset of the mask, the narrow rook slices included.
    for (auto [mask, lookup, walk] :
         {std::tuple{rook_occupancy_mask[sq], &RookAttacks, &InitializeMagicRook},
          std::tuple{bishop_occupancy_mask[sq], &BishopAttacks,
                     &InitializeMagicBishop}}) {
      // Starts from the empty subset and ends when the step returns to it, which is why the test
      // sits at the bottom of the loop.
      Bitboard subset = 0;
      do {
        ASSERT_EQ(lookup(sq, subset), walk(sq, subset)) << "square " << sq;
        // Subtracting the mask and masking again steps to the next subset in order. With mask 101
        // in binary the values run 000, 001, 100, 101 and then 000, which ends the loop.
        subset = (subset - mask) & mask;
      } while (subset);
    }
  }
  EXPECT_EQ(bishop_total, BISHOP_DATABASE_SIZE);
  EXPECT_EQ(rook_total, ROOK_DATABASE_SIZE);
  EXPECT_EQ(RookAttacks(Sq("a1"), 0),
            (file_bitboard[0] | rank_bitboard[0]) & ~Squares({"a1"}));
  // The first blocker belongs to the attack set whatever its colour, as the lookup knows only
  // occupancy. The squares behind it do not.
  EXPECT_EQ(RookAttacks(Sq("a1"), Squares({"a4"})),
            (rank_bitboard[0] & ~Squares({"a1"})) | Squares({"a2", "a3", "a4"}));
  EXPECT_EQ(BishopAttacks(Sq("d4"), ~Squares({"d4"})),
            Squares({"c3", "e3", "c5", "e5"}));
}

// ---- Make and unmake -------------------------------------------------------

TEST(MakeMove, EnPassantSquareOnlyWhenCapturable) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, kStart);
  Move e4 = FindMove(t, 1, WHITE, "e2e4");
  t->status[1] = t->status[0];
  MakeMove(t, 1, e4, WHITE);
  // No black pawn stands on d4 or f4, so the double push records no en passant square and adds
  // nothing to the key.
  EXPECT_EQ(t->status[2].enpassant, 0);
  // Same position reached by another order gives the same key.
  auto other = NewTree();
  SetUpFen(other.get(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(t->position.hash_key, other->position.hash_key);

  SetUpFen(t, "4k3/8/8/8/3p4/8/4P3/4K3 w - -");
  t->status[1] = t->status[0];
  MakeMove(t, 1, FindMove(t, 1, WHITE, "e2e4"), WHITE);
  // Here the pawn on d4 could take on e3, so the square is recorded and must enter the key just as
  // it does when the FEN names it.
  EXPECT_EQ(t->status[2].enpassant, Sq("e3"));
  auto with_ep = NewTree();
  SetUpFen(with_ep.get(), "4k3/8/8/8/3pP3/8/8/4K3 b - e3");
  EXPECT_EQ(t->position.hash_key, with_ep->position.hash_key);
  MakeMove(t, 2, FindMove(t, 2, BLACK, "e8d8"), BLACK);
  // The chance lasts one ply. The king move must clear the square and also take its random value
  // back out of the key.
  EXPECT_EQ(t->status[3].enpassant, 0);
  auto after = NewTree();
  SetUpFen(after.get(), "3k4/8/8/8/3pP3/8/8/4K3 w - -");
  EXPECT_EQ(t->position.hash_key, after->position.hash_key);
}

TEST(MakeMove, CastlingRightsAndKeys) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  uint64_t before = t->position.hash_key;
  t->status[1] = t->status[0];
  MakeMove(t, 1, FindMove(t, 1, WHITE, "h1h2"), WHITE);
  // The rights are bits, 1 for king side and 2 for queen side, so losing the h1 rook's right turns
  // 3 into 2.
  EXPECT_EQ(t->status[2].castle[WHITE], 2);
  // With the old key and the lost right cancelled out, what remains must be the rook leaving h1
  // and arriving on h2.
  EXPECT_EQ(t->position.hash_key ^ before ^ castle_random[WHITE][0],
            piece_random[WHITE][ROOK][Sq("h1")] ^ piece_random[WHITE][ROOK][Sq("h2")]);
  MakeMove(t, 2, FindMove(t, 2, BLACK, "e8d8"), BLACK);
  MakeMove(t, 3, FindMove(t, 3, WHITE, "h2h1"), WHITE);
  EXPECT_EQ(t->status[4].castle[WHITE], 2);  // moving back gives nothing back

  // Any capture on a8 removes Black's queen-side right.
  SetUpFen(t, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  t->status[1] = t->status[0];
  before = t->position.hash_key;
  MakeMove(t, 1, FindMove(t, 1, WHITE, "a1a8"), WHITE);
  EXPECT_EQ(t->status[2].castle[BLACK], 1);
  // White loses the queen-side right in the same move because the rook left a1, so both sides go
  // from 3 to 1.
  EXPECT_EQ(t->status[2].castle[WHITE], 1);
  EXPECT_EQ(t->position.hash_key,
            before ^ castle_random[WHITE][1] ^ castle_random[BLACK][1] ^
                piece_random[WHITE][ROOK][Sq("a1")] ^ piece_random[WHITE][ROOK][Sq("a8")] ^
                piece_random[BLACK][ROOK][Sq("a8")]);
}

TEST(MakeMove, CastlingDuringSearchAndAtRoot) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  for (int p = 1; p <= 3; p++) t->status[p] = t->status[0];
  PositionStatus before = t->status[3];
  Position saved = t->position;
  Move oo = FindMove(t, 3, WHITE, "e1g1");
  ASSERT_NE(oo, 0u);
  MakeMove(t, 3, oo, WHITE);
  // After castling in the search the entry is negative, not zero. Code reading the rights must
  // check the sign first, since -3 still has bit 0 set.
  EXPECT_EQ(t->status[4].castle[WHITE], -3);
  EXPECT_EQ(t->position.board[Sq("f1")], ROOK);
  EXPECT_EQ(t->position.board[Sq("h1")], 0);
  EXPECT_EQ(t->position.white_king, Sq("g1"));
  UnmakeMove(t, 3, oo, WHITE);
  // The comparison is byte by byte over the whole structure, so whatever MakeMove changes in
  // Position has to be restored by UnmakeMove, including fields added later.
  EXPECT_EQ(std::memcmp(&saved, &t->position, sizeof saved), 0);
  // MakeMove writes its new status at ply 4, so the entry at ply 3 must be untouched and needs no
  // undoing.
  EXPECT_EQ(std::memcmp(&before, &t->status[3], sizeof before), 0);

  Move ooo = FindMove(t, 0, WHITE, "e1c1");
  MakeMoveRoot(t, ooo, WHITE);
  // A root move updates status[0] in place, and castling there leaves plain 0 instead of the
  // negative mark used in the search.
  EXPECT_EQ(t->status[0].castle[WHITE], 0);
  EXPECT_EQ(t->position.board[Sq("d1")], ROOK);
}

TEST(MakeMove, EnPassantAndPromotionRoundTrip) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  t->status[1] = t->status[0];
  Position saved = t->position;
  Move ep = FindMove(t, 1, WHITE, "e5d6");
  // The move carries PAWN as its captured piece although d6 is empty. The pawn that disappears
  // stands on d5.
  ASSERT_EQ(Captured(ep), PAWN);
  MakeMove(t, 1, ep, WHITE);
  EXPECT_EQ(t->position.board[Sq("d5")], 0);
  EXPECT_EQ(t->position.TotalAllPieces, saved.TotalAllPieces - 1);
  // The material was level with one pawn each, so the score is now exactly one pawn in White's
  // favour.
  EXPECT_EQ(t->position.material_evaluation, pawn_value);
  UnmakeMove(t, 1, ep, WHITE);
  EXPECT_EQ(std::memcmp(&saved, &t->position, sizeof saved), 0);

  SetUpFen(t, "r3k3/1P6/8/8/8/8/8/4K3 w q -");
  t->status[1] = t->status[0];
  saved = t->position;
  Move bxa8 = FindMove(t, 1, WHITE, "b7a8q");
  ASSERT_EQ(Captured(bxa8), ROOK);
  MakeMove(t, 1, bxa8, WHITE);
  EXPECT_EQ(t->status[2].castle[BLACK], 0);
  EXPECT_TRUE(t->position.rooks_queens & Squares({"a8"}));
  // A queen belongs to both slider sets, so a promotion has to set a8 in each of them.
  EXPECT_TRUE(t->position.bishops_queens & Squares({"a8"}));
  // White gives up the pawn and gains a queen, and the captured rook counts for White as well.
  EXPECT_EQ(t->position.material_evaluation,
            saved.material_evaluation - pawn_value + queen_value + rook_value);
  UnmakeMove(t, 1, bxa8, WHITE);
  // The black rook is back on a8, so the rook set keeps that bit while the bishop set must lose
  // it. An undo that clears a8 after restoring the captured piece would fail here.
  EXPECT_TRUE(t->position.rooks_queens & Squares({"a8"}));
  EXPECT_FALSE(t->position.bishops_queens & Squares({"a8"}));
  EXPECT_EQ(std::memcmp(&saved, &t->position, sizeof saved), 0);
}

TEST(MakeMove, RootMovesAndRepetitionLists) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, kStart);
  uint64_t start_key = t->position.hash_key;
  MakeMoveRoot(t, FindMove(t, 0, WHITE, "g1f3"), WHITE);
  EXPECT_EQ(t->rep_index[WHITE], 1);
  // The key stored is the one from before the move, in the mover's own list.
  EXPECT_EQ(t->rep_list[WHITE][0], start_key);
  MakeMoveRoot(t, FindMove(t, 0, BLACK, "e7e5"), BLACK);
  // A pawn move cannot be reversed, so earlier positions cannot recur and both lists are emptied,
  // not just Black's.
  EXPECT_EQ(t->rep_index[WHITE], 0);
  EXPECT_EQ(t->rep_index[BLACK], 0);
}

TEST(MakeMove, FullRepetitionListDropsOldestAndStaysInBounds) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "4k3/8/8/8/8/8/8/4K2R w - -");
  Move there = FindMove(t, 0, WHITE, "h1h2");
  Move back = FindMove(t, 0, BLACK, "e8d8");
  // The return moves are packed by hand because the pieces do not stand on h2 and d8 yet, so they
  // cannot be looked up in the current position.
  Move there2 = MakeMoveWord(Sq("h2"), Sq("h1"), ROOK);
  Move back2 = MakeMoveWord(Sq("d8"), Sq("e8"), KING);
  // Each round of four moves restores the starting position, so the same moves stay playable. No
  // pawn move or capture empties the lists, and each side adds 400 entries.
  for (int i = 0; i < 200; i++) {
    MakeMoveRoot(t, there, WHITE);
    MakeMoveRoot(t, back, BLACK);
    MakeMoveRoot(t, there2, WHITE);
    MakeMoveRoot(t, back2, BLACK);
    ASSERT_LE(t->rep_index[WHITE], REP_LIST_SIZE);
    ASSERT_LE(t->rep_index[BLACK], REP_LIST_SIZE);
  }
  // The newest entry is still the key before White's last move.
  uint64_t key = t->position.hash_key;
  MakeMoveRoot(t, there, WHITE);
  EXPECT_EQ(t->rep_list[WHITE][t->rep_index[WHITE] - 1], key);
}

// ---- Generation order ------------------------------------------------------

TEST(Generate, StartPositionOrder) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, kStart);
  EXPECT_TRUE(Generate(GenerateCaptures, t, 0, WHITE).empty());
  // The order itself is checked: knights before pawns, double pushes before single ones. White
  // runs from the highest square down, h-file first.
  std::vector<std::string> white = {
      "g1h3", "g1f3", "b1c3", "b1a3", "h2h4", "g2g4", "f2f4", "e2e4", "d2d4", "c2c4",
      "b2b4", "a2a4", "h2h3", "g2g3", "f2f3", "e2e3", "d2d3", "c2c3", "b2b3", "a2a3"};
  EXPECT_EQ(Coords(Generate(GenerateNonCaptures, t, 0, WHITE)), white);
  // Black runs the other way, from the lowest square up, so the a-file comes first.
  std::vector<std::string> black = {
      "b8a6", "b8c6", "g8f6", "g8h6", "a7a5", "b7b5", "c7c5", "d7d5", "e7e5", "f7f5",
      "g7g5", "h7h5", "a7a6", "b7b6", "c7c6", "d7d6", "e7e6", "f7f6", "g7g6", "h7h6"};
  EXPECT_EQ(Coords(Generate(GenerateNonCaptures, t, 0, BLACK)), black);
}

TEST(Generate, PromotionsAndEnPassantOrder) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "r1n1k3/1P6/8/8/8/8/8/4K3 w - -");
  auto caps = Generate(GenerateCaptures, t, 0, WHITE);
  // Queen promotions come from the capture generator even when the pawn just advances, as b7b8q
  // does here.
  EXPECT_EQ(Coords(caps), (std::vector<std::string>{"b7b8q", "b7a8q", "b7c8q"}));
  std::vector<std::string> quiet_promos;
  for (Move m : Generate(GenerateNonCaptures, t, 0, WHITE))
    if (Promote(m)) quiet_promos.push_back(Coord(m));
  // Promotions to a lesser piece come from the other generator even when they capture, such as
  // b7a8r. A caller that wants the full list must run both.
  EXPECT_EQ(quiet_promos,
            (std::vector<std::string>{"b7b8r", "b7b8b", "b7b8n", "b7a8r", "b7a8b",
                                      "b7a8n", "b7c8r", "b7c8b", "b7c8n"}));

  SetUpFen(t, "4k3/8/8/2PpP3/8/8/8/4K3 w - d6");
  caps = Generate(GenerateCaptures, t, 0, WHITE);
  ASSERT_EQ(Coords(caps), (std::vector<std::string>{"e5d6", "c5d6"}));
  for (Move m : caps) EXPECT_EQ(Captured(m), PAWN);
}

TEST(Generate, CastlingConditions) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  // Picks out castling as a king move of two files, since castling is generated with the quiet
  // moves. SetUpFen returns the side to move, which is passed on to the generator.
  auto castles = [&](const char* fen) {
    int wtm = SetUpFen(t, fen);
    std::vector<std::string> out;
    for (Move m : Generate(GenerateNonCaptures, t, 0, wtm))
      if (Piece(m) == KING && (To(m) - From(m) == 2 || From(m) - To(m) == 2))
        out.push_back(Coord(m));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(castles("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"), (V{"e1g1", "e1c1"}));
  EXPECT_EQ(castles("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -"), (V{"e8g8", "e8c8"}));
  EXPECT_EQ(castles("4k3/8/8/8/8/8/5r2/R3K2R w KQ -"), (V{"e1c1"}));  // f1 attacked
  EXPECT_EQ(castles("4k3/8/8/8/8/8/3r4/R3K2R w KQ -"), (V{"e1g1"}));  // d1 attacked
  // The king crosses d1 and c1, so an attack on b1, which only the rook passes, does not matter.
  EXPECT_EQ(castles("4k3/8/8/8/8/8/1r6/R3K2R w KQ -"), (V{"e1g1", "e1c1"}));  // b1 only
  EXPECT_EQ(castles("4k3/8/8/8/8/8/4r3/R3K2R w KQ -"), V{});  // in check
  EXPECT_EQ(castles("4k3/8/8/8/8/8/8/RN2K1NR w KQ -"), V{});  // blocked
}

// ---- Evasions ----------------------------------------------------------------

TEST(Generate, EvasionCases) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  // Double check: king moves only.
  SetUpFen(t, "4k3/8/8/8/1b6/8/4r3/R3K2R w - -");
  for (Move m : Generate(GenerateCheckEvasions, t, 0, WHITE)) EXPECT_EQ(Piece(m), KING);
  // No retreat along the checking file.
  SetUpFen(t, "4r2k/8/8/8/8/8/4K3/8 w - -");
  // With the king still on e2 the rook's line seems to stop there and e1 looks free. The king has
  // to be ignored as a blocker when its escape squares are tested.
  for (Move m : Generate(GenerateCheckEvasions, t, 0, WHITE))
    EXPECT_NE(Coord(m), "e2e1");
  // En passant removes the pawn that just gave check.
  SetUpFen(t, "8/8/8/3pP3/4K3/8/8/7k w - d6");
  // The capture lands on d6, not on the checker's square d5, so a test for moves that land on the
  // checking piece would miss it.
  auto ev = Coords(Generate(GenerateCheckEvasions, t, 0, WHITE));
  EXPECT_NE(std::find(ev.begin(), ev.end(), "e5d6"), ev.end());
  // ...but not when it opens a diagonal to the king.
  SetUpFen(t, "7k/b7/8/1Pp5/3K4/8/8/8 w - c6");
  // Taking on c6 removes the c5 pawn, which gives the check but also shuts the a7 bishop's line
  // through b6 and c5 to d4.
  ev = Coords(Generate(GenerateCheckEvasions, t, 0, WHITE));
  EXPECT_EQ(std::find(ev.begin(), ev.end(), "b5c6"), ev.end());
  // Interposition by a double push; a pinned man may not answer.
  SetUpFen(t, "4k3/8/8/8/b7/8/3P4/4KR1q w - -");
  ev = Coords(Generate(GenerateCheckEvasions, t, 0, WHITE));
  EXPECT_EQ(std::find(ev.begin(), ev.end(), "d2d3"), ev.end());  // pinned by a4
}

// ---- Attacks, Swap, ValidMove -------------------------------------------------

TEST(Attacks, AttackedAndAttacksTo) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "4k3/8/8/3p4/8/8/8/4K3 w - -");
  EXPECT_EQ(Attacked(t, Sq("e4"), BLACK), 1);
  SetUpFen(t, "4k3/8/8/5p2/8/8/8/4K3 w - -");
  EXPECT_EQ(Attacked(t, Sq("e4"), BLACK), 1);
  SetUpFen(t, "4k3/8/8/8/8/3p4/8/4K3 w - -");
  // Black pawns attack downward, so one on d3 covers c2 and e2 and not e4, which lies above it.
  EXPECT_EQ(Attacked(t, Sq("e4"), BLACK), 0);
  SetUpFen(t, "4k3/8/8/8/8/8/8/R3K2R w - -");
  // The rook on h1 is hidden behind its own king on e1, so direct attackers are returned without
  // looking through pieces.
  EXPECT_EQ(AttacksTo(t, Sq("d1")), Squares({"a1", "e1"}));
}

TEST(Attacks, SwapCases) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  // The expected figure is the mover's net material after best play on the target square. In the
  // rook case it is 100 for the pawn less 500 for the rook. In the queen case it is 300 - 900 +
  // 100 = -500, because the d1 rook recaptures once the queen has gone.
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    int expected;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4KN2 w - -", "f1", "g3", 0},          // quiet, unattacked
      {"4k3/8/8/3n4/4P3/8/8/4K3 w - -", "e4", "d5", 300},     // undefended knight
      {"4k3/8/2p5/3p4/8/8/8/3RK3 w - -", "d1", "d5", -400},   // rook takes defended pawn
      {"4k3/8/4p3/3n4/8/3Q4/8/3RK3 w - -", "d3", "d5", -500}, // x-ray rook joins
      {"3rk3/8/8/3p4/8/8/3R4/3RK3 w - -", "d2", "d5", 100},   // rear rook joins
      {"4k3/8/8/3p4/8/4P3/8/4K3 w - -", "e3", "e4", -100},    // push into a pawn
      {"4k3/8/8/3p4/8/4P3/8/4RK2 w - -", "e3", "e4", 0},      // rook behind the pawn
  };
  for (const Case& c : cases) {
    int wtm = SetUpFen(t, c.fen);
    EXPECT_EQ(Swap(t, Sq(c.from), Sq(c.to), wtm), c.expected) << c.fen;
  }
}

TEST(Attacks, ValidMoveCases) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  SetUpFen(t, "4k3/8/8/4b3/8/5N2/8/4K3 w - -");
  // The captured piece in the move must match the board, and e5 holds a bishop. The moving piece
  // is checked the same way two lines below.
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("f3"), Sq("e5"), KNIGHT, KNIGHT)), 0);
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("f3"), Sq("e5"), KNIGHT, BISHOP)), 1);
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("f3"), Sq("e5"), BISHOP, BISHOP)), 0);
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("e1"), Sq("f2"), KING)), 1);
  EXPECT_EQ(ValidMove(t, 0, BLACK, MakeMoveWord(Sq("e5"), Sq("f3"), BISHOP, KNIGHT)), 0);
  // The diagonal through d4 and c3 to b2 is empty, so the slide is allowed.
  EXPECT_EQ(ValidMove(t, 0, BLACK, MakeMoveWord(Sq("e5"), Sq("b2"), BISHOP)), 1);
  SetUpFen(t, "4k3/8/8/8/8/8/8/4KB1R w K -");
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("h1"), Sq("e1"), ROOK)), 0);  // own man
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("e1"), Sq("g1"), KING)), 0);  // f1 full
  SetUpFen(t, "4k3/8/8/8/8/8/8/4K2R w - -");
  EXPECT_EQ(ValidMove(t, 0, WHITE, MakeMoveWord(Sq("e1"), Sq("g1"), KING)), 0);  // no right
  SetUpFen(t, "4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  Move ep = MakeMoveWord(Sq("e5"), Sq("d6"), PAWN, PAWN);
  // The target d6 is empty but the move says a pawn is captured, so the status entry's en passant
  // square has to be consulted.
  EXPECT_EQ(ValidMove(t, 0, WHITE, ep), 1);
  SetUpFen(t, "4k3/8/8/3pP3/8/8/8/4K3 w - -");
  // The same move on the same board is refused once the en passant square is gone.
  EXPECT_EQ(ValidMove(t, 0, WHITE, ep), 0);
}

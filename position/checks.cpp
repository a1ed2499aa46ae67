// Position checks: the legality test of a position from outside, and the
// full consistency test of every redundant field.
#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"
#include "position/position.h"

// Returns non-zero for a position that must not be played from. The man counts go first and report
// all they find; the check test runs only when they pass, because it needs exactly one king per
// side. The side to move is taken from the global wtm, which must be set beforehand.
int InvalidPosition(SearchTree* tree) {
  const Position& p = tree->position;
  int error = 0;
  auto fail = [&error](const char* text) {
    Print(4095, "%s", text);
    error = 1;
  };
  struct SideTexts {
    const char *pawns, *knights, *bishops, *rooks, *queens, *no_king,
        *two_kings, *pieces, *back_rank;
  };
  // Indexed by side, so Black's texts come first; within a row the order must follow the members
  // of SideTexts.
  static constexpr SideTexts texts[2] = {
      {"illegal position, too many black pawns\n",
       "illegal position, too many black knights\n",
       "illegal position, too many black bishops\n",
       "illegal position, too many black rooks\n",
       "illegal position, too many black queens\n",
       "illegal position, no black king\n",
       "illegal position, too many black kings\n",
       "illegal position, too many black pieces\n",
       "illegal position, black pawns on first/eighth rank(s)\n"},
      {"illegal position, too many white pawns\n",
       "illegal position, too many white knights\n",
       "illegal position, too many white bishops\n",
       "illegal position, too many white rooks\n",
       "illegal position, too many white queens\n",
       "illegal position, no white king\n",
       "illegal position, too many white kings\n",
       "illegal position, too many white pieces\n",
       "illegal position, white pawns on first/eighth rank(s)\n"}};
  for (int side : {WHITE, BLACK}) {
    const Bitboard* men = p.bitboards[side];
    const SideTexts& t = texts[side];
    const int pawns = PopCnt(men[PAWN]), knights = PopCnt(men[KNIGHT]),
              bishops = PopCnt(men[BISHOP]), rooks = PopCnt(men[ROOK]),
              queens = PopCnt(men[QUEEN]), kings = PopCnt(men[KING]);
    if (pawns > 8) fail(t.pawns);
    // Each knight beyond the original two must have cost a pawn, so pawns and knights together
    // cannot exceed 8 + 2. Seven pawns with four knights make 11 and fail. The next three tests
    // use the same limit.
    if (pawns + knights > 10) fail(t.knights);
    if (pawns + bishops > 10) fail(t.bishops);
    if (pawns + rooks > 10) fail(t.rooks);
    if (pawns + queens > 10) fail(t.queens);
    if (kings == 0) fail(t.no_king);
    // The board code keeps one king square per side.
    if (kings > 1) fail(t.two_kings);
    // Catches promotions spread over several types: eight pawns with two of each piece pass the
    // pair tests at 10 each, yet make 16 men beside the king.
    if (pawns + knights + bishops + rooks + queens > 15) fail(t.pieces);
    if (men[PAWN] & (rank_bitboard[0] | rank_bitboard[7])) {
      fail(t.back_rank);
      // Black is the second side of the loop and error is set by now, so this gives the same
      // result as running on to the test below.
      if (side == BLACK) return error;
    }
  }
  if (error) return error;
  // If the king of the side that has just moved is attacked, the side to move could capture it.
  if (Attacked(tree, KingSquare(p, 1 - wtm), wtm)) {
    Print(4095, "ERROR side not on move is in check!\n");
    return 1;
  }
  return 0;
}

// Recomputes the redundant fields from the bitboards and the board, and compares them with the
// stored ones. Differences are gathered rather than stopping at the first, so one run shows how
// far the damage reaches; then the position is dumped and TavlinExit(1) is called. A consistent
// position prints nothing. `move` and `caller` serve only the report; `ply` also selects the
// status that goes into the hash key.
void ValidatePosition(SearchTree* tree, int ply, Move move, const char* caller) {
  const Position& p = tree->position;
  // An out-of-range ply falls back to 0, because it indexes tree->status further down.
  if (ply < 0 || ply > MAXPLY + 1) ply = 0;
  bool error = false;
  // For messages with numbers: the text is itself the format, and the values must match its
  // conversions.
  auto bad = [&error](const char* format, auto... values) {
    Print(128, format, values...);
    error = true;
  };
  auto fail_text = [&error](const char* text) {
    Print(128, "%s", text);
    error = true;
  };
  const Bitboard* w = p.bitboards[WHITE];
  const Bitboard* b = p.bitboards[BLACK];

  // Occupancy and the slider unions.
  for (int side : {WHITE, BLACK}) {
    const Bitboard* men = p.bitboards[side];
    Bitboard all = 0;
    for (int type = PAWN; type <= KING; type++) all |= men[type];
    // OCCUPIED is kept as an entry of its own beside the per-type boards, so it can drift away
    // from their union.
    if (all != men[OCCUPIED]) {
      fail_text(side ? "ERROR white occupied squares is bad!\n"
                     : "ERROR black occupied squares is bad!\n");
      Display2BitBoards(all, men[OCCUPIED]);
    }
  }
  const Bitboard bq = w[BISHOP] | w[QUEEN] | b[BISHOP] | b[QUEEN];
  if (bq != p.bishops_queens) {
    fail_text("ERROR bishops_queens is bad!\n");
    Display2BitBoards(bq, p.bishops_queens);
  }
  const Bitboard rq = w[ROOK] | w[QUEEN] | b[ROOK] | b[QUEEN];
  if (rq != p.rooks_queens) {
    fail_text("ERROR rooks_queens is bad!\n");
    Display2BitBoards(rq, p.rooks_queens);
  }
  // A square held by two bitboards cancels in the XOR but stays in the union, so the two differ.
  // The union is used again below to find board squares that no bitboard claims.
  Bitboard xor_all = 0, union_all = 0;
  for (int side = 0; side < 2; side++)
    for (int type = PAWN; type <= KING; type++) {
      xor_all ^= p.bitboards[side][type];
      union_all |= p.bitboards[side][type];
    }
  if (xor_all != union_all) fail_text("ERROR two pieces on same square\n");

  // Material and counts, recomputed from the bitboards.
  auto count = [&p](int side, int type) {
    return PopCnt(p.bitboards[side][type]);
  };
  auto difference = [&count](int type) {
    return count(WHITE, type) - count(BLACK, type);
  };
  // Seen from White: a knight more and a pawn less for White gives knight_value - pawn_value.
  const int material = pawn_value * difference(PAWN) +
                       knight_value * difference(KNIGHT) +
                       bishop_value * difference(BISHOP) +
                       rook_value * difference(ROOK) +
                       queen_value * difference(QUEEN);
  if (material != p.material_evaluation)
    bad("ERROR  material_evaluation is wrong, good=%d, bad=%d\n", material,
        p.material_evaluation);
  // Pawns are left out, having counters of their own. A rook and a knight make 5 + 3 = 8. The
  // weights must agree with the 3, 3, 5 and 9 that MakeMove and UnmakeMove add and subtract.
  auto units = [&count](int side) {
    return 3 * count(side, KNIGHT) + 3 * count(side, BISHOP) +
           5 * count(side, ROOK) + 9 * count(side, QUEEN);
  };
  // The recomputed value goes first and the stored one second, in the order the formats print
  // them.
  auto expect = [&bad](const char* format, int good, int stored) {
    if (good != stored) bad(format, good, stored);
  };
  expect("ERROR  white_pieces is wrong, good=%d, bad=%d\n", units(WHITE),
         p.white_pieces);
  expect("ERROR  TotalKnights(white) is wrong, good=%d, bad=%d\n",
         count(WHITE, KNIGHT), p.TotalKnights[WHITE]);
  expect("ERROR  TotalKnights(black) is wrong, good=%d, bad=%d\n",
         count(BLACK, KNIGHT), p.TotalKnights[BLACK]);
  expect("ERROR  TotalBishops(white) is wrong, good=%d, bad=%d\n",
         count(WHITE, BISHOP), p.TotalBishops[WHITE]);
  expect("ERROR  TotalBishops(black) is wrong, good=%d, bad=%d\n",
         count(BLACK, BISHOP), p.TotalBishops[BLACK]);
  expect("ERROR  TotalRooks(white) is wrong, good=%d, bad=%d\n",
         count(WHITE, ROOK), p.TotalRooks[WHITE]);
  expect("ERROR  TotalRooks(black) is wrong, good=%d, bad=%d\n",
         count(BLACK, ROOK), p.TotalRooks[BLACK]);
  expect("ERROR  TotalQueens(white) is wrong, good=%d, bad=%d\n",
         count(WHITE, QUEEN), p.TotalQueens[WHITE]);
  expect("ERROR  TotalQueens(black) is wrong, good=%d, bad=%d\n",
         count(BLACK, QUEEN), p.TotalQueens[BLACK]);
  expect("ERROR  white_pawns is wrong, good=%d, bad=%d\n", count(WHITE, PAWN),
         p.white_pawns);
  expect("ERROR  black_pieces is wrong, good=%d, bad=%d\n", units(BLACK),
         p.black_pieces);
  expect("ERROR  black_pawns is wrong, good=%d, bad=%d\n", count(BLACK, PAWN),
         p.black_pawns);

  // Bitboards against the board, then the board against the bitboards.
  for (int type = PAWN; type <= QUEEN; type++)
    for (int side : {WHITE, BLACK}) {
      // Board codes are signed: positive for White, negative for Black.
      const int code = side ? type : -type;
      // s &= s - 1 clears the lowest set bit, so each man is visited once.
      for (Bitboard s = p.bitboards[side][type]; s; s &= s - 1) {
        const int square = LSB(s);
        if (p.board[square] != code)
          bad("ERROR!  board[%d]=%d, should be %d\n", square,
              p.board[square], code);
      }
    }
  // Kings get their own loop because their square is also cached in KingSquare, which must name
  // the same square as the bitboard.
  for (int side : {WHITE, BLACK}) {
    const int code = side ? KING : -KING;
    for (Bitboard s = p.bitboards[side][KING]; s; s &= s - 1) {
      const int square = LSB(s);
      if (p.board[square] != code)
        bad("ERROR!  board[%d]=%d, should be %d\n", square, p.board[square],
            code);
      if (KingSquare(p, side) != square)
        bad(side ? "ERROR!  white_king is %d, should be %d\n"
                 : "ERROR!  black_king is %d, should be %d\n",
            KingSquare(p, side), square);
    }
  }
  // Indexed by side, then by type. The empty first entry keeps the type codes usable as indices.
  static constexpr const char* disagree[2][7] = {
      {"", "ERROR!  b_pawn/board[%d] don't agree!\n",
       "ERROR!  b_knight/board[%d] don't agree!\n",
       "ERROR!  b_bishop/board[%d] don't agree!\n",
       "ERROR!  b_rook/board[%d] don't agree!\n",
       "ERROR!  b_queen/board[%d] don't agree!\n",
       "ERROR!  b_king/board[%d] don't agree!\n"},
      {"", "ERROR!  w_pawn/board[%d] don't agree!\n",
       "ERROR!  w_knight/board[%d] don't agree!\n",
       "ERROR!  w_bishop/board[%d] don't agree!\n",
       "ERROR!  w_rook/board[%d] don't agree!\n",
       "ERROR!  w_queen/board[%d] don't agree!\n",
       "ERROR!  w_king/board[%d] don't agree!\n"}};
  // The opposite direction: finds a man on the board that is missing from its own bitboard.
  for (int square = 0; square < 64; square++) {
    const int code = p.board[square];
    if (!code) continue;
    const int side = code > 0 ? WHITE : BLACK;
    const int type = code > 0 ? code : -code;
    // Such a code would also index past the end of the text table.
    if (type > KING) continue;  // caught below as a square no bitboard holds
    if (!(p.bitboards[side][type] & square_mask[square]))
      bad(disagree[side][type], square);
  }
  for (int square = 0; square < 64; square++)
    if (!(union_all & square_mask[square]) && p.board[square])
      bad("ERROR!  board[%d]=%d, should be 0\n", square, p.board[square]);
  // Counted from the stored OCCUPIED boards, so a fault in those, reported above, can show up here
  // a second time.
  const int total = PopCnt(w[OCCUPIED] | b[OCCUPIED]);
  if (total != p.TotalAllPieces)
    bad("ERROR!  TotalAllPieces is wrong, correct=%d  bad=%d\n", total,
        p.TotalAllPieces);

  // Keys, from the board as a full set-up builds them.
  uint64_t hash = 0, pawn_hash = 0;
  // Must follow the same key scheme as RecomputePosition. It starts from the board, not the
  // bitboards, so a damaged bitboard alone does not make the key look wrong.
  for (int square = 0; square < 64; square++) {
    const int code = p.board[square];
    // Codes outside the tables are skipped to keep the index in range; they have been reported
    // above.
    if (!code || code > KING || code < -KING) continue;
    const int side = code > 0 ? WHITE : BLACK;
    const int type = code > 0 ? code : -code;
    hash ^= piece_random[side][type][square];
    if (type == PAWN) pawn_hash ^= piece_random[side][PAWN][square];
  }
  const PositionStatus& status = tree->status[ply];
  // Zero means no en-passant square. The upper bound keeps a damaged value from being used as an
  // index.
  if (status.enpassant && status.enpassant < 64)
    hash ^= enpassant_random[status.enpassant];
  // The castling keys stand for missing rights. A side with king-side rights only (1) contributes
  // castle_random[side][1]; one with both contributes nothing. A negative value, the mark of a
  // side that has castled, counts as no rights.
  for (int side = 0; side < 2; side++) {
    const int rights = status.castle[side] > 0 ? status.castle[side] : 0;
    if (!(rights & 1)) hash ^= castle_random[side][0];
    if (!(rights & 2)) hash ^= castle_random[side][1];
  }
  if (hash != p.hash_key) fail_text("ERROR!  hash_key is bad.\n");
  if (pawn_hash != p.pawn_hash_key) fail_text("ERROR!  pawn_hash_key is bad.\n");

  if (!error) return;
  Print(4095, "processor id: cpu-%d\n", tree->thread_id);
  Print(4095, "current move:\n");
  DisplayChessMove("move=", move);
  const Position copy = p;
  DisplayChessBoard(stdout, copy);
  Print(4095, "called from %s, ply=%d\n", caller ? caller : "", ply);
  Print(4095, "node=%" PRIu64 "\n", tree->nodes_searched);
  Print(4095, "active path:\n");
  TavlinExit(1);
}

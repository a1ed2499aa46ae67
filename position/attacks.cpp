// Attack tests, static exchange evaluation and the validity test of moves
// that come from elsewhere (hash table, killers, ponder move).
#include "position/position.h"

namespace {
// Indexed by the side that moves, Black first. Added to a destination square it steps one rank
// back towards the mover: a White double push to 28 has passed over 28 - 8 = 20.
constexpr int enpassant_offset[2] = {8, -8};
}

// Looks outwards from the square and returns at the first hit. A pawn of the other colour standing
// on `square` would attack just those squares from which a pawn of `side` attacks it, hence the 1
// - side.
int Attacked(const SearchTree* tree, int square, int side) {
  const Position& p = tree->position;
  const Bitboard* men = p.bitboards[side];
  // Cheap leapers first: this runs after every move the search makes.
  if (pawn_attacks[1 - side][square] & men[PAWN]) return 1;
  if (knight_attacks[square] & men[KNIGHT]) return 1;
  const Bitboard occupied = Occupied(p);
  // The slider unions hold both colours; men[OCCUPIED] narrows them to `side`.
  if (BishopAttacks(square, occupied) & p.bishops_queens & men[OCCUPIED])
    return 1;
  if (RookAttacks(square, occupied) & p.rooks_queens & men[OCCUPIED]) return 1;
  if (king_attacks[square] & men[KING]) return 1;
  return 0;
}

// Collects the attackers of both colours at once, so callers mask the result with the side they
// want. Swap relies on having both.
Bitboard AttacksTo(const SearchTree* tree, int square) {
  const Position& p = tree->position;
  const Bitboard occupied = Occupied(p);
  return (pawn_attacks[WHITE][square] & p.bitboards[BLACK][PAWN]) |
         (pawn_attacks[BLACK][square] & p.bitboards[WHITE][PAWN]) |
         (knight_attacks[square] &
          (p.bitboards[WHITE][KNIGHT] | p.bitboards[BLACK][KNIGHT])) |
         (BishopAttacks(square, occupied) & p.bishops_queens) |
         (RookAttacks(square, occupied) & p.rooks_queens) |
         (king_attacks[square] &
          (p.bitboards[WHITE][KING] | p.bitboards[BLACK][KING]));
}

// Plays out the captures on `to`, cheapest man first, and returns the net result for wtm in
// exchange_values units. A man must stand on `from`. Whether a capture exposes its own king is not
// considered.
int Swap(const SearchTree* tree, int from, int to, int wtm) {
  const Position& p = tree->position;
  Bitboard occupied = Occupied(p);
  Bitboard attackers = AttacksTo(tree, to);
  int swap_list[32];
  swap_list[0] = exchange_values[p.board[to] < 0 ? -p.board[to] : p.board[to]];
  int mover = p.board[from] < 0 ? -p.board[from] : p.board[from];
  // The value of the man now standing on `to`, which is what the next capture wins.
  int on_square = exchange_values[mover];
  // Taking the mover off the occupancy opens the lines behind it for the slider look-ups below.
  occupied &= square_clear_mask[from];
  // X-rays behind the first mover; a pawn may have moved along a file.
  if (mover != KNIGHT && mover != KING) {
    if (mover == PAWN || mover == BISHOP || mover == QUEEN)
      attackers |= BishopAttacks(to, occupied) & p.bishops_queens;
    if (mover == PAWN || mover == ROOK || mover == QUEEN)
      attackers |= RookAttacks(to, occupied) & p.rooks_queens;
  }
  // The slider unions are not updated during the exchange, so men already used up can turn up
  // again; this mask drops them.
  attackers &= occupied;
  int side = 1 - wtm;
  int n = 1;
  while (attackers && n < 32) {
    const Bitboard* men = p.bitboards[side];
    int type = PAWN;
    while (type <= KING && !(attackers & men[type])) type++;
    // The other side may still have attackers, but the exchange ends as soon as the side to
    // capture has none.
    if (type > KING) break;
    occupied &= square_clear_mask[LSB(attackers & men[type])];
    if (type != KNIGHT && type != KING) {
      // A recapturing pawn arrives diagonally, so it can uncover only a diagonal.
      if (type == PAWN || type == BISHOP || type == QUEEN)
        attackers |= BishopAttacks(to, occupied) & p.bishops_queens;
      if (type == ROOK || type == QUEEN)
        attackers |= RookAttacks(to, occupied) & p.rooks_queens;
    }
    attackers &= occupied;
    // The balance for the capturing side if the exchange stopped here. With a pawn worth 1 and a
    // rook 5, a rook taking a guarded pawn gives 1, then 5 - 1 = 4; folding back turns the first
    // entry into -4.
    swap_list[n] = on_square - swap_list[n - 1];
    n++;
    on_square = exchange_values[type];
    side = 1 - side;
  }
  // Either side may decline to recapture.
  for (int k = n - 1; k > 0; k--)
    if (-swap_list[k] < swap_list[k - 1]) swap_list[k - 1] = -swap_list[k];
  return swap_list[0];
}

// Tests a move word against the current board and the status at `ply`. The shape of the move is
// taken for granted, so it must have been generated for a man of that type. Except in castling,
// king safety is not tested.
int ValidMove(const SearchTree* tree, int ply, int wtm, Move move) {
  const Position& p = tree->position;
  const int from = From(move), to = To(move), piece = Piece(move);
  const int captured = Captured(move);
  if (!piece || p.board[from] != (wtm ? piece : -piece)) return 0;
  const Bitboard occupied = Occupied(p);
  switch (piece) {
    case PAWN: {
      const int d = to > from ? to - from : from - to;
      if (d == 8) return p.board[to] == 0;
      if (d == 16)
        return p.board[to] == 0 && p.board[to + enpassant_offset[wtm]] == 0;
      if (!captured) return 0;
      // A capture onto an empty square can only be en passant. For White going 36 to 43, the black
      // pawn must stand on 35 and 43 must be the en-passant square of this ply.
      if (p.board[to] == 0)
        return p.board[to + enpassant_offset[wtm]] == (wtm ? -PAWN : PAWN) &&
               to == tree->status[ply].enpassant;
      if (squares_between[from][to] & occupied) return 0;
      break;
    }
    case KNIGHT:
      break;
    case BISHOP:
    case ROOK:
    case QUEEN:
      if (squares_between[from][to] & occupied) return 0;
      break;
    case KING:
      if (to - from == 2 || from - to == 2) {
        const int castle = tree->status[ply].castle[wtm];
        // MakeMove stores a negative value once a side has castled, so only positive values carry
        // rights.
        if (castle <= 0) return 0;
        const Bitboard enemy = p.bitboards[1 - wtm][OCCUPIED];
        const int e = wtm ? 4 : 60;
        const int rook = wtm ? ROOK : -ROOK;
        if (from != e) return 0;
        if (p.board[to == e - 2 ? e - 4 : e + 3] != rook) return 0;
        if (to == e - 2) {
          if (!(castle & 2)) return 0;
          // The rook's path is longer than the king's. For White, squares 1 to 3 must be empty,
          // but only 2 to 4 must be free of attack.
          if (occupied & (square_mask[e - 1] | square_mask[e - 2] |
                          square_mask[e - 3]))
            return 0;
          for (int sq = e - 2; sq <= e; sq++)
            if (AttacksTo(tree, sq) & enemy) return 0;
          return 1;
        }
        if (to == e + 2) {
          if (!(castle & 1)) return 0;
          if (occupied & (square_mask[e + 1] | square_mask[e + 2])) return 0;
          for (int sq = e; sq <= e + 2; sq++)
            if (AttacksTo(tree, sq) & enemy) return 0;
          return 1;
        }
        return 0;
      }
      break;
  }
  // The victim test: an enemy man of the recorded type, never a king.
  const int code = p.board[to];
  // Zero for an empty square and for an own man; the next test tells the two apart.
  const int victim = (wtm ? code < 0 : code > 0) ? (code < 0 ? -code : code) : 0;
  if (code != 0 && victim == 0) return 0;  // own man on the destination
  // A quiet move passes as 0 == 0. A recorded victim that has since moved or been replaced by
  // another type fails.
  return victim == captured && captured != KING;
}

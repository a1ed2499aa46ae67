// Move generation. White's squares are taken from the highest down, Black's
// from the lowest up; the pickers keep generation order among equals, so
// this order decides ties in move ordering.
#include "position/position.h"

namespace {

// Takes the square out of the caller's set. The set must not be empty, which the loop around each
// call ensures.
template <int wtm>
inline int PopSquare(Bitboard& b) {
  int sq = wtm ? MSB(b) : LSB(b);
  b &= square_clear_mask[sq];
  return sq;
}

// Board codes are negative for Black; dropping the sign gives the type. An empty square gives 0,
// which in a move word means no capture.
inline int Victim(const Position& p, int sq) {
  int code = p.board[sq];
  return code < 0 ? -code : code;
}

// Writes one move per square of `targets` for the man on `from`.
template <int wtm>
inline Move* Spread(const Position& p, Move* list, int from, int piece,
                    Bitboard targets) {
  while (targets) {
    int to = PopSquare<wtm>(targets);
    *list++ = MakeMoveWord(from, to, piece, Victim(p, to));
  }
  return list;
}

// Moves of the knights, bishops, rooks and queens standing on `movable`
// onto `targets`.
template <int wtm>
Move* PieceMoves(const Position& p, Move* list, Bitboard targets,
                 Bitboard movable) {
  // Slider attacks stop at the first man and include it whatever its colour, so `targets` must
  // leave out the mover's own men.
  const Bitboard occupied = Occupied(p);
  for (Bitboard men = p.bitboards[wtm][KNIGHT] & movable; men;) {
    int from = PopSquare<wtm>(men);
    list = Spread<wtm>(p, list, from, KNIGHT, knight_attacks[from] & targets);
  }
  for (Bitboard men = p.bitboards[wtm][BISHOP] & movable; men;) {
    int from = PopSquare<wtm>(men);
    list = Spread<wtm>(p, list, from, BISHOP,
                       BishopAttacks(from, occupied) & targets);
  }
  for (Bitboard men = p.bitboards[wtm][ROOK] & movable; men;) {
    int from = PopSquare<wtm>(men);
    list = Spread<wtm>(p, list, from, ROOK,
                       RookAttacks(from, occupied) & targets);
  }
  for (Bitboard men = p.bitboards[wtm][QUEEN] & movable; men;) {
    int from = PopSquare<wtm>(men);
    list = Spread<wtm>(p, list, from, QUEEN,
                       QueenAttacks(from, occupied) & targets);
  }
  return list;
}

// The pieces' moves and then the king's, onto `targets`.
template <int wtm>
Move* PieceAndKingMoves(const Position& p, Move* list, Bitboard targets) {
  // King steps are not tested for attack here, so the result is pseudo-legal. Evasions calls
  // PieceMoves directly because its king moves have rules of their own.
  list = PieceMoves<wtm>(p, list, targets, ~0ULL);
  const int king = KingSquare(p, wtm);
  return Spread<wtm>(p, list, king, KING, king_attacks[king] & targets);
}

// Pawn geometry by side: forward step, capture steps, ranks.
template <int wtm> constexpr int kForward = wtm ? 8 : -8;
// White from e4 (28) reaches d5 (35); Black from e5 (36) reaches d4 (27).
template <int wtm> constexpr int kCaptureA = wtm ? 7 : -9;  // toward a-file
template <int wtm> constexpr int kCaptureH = wtm ? 9 : -7;  // toward h-file
template <int wtm> constexpr Bitboard kLastRank = wtm ? 0xFF00000000000000ULL : 0xFFULL;

template <int wtm>
inline Bitboard Shift(Bitboard b, int step) {
  // Shifting by a negative count is undefined in C++, so Black's steps become right shifts.
  return step > 0 ? b << step : b >> -step;
}

// Pawn destinations one step of `step` from `pawns`, by file constraint.
template <int wtm>
inline Bitboard CaptureTargetsA(Bitboard pawns) {
  // Without the mask a white pawn on a4 (24) would step by 7 to h4 (31).
  return Shift<wtm>(pawns & not_file_a, kCaptureA<wtm>);
}
template <int wtm>
inline Bitboard CaptureTargetsH(Bitboard pawns) {
  // The same wrap at the other edge: h4 (31) plus 9 is a6 (40).
  return Shift<wtm>(pawns & not_file_h, kCaptureH<wtm>);
}

template <int wtm>
inline Move* PawnCaptures(const Position& p, Move* list, Bitboard targets,
                          int step, Bitboard destinations) {
  destinations &= targets;
  while (destinations) {
    int to = PopSquare<wtm>(destinations);
    int from = to - step;
    // A target with no man on it can only be the en passant square, so the victim is a pawn
    // although the board shows none there.
    int victim = p.board[to] ? Victim(p, to) : PAWN;
    // Just the queen is written; NonCaptures adds the other three pieces, so the two lists
    // together hold each promotion once.
    if (square_mask[to] & kLastRank<wtm>)
      *list++ = MakeMoveWord(from, to, PAWN, victim, QUEEN);
    else
      *list++ = MakeMoveWord(from, to, PAWN, victim);
  }
  return list;
}

template <int wtm>
Move* Captures(SearchTree* tree, int ply, Move* list) {
  const Position& p = tree->position;
  const int enemy = 1 - wtm;
  const Bitboard empty = ~Occupied(p);
  list = PieceAndKingMoves<wtm>(p, list, p.bitboards[enemy][OCCUPIED]);
  const Bitboard pawns = p.bitboards[wtm][PAWN];
  // Queen promotions by push, lowest destination first for both sides.
  Bitboard pushes = Shift<wtm>(pawns, kForward<wtm>) & empty & kLastRank<wtm>;
  while (pushes) {
    int to = LSB(pushes);
    pushes &= pushes - 1;
    *list++ = MakeMoveWord(to - kForward<wtm>, to, PAWN, 0, QUEEN);
  }
  Bitboard targets = p.bitboards[enemy][OCCUPIED];
  // Zero means no en passant: square 0 is a1, where none can arise.
  if (tree->status[ply].enpassant)
    targets |= square_mask[tree->status[ply].enpassant];
  list = PawnCaptures<wtm>(p, list, targets, kCaptureA<wtm>,
                           CaptureTargetsA<wtm>(pawns));
  return PawnCaptures<wtm>(p, list, targets, kCaptureH<wtm>,
                           CaptureTargetsH<wtm>(pawns));
}

inline Move* UnderPromotions(Move* list, int from, int to, int captured) {
  *list++ = MakeMoveWord(from, to, PAWN, captured, ROOK);
  *list++ = MakeMoveWord(from, to, PAWN, captured, BISHOP);
  *list++ = MakeMoveWord(from, to, PAWN, captured, KNIGHT);
  return list;
}

// Holds some captures too: underpromotions that take a man are written here, because Captures
// gives just the queen.
template <int wtm>
Move* NonCaptures(SearchTree* tree, int ply, Move* list) {
  const Position& p = tree->position;
  const int enemy = 1 - wtm;
  const Bitboard occupied = Occupied(p);
  const Bitboard empty = ~occupied;
  // Castling: the king's two-file move; it may not pass through check.
  const int castle = tree->status[ply].castle[wtm];
  const int e = wtm ? 4 : 60;
  // A right only counts while the king and that rook stand at home (a
  // mirrored board can keep rights whose men have moved).
  if (castle > 0 && p.board[e] == (wtm ? KING : -KING)) {
    const int rook = wtm ? ROOK : -ROOK;
    if ((castle & 1) && p.board[e + 3] == rook &&
        !(occupied & (square_mask[e + 1] | square_mask[e + 2])) &&
        !Attacked(tree, e, enemy) && !Attacked(tree, e + 1, enemy) &&
        !Attacked(tree, e + 2, enemy))
      *list++ = MakeMoveWord(e, e + 2, KING);
    // The b-file square must be empty for the rook but may be attacked, as the king does not cross
    // it.
    if ((castle & 2) && p.board[e - 4] == rook &&
        !(occupied & (square_mask[e - 1] | square_mask[e - 2] | square_mask[e - 3])) &&
        !Attacked(tree, e, enemy) && !Attacked(tree, e - 1, enemy) &&
        !Attacked(tree, e - 2, enemy))
      *list++ = MakeMoveWord(e, e - 2, KING);
  }
  list = PieceAndKingMoves<wtm>(p, list, empty);
  const Bitboard pawns = p.bitboards[wtm][PAWN];
  const Bitboard single = Shift<wtm>(pawns, kForward<wtm>) & empty;
  // Starting from the single steps that reached the third rank (sixth for Black) makes sure the
  // square jumped over is empty: e2 (12), e3 (20), e4 (28).
  Bitboard doubles =
      Shift<wtm>(single & (wtm ? rank3_mask : rank6_mask), kForward<wtm>) & empty;
  while (doubles) {
    int to = PopSquare<wtm>(doubles);
    *list++ = MakeMoveWord(to - 2 * kForward<wtm>, to, PAWN);
  }
  for (Bitboard b = single; b;) {
    int to = PopSquare<wtm>(b);
    if (square_mask[to] & kLastRank<wtm>)
      list = UnderPromotions(list, to - kForward<wtm>, to, 0);
    else
      *list++ = MakeMoveWord(to - kForward<wtm>, to, PAWN);
  }
  const Bitboard victims = p.bitboards[enemy][OCCUPIED] & kLastRank<wtm>;
  for (Bitboard b = CaptureTargetsA<wtm>(pawns) & victims; b;) {
    int to = PopSquare<wtm>(b);
    list = UnderPromotions(list, to - kCaptureA<wtm>, to, Victim(p, to));
  }
  for (Bitboard b = CaptureTargetsH<wtm>(pawns) & victims; b;) {
    int to = PopSquare<wtm>(b);
    list = UnderPromotions(list, to - kCaptureH<wtm>, to, Victim(p, to));
  }
  return list;
}

// Evasions form one list with no second pass for the quieter moves, so all four pieces are written
// together.
inline Move* Promotions(Move* list, int from, int to, int captured) {
  *list++ = MakeMoveWord(from, to, PAWN, captured, QUEEN);
  return UnderPromotions(list, from, to, captured);
}

// The king of `wtm` must be in check: with no checker found, only king moves come back. Attacked
// king squares, pinned men and en passant captures that uncover a line are dropped here, so
// callers need no legality test.
template <int wtm>
Move* Evasions(SearchTree* tree, int ply, Move* list) {
  const Position& p = tree->position;
  const int enemy = 1 - wtm;
  const int king = KingSquare(p, wtm);
  const Bitboard checkers = AttacksTo(tree, king) & p.bitboards[enemy][OCCUPIED];
  const int n = PopCnt(checkers);
  // Direction from each checker to the king. A pawn's entry stays 0, since a pawn attacks no
  // further along the diagonal and the king may retreat that way.
  int checking_line[2] = {0, 0};
  Bitboard rest = checkers;
  for (int i = 0; i < 2 && rest; i++) {
    int checker = LSB(rest);
    rest &= rest - 1;
    if (p.board[checker] != (wtm ? -PAWN : PAWN))
      checking_line[i] = line_direction[checker][king];
  }
  Bitboard targets = 0;
  // Against a single checker another man can help by blocking the line or taking the checker.
  // Against two, `targets` stays empty.
  if (n == 1) {
    const int checker = LSB(checkers);
    targets = InterposeSquares(checking_line[0], king, checker) | checkers |
              square_mask[KingSquare(p, enemy)];
  }

  // King moves; never along a checking line away from the slider.
  for (Bitboard b = king_attacks[king] & ~p.bitboards[wtm][OCCUPIED]; b;) {
    int to = PopSquare<wtm>(b);
    if (Attacked(tree, to, enemy)) continue;
    // Attacked still sees the king on its old square, shielding what lies behind it. With a rook
    // on e8 and the king on e4 the checking direction is -8, and e3 is also -8 from the king, so
    // it is dropped. Taking an adjacent slider runs the opposite way and passes.
    int d = line_direction[king][to];
    if (d == checking_line[0] || d == checking_line[1]) continue;
    *list++ = MakeMoveWord(king, to, KING, Victim(p, to));
  }
  if (n != 1) return list;

  const Bitboard occupied = Occupied(p);
  auto unpinned = [&](Bitboard men) {
    Bitboard free = 0;
    for (Bitboard b = men; b; b &= b - 1)
      if (!PinnedOnKing(tree, wtm, LSB(b))) free |= square_mask[LSB(b)];
    return free;
  };
  // A pinned man can neither block nor capture the checker.
  const Bitboard free_men =
      unpinned(p.bitboards[wtm][OCCUPIED] & ~p.bitboards[wtm][KING]);
  list = PieceMoves<wtm>(p, list, targets, free_men);

  const Bitboard pawns = p.bitboards[wtm][PAWN] & free_men;
  const Bitboard empty = ~occupied;
  // Not yet limited to `targets`: a double push may block the line though the square it passes
  // does not.
  const Bitboard single = Shift<wtm>(pawns, kForward<wtm>) & empty;
  Bitboard doubles = Shift<wtm>(single & (wtm ? rank3_mask : rank6_mask),
                                kForward<wtm>) & empty & targets;
  while (doubles) {
    int to = PopSquare<wtm>(doubles);
    *list++ = MakeMoveWord(to - 2 * kForward<wtm>, to, PAWN);
  }
  for (Bitboard b = single & targets; b;) {
    int to = PopSquare<wtm>(b);
    if (square_mask[to] & kLastRank<wtm>)
      list = Promotions(list, to - kForward<wtm>, to, 0);
    else
      *list++ = MakeMoveWord(to - kForward<wtm>, to, PAWN);
  }

  const int ep = tree->status[ply].enpassant;
  Bitboard capture_targets = p.bitboards[enemy][OCCUPIED];
  if (ep) capture_targets |= square_mask[ep];
  // After this the en passant square remains just when landing there blocks the check.
  capture_targets &= targets;
  // Taking en passant removes a checker that has just made its double push.
  if (ep && (checkers & square_mask[ep - kForward<wtm>]))
    capture_targets |= square_mask[ep];
  for (int side_step = 0; side_step < 2; side_step++) {
    const int step = side_step ? kCaptureH<wtm> : kCaptureA<wtm>;
    Bitboard b = (side_step ? CaptureTargetsH<wtm>(pawns)
                            : CaptureTargetsA<wtm>(pawns)) & capture_targets;
    while (b) {
      int to = PopSquare<wtm>(b);
      int from = to - step;
      if (square_mask[to] & kLastRank<wtm>) {
        list = Promotions(list, from, to, Victim(p, to));
      } else if (p.board[to]) {
        *list++ = MakeMoveWord(from, to, PAWN, Victim(p, to));
      } else {
        // En passant: the vanished victim may uncover a line to the king.
        const int victim = to - kForward<wtm>;
        // Two men leave their squares at once, which PinnedOnKing cannot see as it looks at one
        // man. The capturer is put on its new square, where it may still block.
        const Bitboard after =
            (occupied & square_clear_mask[from] & square_clear_mask[victim]) |
            square_mask[to];
        const Bitboard enemy_men = p.bitboards[enemy][OCCUPIED];
        // Looks outward from the king: an enemy slider met on a line it can use would be giving
        // check, so the capture is dropped.
        if ((BishopAttacks(king, after) & p.bishops_queens & enemy_men) ||
            (RookAttacks(king, after) & p.rooks_queens & enemy_men))
          continue;
        *list++ = MakeMoveWord(from, to, PAWN, PAWN);
      }
    }
  }
  return list;
}

}  // namespace

// Turns the run-time side into the template argument. The result points one past the last move
// written; nothing in the list itself marks its end.
Move* GenerateCaptures(SearchTree* tree, int ply, int wtm, Move* list) {
  return wtm ? Captures<WHITE>(tree, ply, list) : Captures<BLACK>(tree, ply, list);
}

Move* GenerateNonCaptures(SearchTree* tree, int ply, int wtm, Move* list) {
  return wtm ? NonCaptures<WHITE>(tree, ply, list)
             : NonCaptures<BLACK>(tree, ply, list);
}

Move* GenerateCheckEvasions(SearchTree* tree, int ply, int wtm, Move* list) {
  return wtm ? Evasions<WHITE>(tree, ply, list) : Evasions<BLACK>(tree, ply, list);
}

// The answer does not depend on a move, so a man that could still slide along its pin counts as
// pinned too.
int PinnedOnKing(SearchTree* tree, int wtm, int square) {
  const Position& p = tree->position;
  const int king = KingSquare(p, wtm);
  const int d = line_direction[square][king];
  if (!d) return 0;
  const Bitboard occupied = Occupied(p);
  Bitboard a, sliders;
  // 1 is a rank, 8 a file, 7 and 9 the diagonals; the sign only tells which way the king lies.
  switch (d < 0 ? -d : d) {
    case 1:
      a = RookAttacks(square, occupied) & rank_bitboard[Rank(square)];
      sliders = p.rooks_queens;
      break;
    case 8:
      a = RookAttacks(square, occupied) & file_bitboard[File(square)];
      sliders = p.rooks_queens;
      break;
    case 7:
      a = BishopAttacks(square, occupied) &
          (ray_plus7[square] | ray_minus7[square]);
      sliders = p.bishops_queens;
      break;
    default:
      a = BishopAttacks(square, occupied) &
          (ray_plus9[square] | ray_minus9[square]);
      sliders = p.bishops_queens;
      break;
  }
  // `a` runs both ways from the man up to the first man met. The king must be met one way and a
  // fitting enemy slider the other. King e1, knight e2 and enemy rook e8 give 1; a further man on
  // e5 hides the rook and gives 0.
  if (!(a & square_mask[king])) return 0;
  return (a & sliders & p.bitboards[1 - wtm][OCCUPIED]) ? 1 : 0;
}

// Squares strictly between king `a` and checker `b`, with `direction` running from b to a. King e4
// (28), checker e8 (60), direction -8: the rays from 36 and 60 share e4 downwards, and the XOR
// leaves e5, e6 and e7. For neighbours a - direction is b, so the result is empty.
Bitboard InterposeSquares(int direction, int a, int b) {
  const Bitboard* ray = RayTable(direction);
  if (!ray) return 0;
  return ray[a - direction] ^ ray[b];
}

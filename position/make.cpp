// Make and unmake: every derived field, both keys, the next ply's status and
// the repetition list kept incrementally from the move word alone.
#include <cstring>

#include "position/position.h"

namespace {
// Black, White.
constexpr int king_side_destination[2] = {62, 6};
// Black, White, as in the other tables here. These are the rook's home corners, also used to see
// when a castling right is lost.
constexpr int queen_side_corner[2] = {56, 0};
constexpr int queen_side_rook_to[2] = {59, 3};
constexpr int king_side_corner[2] = {63, 7};
constexpr int king_side_rook_to[2] = {61, 5};
// Steps from a destination one rank back towards the mover. This gives both the victim of an
// en-passant capture and the square a double push has passed over.
constexpr int enpassant_offset[2] = {8, -8};

inline int Code(int side, int type) { return side ? type : -type; }

// The rook's squares of a castling move whose king lands on `king_to`.
inline void CastlingRookSquares(int wtm, int king_to, int& rf, int& rt) {
  // A destination other than the king-side one counts as queen side, so this is for castling moves
  // only. White's king landing on 6 moves the rook from 7 to 5; Black's landing on 58 moves it
  // from 56 to 59.
  const bool king_side = king_to == king_side_destination[wtm];
  rf = king_side ? king_side_corner[wtm] : queen_side_corner[wtm];
  rt = king_side ? king_side_rook_to[wtm] : queen_side_rook_to[wtm];
}

// Drops the oldest half of a full repetition list; older positions are the
// least likely to repeat.
void ShrinkRepList(SearchTree* tree, int side) {
  constexpr int keep = REP_LIST_SIZE / 2;
  std::memmove(tree->rep_list[side],
               tree->rep_list[side] + (REP_LIST_SIZE - keep),
               keep * sizeof(uint64_t));
  tree->rep_index[side] = keep;
}
}  // namespace

// Plays a move that must fit the board, with its captured type recorded correctly; whether the own
// king is left in check is not tested here. Both keys are saved under `ply` and the new status is
// written to ply + 1. status[ply] stays as it was, which is why UnmakeMove has no status to
// restore.
void MakeMove(SearchTree* tree, int ply, Move move, int wtm) {
  Position& p = tree->position;
  const int enemy = 1 - wtm;
  if (tree->rep_index[wtm] >= REP_LIST_SIZE) [[unlikely]]
    ShrinkRepList(tree, wtm);
  // Stores the key from before the move, so each side's list holds the positions in which that
  // side was to move.
  tree->rep_list[wtm][tree->rep_index[wtm]++] = p.hash_key;
  PositionStatus& next = tree->status[ply + 1];
  next = tree->status[ply];
  tree->save_hash_key[ply] = p.hash_key;
  tree->save_pawn_hash_key[ply] = p.pawn_hash_key;
  // The en-passant right lasts for one move, so its key comes out whatever is played now.
  if (next.enpassant) {
    p.hash_key ^= enpassant_random[next.enpassant];
    next.enpassant = 0;
  }
  // Counted up first; pawn moves and captures set it back to zero below.
  next.rule_50_moves++;

  const int from = From(move), to = To(move), piece = Piece(move);
  int captured = Captured(move);
  const int promote = Promote(move);
  // Must be read before the mover is written to the board: an empty destination is what tells en
  // passant from an ordinary pawn capture.
  const int target_code = p.board[to];
  const int sign = wtm ? 1 : -1;

  // Move the man.
  const Bitboard ft = square_mask[from] | square_mask[to];
  // XOR with both squares clears `from` and sets `to` in one step. A captured man sits in the
  // enemy's bitboards and is taken off further down.
  p.bitboards[wtm][piece] ^= ft;
  p.bitboards[wtm][OCCUPIED] ^= ft;
  p.hash_key ^= piece_random[wtm][piece][from] ^ piece_random[wtm][piece][to];
  p.board[from] = 0;
  p.board[to] = static_cast<int8_t>(Code(wtm, piece));

  switch (piece) {
    case PAWN:
      p.pawn_hash_key ^=
          piece_random[wtm][PAWN][from] ^ piece_random[wtm][PAWN][to];
      if (captured == PAWN && target_code == 0) {
        // En passant: the victim stands behind the destination.
        const int s = to + enpassant_offset[wtm];
        // A black pawn going from 27 to 20 captures the pawn on 20 + 8 = 28.
        p.bitboards[enemy][PAWN] &= square_clear_mask[s];
        p.bitboards[enemy][OCCUPIED] &= square_clear_mask[s];
        p.hash_key ^= piece_random[enemy][PAWN][s];
        p.pawn_hash_key ^= piece_random[enemy][PAWN][s];
        p.board[s] = 0;
        p.material_evaluation += sign * pawn_value;
        PawnCount(p, enemy)--;
        p.TotalAllPieces--;
        // The victim is fully accounted for; clearing this keeps the general capture code below
        // from removing a man on `to`.
        captured = 0;
      } else if (promote) {
        // The pawn has already been moved to `to` in the bitboards and both keys, so it is taken
        // off there and the new piece put in its place. The pawn key loses the pawn for good.
        // OCCUPIED is already right.
        PawnCount(p, wtm)--;
        p.material_evaluation -= sign * pawn_value;
        p.bitboards[wtm][PAWN] &= square_clear_mask[to];
        p.hash_key ^= piece_random[wtm][PAWN][to] ^ piece_random[wtm][promote][to];
        p.pawn_hash_key ^= piece_random[wtm][PAWN][to];
        p.board[to] = static_cast<int8_t>(Code(wtm, promote));
        p.bitboards[wtm][promote] |= square_mask[to];
        p.material_evaluation += sign * PieceValue(promote);
        PieceUnits(p, wtm) += piece_units[promote];
        switch (promote) {
          case KNIGHT: p.TotalKnights[wtm]++; break;
          case BISHOP:
            p.bishops_queens |= square_mask[to];
            p.TotalBishops[wtm]++;
            break;
          case ROOK:
            p.rooks_queens |= square_mask[to];
            p.TotalRooks[wtm]++;
            break;
          case QUEEN:
            p.bishops_queens |= square_mask[to];
            p.rooks_queens |= square_mask[to];
            p.TotalQueens[wtm]++;
            break;
        }
      } else if (to - from == 16 || from - to == 16) {
        // Only a capturable double push leaves an en-passant square.
        if (enpassant_neighbours[to] & p.bitboards[enemy][PAWN]) {
          next.enpassant = static_cast<uint8_t>(to + enpassant_offset[wtm]);
          p.hash_key ^= enpassant_random[next.enpassant];
        }
      }
      next.rule_50_moves = 0;
      break;
    case KNIGHT:
      break;
    case BISHOP:
      // Clear and set rather than XOR: if an enemy bishop or queen is being captured, the bit of
      // `to` is already set and XOR would erase it.
      p.bishops_queens = (p.bishops_queens & square_clear_mask[from]) |
                         square_mask[to];
      break;
    case ROOK:
      p.rooks_queens = (p.rooks_queens & square_clear_mask[from]) |
                       square_mask[to];
      if (next.castle[wtm] > 0) {
        // Testing the bit first matters: the key is XORed in only when the right is really lost,
        // and a second XOR would take it out again.
        if (from == queen_side_corner[wtm] && (next.castle[wtm] & 2)) {
          next.castle[wtm] &= ~2;
          p.hash_key ^= castle_random[wtm][1];
        } else if (from == king_side_corner[wtm] && (next.castle[wtm] & 1)) {
          next.castle[wtm] &= ~1;
          p.hash_key ^= castle_random[wtm][0];
        }
      }
      break;
    case QUEEN:
      p.bishops_queens = (p.bishops_queens & square_clear_mask[from]) |
                         square_mask[to];
      p.rooks_queens = (p.rooks_queens & square_clear_mask[from]) |
                       square_mask[to];
      break;
    case KING:
      KingSquare(p, wtm) = to;
      if (next.castle[wtm] > 0) {
        // A king move gives up whatever rights remain, so the key of each one still held goes in.
        if (next.castle[wtm] & 2) p.hash_key ^= castle_random[wtm][1];
        if (next.castle[wtm] & 1) p.hash_key ^= castle_random[wtm][0];
        if (to - from != 2 && from - to != 2) {
          next.castle[wtm] = 0;
        } else {
          // A negative value records that the side castled, and at which ply. Tests for rights
          // look for values above zero, so it also means there are none left.
          next.castle[wtm] = static_cast<int8_t>(-ply);
          int rf, rt;
          CastlingRookSquares(wtm, to, rf, rt);
          const Bitboard rook_ft = square_mask[rf] | square_mask[rt];
          p.rooks_queens = (p.rooks_queens & square_clear_mask[rf]) |
                           square_mask[rt];
          // The king has been moved by the common code above; this moves the rook in the
          // bitboards, the key and the board.
          p.bitboards[wtm][ROOK] ^= rook_ft;
          p.bitboards[wtm][OCCUPIED] ^= rook_ft;
          p.hash_key ^= piece_random[wtm][ROOK][rf] ^ piece_random[wtm][ROOK][rt];
          p.board[rf] = 0;
          p.board[rt] = static_cast<int8_t>(Code(wtm, ROOK));
        }
      }
      break;
  }

  if (captured) {
    next.rule_50_moves = 0;
    p.TotalAllPieces--;
    // The type that now stands on `to`. The slider unions hold both colours, so it decides whether
    // the victim's bit has to stay: a rook taking a bishop clears bishops_queens but keeps its own
    // bit in rooks_queens.
    const int mover = promote ? promote : piece;
    p.hash_key ^= piece_random[enemy][captured][to];
    p.bitboards[enemy][captured] &= square_clear_mask[to];
    p.bitboards[enemy][OCCUPIED] &= square_clear_mask[to];
    p.material_evaluation += sign * PieceValue(captured);
    switch (captured) {
      case PAWN:
        p.pawn_hash_key ^= piece_random[enemy][PAWN][to];
        PawnCount(p, enemy)--;
        break;
      case KNIGHT:
        PieceUnits(p, enemy) -= 3;
        p.TotalKnights[enemy]--;
        break;
      case BISHOP:
        if (mover != BISHOP && mover != QUEEN)
          p.bishops_queens &= square_clear_mask[to];
        PieceUnits(p, enemy) -= 3;
        p.TotalBishops[enemy]--;
        break;
      case ROOK:
        if (mover != ROOK && mover != QUEEN)
          p.rooks_queens &= square_clear_mask[to];
        // A rook captured in its home corner takes the castling right with it, though its owner
        // has not moved.
        if (next.castle[enemy] > 0) {
          if (to == queen_side_corner[enemy] && (next.castle[enemy] & 2)) {
            next.castle[enemy] &= ~2;
            p.hash_key ^= castle_random[enemy][1];
          } else if (to == king_side_corner[enemy] &&
                     (next.castle[enemy] & 1)) {
            next.castle[enemy] &= ~1;
            p.hash_key ^= castle_random[enemy][0];
          }
        }
        PieceUnits(p, enemy) -= 5;
        p.TotalRooks[enemy]--;
        break;
      case QUEEN:
        // A queen is in both unions, so the bit is cleared only in those the capturing man does
        // not belong to.
        if (mover == BISHOP) {
          p.rooks_queens &= square_clear_mask[to];
        } else if (mover == ROOK) {
          p.bishops_queens &= square_clear_mask[to];
        } else if (mover != QUEEN) {
          p.rooks_queens &= square_clear_mask[to];
          p.bishops_queens &= square_clear_mask[to];
        }
        PieceUnits(p, enemy) -= 9;
        p.TotalQueens[enemy]--;
        break;
    }
  }
}

// Takes back the latest move; ply, move and wtm must be those given to MakeMove, and moves come
// back in reverse order. The keys are copied from the saved ones, so the code below handles only
// bitboards, board and counts.
void UnmakeMove(SearchTree* tree, int ply, Move move, int wtm) {
  Position& p = tree->position;
  const int enemy = 1 - wtm;
  p.hash_key = tree->save_hash_key[ply];
  p.pawn_hash_key = tree->save_pawn_hash_key[ply];
  tree->rep_index[wtm]--;

  const int from = From(move), to = To(move), piece = Piece(move);
  int captured = Captured(move);
  const int promote = Promote(move);
  const int sign = wtm ? 1 : -1;
  const Bitboard ft = square_mask[from] | square_mask[to];
  p.bitboards[wtm][piece] ^= ft;
  p.bitboards[wtm][OCCUPIED] ^= ft;
  // Cleared for now; a captured man is put back at the end.
  p.board[to] = 0;
  p.board[from] = static_cast<int8_t>(Code(wtm, piece));

  switch (piece) {
    case PAWN:
      // The board no longer shows whether `to` was empty, so the status of this ply decides. An
      // en-passant square is empty before the capture, so an ordinary pawn capture cannot match
      // it.
      if (captured == PAWN && tree->status[ply].enpassant == to) {
        const int s = to + enpassant_offset[wtm];
        p.TotalAllPieces++;
        p.bitboards[enemy][PAWN] |= square_mask[s];
        p.bitboards[enemy][OCCUPIED] |= square_mask[s];
        p.board[s] = static_cast<int8_t>(Code(enemy, PAWN));
        p.material_evaluation -= sign * pawn_value;
        PawnCount(p, enemy)++;
        captured = 0;
      }
      if (promote) {
        PawnCount(p, wtm)++;
        // The promoted pawn was no longer in the pawn bitboard, so the XOR above has set its bit
        // on `to` as well as on `from`; this removes the stray one.
        p.bitboards[wtm][PAWN] &= square_clear_mask[to];
        p.bitboards[wtm][OCCUPIED] &= square_clear_mask[to];
        p.bitboards[wtm][promote] &= square_clear_mask[to];
        p.material_evaluation -= sign * (PieceValue(promote) - pawn_value);
        PieceUnits(p, wtm) -= piece_units[promote];
        switch (promote) {
          case KNIGHT: p.TotalKnights[wtm]--; break;
          case BISHOP:
            p.bishops_queens &= square_clear_mask[to];
            p.TotalBishops[wtm]--;
            break;
          case ROOK:
            p.rooks_queens &= square_clear_mask[to];
            p.TotalRooks[wtm]--;
            break;
          case QUEEN:
            p.bishops_queens &= square_clear_mask[to];
            p.rooks_queens &= square_clear_mask[to];
            p.TotalQueens[wtm]--;
            break;
        }
      }
      break;
    case KNIGHT:
      break;
    case BISHOP:
      // XOR is enough here: the mover's own bit is on `to`, and a captured slider's bit is set
      // again further down.
      p.bishops_queens ^= ft;
      break;
    case ROOK:
      p.rooks_queens ^= ft;
      break;
    case QUEEN:
      p.bishops_queens ^= ft;
      p.rooks_queens ^= ft;
      break;
    case KING:
      KingSquare(p, wtm) = from;
      // Recognised by the two-square step alone, as MakeMove does; the rights themselves are
      // intact in status[ply].
      if (to - from == 2 || from - to == 2) {
        int rf, rt;
        CastlingRookSquares(wtm, to, rf, rt);
        const Bitboard rook_ft = square_mask[rf] | square_mask[rt];
        p.rooks_queens ^= rook_ft;
        p.bitboards[wtm][ROOK] ^= rook_ft;
        p.bitboards[wtm][OCCUPIED] ^= rook_ft;
        p.board[rt] = 0;
        p.board[rf] = static_cast<int8_t>(Code(wtm, ROOK));
      }
      break;
  }

  // Must come after the mover has left `to`, since the steps above clear that square in the board
  // and the slider unions.
  if (captured) {
    p.TotalAllPieces++;
    p.bitboards[enemy][captured] |= square_mask[to];
    p.bitboards[enemy][OCCUPIED] |= square_mask[to];
    p.material_evaluation -= sign * PieceValue(captured);
    p.board[to] = static_cast<int8_t>(Code(enemy, captured));
    switch (captured) {
      case PAWN: PawnCount(p, enemy)++; break;
      case KNIGHT:
        PieceUnits(p, enemy) += 3;
        p.TotalKnights[enemy]++;
        break;
      case BISHOP:
        p.bishops_queens |= square_mask[to];
        PieceUnits(p, enemy) += 3;
        p.TotalBishops[enemy]++;
        break;
      case ROOK:
        p.rooks_queens |= square_mask[to];
        PieceUnits(p, enemy) += 5;
        p.TotalRooks[enemy]++;
        break;
      case QUEEN:
        p.bishops_queens |= square_mask[to];
        p.rooks_queens |= square_mask[to];
        PieceUnits(p, enemy) += 9;
        p.TotalQueens[enemy]++;
        break;
    }
  }
}

// Plays a move of the game itself: made at ply 0, with the resulting status copied down so the
// next search starts from it. It is not meant to be unmade, as the repetition lists may have been
// emptied and status[0] is overwritten.
void MakeMoveRoot(SearchTree* tree, Move move, int wtm) {
  MakeMove(tree, 0, move, wtm);
  PositionStatus& s = tree->status[1];
  // Positions before an irreversible move can never repeat.
  if (s.rule_50_moves == 0) tree->rep_index[0] = tree->rep_index[1] = 0;
  // The root keeps only real rights or zero; marks of having castled belong to the plies of a
  // search.
  for (int side = 0; side < 2; side++)
    if (s.castle[side] < 0) s.castle[side] = 0;
  tree->status[0] = s;
}

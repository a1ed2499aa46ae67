// Helpers for the evaluation tests: squares by name and a tree set up the
// way Evaluate prepares it before it calls the terms.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "common.h"
#include "search/evaluation/evaluation.h"
#include "tests/unit/test_support.h"

inline int Sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
inline Bitboard Squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= 1ULL << Sq(n);
  return b;
}

// Gives the shared block its defaults once, when no test has made one.
void EnsureSharedState();

class EvaluationFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureSharedState(); }
  TreePtr tree = NewTree();

  // Sets the position up (castling as in the FEN at plies 0 and 1), makes
  // its side the game's side to move, fills the fields that Evaluate sets
  // before the terms and builds the pawn entry. Returns the side to move.
  int Set(const std::string& fen);
  // EvaluatePawns for one side on a fresh entry.
  int PawnsOf(int side);
};

inline void EnsureSharedState() {
  if (shared) return;
  alignas(SharedState) static unsigned char block[sizeof(SharedState)];
  shared = new (block) SharedState{};
  InitializeSharedData();
}

inline int EvaluationFixture::Set(const std::string& fen) {
  SearchTree* t = tree.get();
  int side = SetUpFen(t, fen);
  wtm = side;
  t->status[1] = t->status[0];
  const Position& p = t->position;
  t->endgame = p.white_pieces < 15 || p.black_pieces < 15;
  for (int s = BLACK; s <= WHITE; s++)
    t->dangerous[s] = (p.TotalQueens[s] && PieceUnits(p, s) > 13) ||
                      (p.TotalRooks[s] > 1 && PieceUnits(p, s) > 15);
  t->tropism[BLACK] = t->tropism[WHITE] = 0;
  t->all_pawns = p.bitboards[WHITE][PAWN] | p.bitboards[BLACK][PAWN];
  PawnHashBuild(t);
  return side;
}

inline int EvaluationFixture::PawnsOf(int side) {
  PawnHashEntry& e = tree->pawn_score;
  std::memset(&e, 0, sizeof e);
  e.open_files = 0xFF;
  e.defended = 64;
  return EvaluatePawns(tree.get(), side);
}

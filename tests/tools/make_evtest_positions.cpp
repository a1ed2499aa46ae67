// Writes the position file of the evaluation symmetry test: random legal
// playouts from the start position, the perft positions and every EPD
// position of the shared test data, plus random endings of many material
// classes, and middle games and endings with promoted men (a third bishop
// or knight, a second queen, ...), and a few fixed king-and-pawn endings.
// Everything comes from one fixed seed, so the file is the same on every run.
//
//   make_evtest_positions <testdata directory> <output file>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

uint64_t rng_state = 0x7A561C0DE5EEDULL;
uint64_t Next() {
  uint64_t z = (rng_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

std::string Fen(const SearchTree* tree, int side) {
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int v = tree->position.board[Square(rank, file)];
      if (!v) {
        empty++;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      char c = " pnbrqk"[v < 0 ? -v : v];
      fen += v > 0 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += side == WHITE ? " w " : " b ";
  const PositionStatus& s = tree->status[0];
  std::string castle;
  if (s.castle[WHITE] > 0 && (s.castle[WHITE] & 1)) castle += 'K';
  if (s.castle[WHITE] > 0 && (s.castle[WHITE] & 2)) castle += 'Q';
  if (s.castle[BLACK] > 0 && (s.castle[BLACK] & 1)) castle += 'k';
  if (s.castle[BLACK] > 0 && (s.castle[BLACK] & 2)) castle += 'q';
  fen += castle.empty() ? "-" : castle;
  fen += " -";
  return fen;
}

std::vector<Move> LegalMoves(SearchTree* tree, int side) {
  Move list[256];
  Move* end = GenerateCaptures(tree, 0, side, list);
  end = GenerateNonCaptures(tree, 0, side, end);
  std::vector<Move> legal;
  for (Move* m = list; m < end; m++) {
    tree->status[1] = tree->status[0];
    MakeMove(tree, 0, *m, side);
    if (!Attacked(tree, KingSquare(tree->position, side), 1 - side)) legal.push_back(*m);
    UnmakeMove(tree, 0, *m, side);
  }
  return legal;
}

struct Output {
  std::vector<std::string> lines;
  int count = 0;
  void Add(const std::string& fen, const char* kind) {
    char id[64];
    std::snprintf(id, sizeof id, " id %s.%d", kind, ++count);
    lines.push_back(fen + id);
  }
};

// Sets `fen` up through the real set-up code; false when it is rejected.
bool SetUp(const std::string& fen) {
  SetBoardForTests(fen);
  return Fen(tree0, wtm).substr(0, fen.find(' ')) == fen.substr(0, fen.find(' '));
}

// Plays random legal moves from the position set up, writing a sample now
// and then (always after the opening's first `skip` plies).
void Playout(Output& out, int plies, int every, int skip, const char* kind) {
  int side = wtm;
  for (int ply = 0; ply < plies; ply++) {
    if (ply >= skip && Below(every) == 0) out.Add(Fen(tree0, side), kind);
    std::vector<Move> legal = LegalMoves(tree0, side);
    if (legal.empty() || tree0->status[0].rule_50_moves >= 100) return;
    // Captures now and then come first, so that material comes off.
    Move move = legal[Below(static_cast<int>(legal.size()))];
    if (Below(3) == 0)
      for (Move m : legal)
        if (Captured(m)) {
          move = m;
          break;
        }
    MakeMoveRoot(tree0, move, side);
    side = 1 - side;
    wtm = side;
  }
}

// A random legal placement of the men of `white` and `black` (letters
// "KQRBNP"); pawns only on `pawn_files` when given.
bool RandomEnding(Output& out, const char* white, const char* black, uint8_t pawn_files,
                  const char* kind) {
  for (int attempt = 0; attempt < 200; attempt++) {
    int8_t board[64] = {};
    bool ok = true;
    for (int side = WHITE; side >= BLACK && ok; side--) {
      for (const char* c = side == WHITE ? white : black; *c && ok; c++) {
        int type = static_cast<int>(std::strchr(" PNBRQK", *c) - " PNBRQK");
        int sq = -1;
        for (int tries = 0; tries < 100 && sq < 0; tries++) {
          int s = Below(64);
          if (board[s]) continue;
          if (type == PAWN && (Rank(s) == 0 || Rank(s) == 7)) continue;
          if (type == PAWN && pawn_files && !(pawn_files & (1 << File(s)))) continue;
          sq = s;
        }
        if (sq < 0) ok = false;
        else board[sq] = static_cast<int8_t>(side == WHITE ? type : -type);
      }
    }
    if (!ok) continue;
    int wk = -1, bk = -1;
    for (int s = 0; s < 64; s++) {
      if (board[s] == KING) wk = s;
      if (board[s] == -KING) bk = s;
    }
    if (std::abs(Rank(wk) - Rank(bk)) <= 1 && std::abs(File(wk) - File(bk)) <= 1) continue;
    std::memcpy(tree0->position.board, board, sizeof board);
    int side = Below(2);
    tree0->status[0] = PositionStatus{};
    std::string fen = Fen(tree0, side);
    if (!SetUp(fen)) continue;
    if (Attacked(tree0, KingSquare(tree0->position, 1 - side), side)) continue;
    out.Add(fen, kind);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_evtest_positions <testdata directory> <output file>\n");
    return 2;
  }
  InitializeTablesForTests();
  ResetGameForTests();
  shared->display_options = 0;  // set-up complaints stay quiet
  Output out;

  // Openings and middle games from the start position.
  for (int game = 0; game < 60; game++) {
    SetUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    Playout(out, 90, 9, 2, "game");
  }
  // From the perft positions and every test-suite position.
  std::vector<std::string> sources = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
  };
  for (const char* name : {"wac.epd", "bratko-kopec.epd"}) {
    std::ifstream in(std::string(argv[1]) + "/" + name);
    if (!in) {
      std::fprintf(stderr, "cannot read %s/%s\n", argv[1], name);
      return 1;
    }
    for (std::string line; std::getline(in, line);) {
      size_t end = 0;
      for (int words = 0; words < 4 && end != std::string::npos; words++)
        end = line.find(' ', end + (words ? 1 : 0));
      if (end == std::string::npos || line.empty()) continue;
      sources.push_back(line.substr(0, end));
    }
  }
  for (const std::string& fen : sources) {
    if (!SetUp(fen)) continue;
    out.Add(Fen(tree0, wtm), "suite");
    Playout(out, 120, 30, 1, "suite");
  }

  // Endings by material class; some with rook pawns only.
  struct Class {
    const char *white, *black;
    uint8_t pawn_files;
    int count;
  } classes[] = {
      {"KP", "K", 0, 20},       {"KPP", "KP", 0, 20},      {"KPP", "KPP", 0, 20},
      {"KPPP", "KPP", 0, 20},   {"KPPPP", "KPPP", 0, 15},  {"KP", "KP", 0x81, 15},
      {"KPP", "K", 0x81, 10},   {"KN", "K", 0, 5},         {"KB", "K", 0, 5},
      {"KNN", "K", 0, 10},      {"KNN", "KP", 0, 10},      {"KBN", "K", 0, 20},
      {"KBB", "K", 0, 10},      {"KBB", "KB", 0, 10},      {"KBB", "KN", 0, 15},
      {"KR", "K", 0, 10},       {"KQ", "K", 0, 10},        {"KR", "KN", 0, 10},
      {"KR", "KB", 0, 10},      {"KQ", "KR", 0, 10},       {"KRR", "KR", 0, 10},
      {"KQ", "KQ", 0, 10},      {"KBP", "K", 0x81, 20},    {"KBPP", "K", 0x81, 10},
      {"KBP", "KB", 0x81, 15},  {"KBPP", "KBP", 0, 20},    {"KBPPP", "KBPP", 0, 20},
      {"KNP", "K", 0, 10},      {"KNP", "KP", 0, 10},      {"KRP", "KR", 0, 25},
      {"KRPP", "KRP", 0, 20},   {"KQP", "KQ", 0, 10},      {"KRP", "KB", 0, 10},
      {"KRB", "KR", 0, 10},     {"KQRPP", "KQRPP", 0, 15}, {"KRBPPP", "KRNPPP", 0, 15},
      {"KQRBNPPPPP", "KQRBNPPPPP", 0, 20},                 {"KRRBBPPPPPP", "KQRNNPPPPP", 0, 15},
  };
  for (const Class& c : classes)
    for (int i = 0; i < c.count; i++)
      RandomEnding(out, c.white, c.black, c.pawn_files, "ending");

  // Promoted men: a third bishop or knight, a second queen, a third rook,
  // in middle games and endings. They come last, so that the positions
  // above stay as they were.
  const char* promoted_sources[] = {
      "r3k1Nr/Pppp1ppp/1b3nb1/nPP5/BB2P3/q4N2/P2P2PP/b2Q1RK1 b kq -",
      "4B3/2k5/5BN1/8/8/5P1p/4B2K/8 w - -",
      "7r/8/k1p4b/4b3/5p2/5K2/2b5/8 b - -",
      "rnbqkbnr/pppppppp/8/8/8/4B3/PPPP1PPP/RNBQKBNR w KQkq -",
      "rnbqkbnr/ppp1pppp/3b4/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -",
      "rnbqkbnr/pppp1ppp/4n3/8/8/2N5/PPPPPPP1/RNBQKBNR w KQkq -",
      "rnbqkbnr/pp1ppppp/8/8/8/3Q4/PPPPPPP1/RNBQKBNR b KQkq -",
      "rnbqkbnr/ppppppp1/8/8/3q4/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r1bqkbnr/pppp1ppp/2n1r3/8/8/3R4/PPPPPPP1/R1BQKBNR w Kkq -",
  };
  for (const char* fen : promoted_sources) {
    if (!SetUp(fen)) continue;
    out.Add(Fen(tree0, wtm), "promoted");
    for (int game = 0; game < 6; game++) {
      SetUp(fen);
      Playout(out, 80, 8, 1, "promoted");
    }
  }
  const Class promoted[] = {
      {"KBBB", "K", 0, 10},         {"KBBB", "KR", 0, 10},        {"KBBBP", "KBP", 0, 10},
      {"KBBBB", "KQ", 0, 5},        {"KNNN", "K", 0, 5},          {"KNNN", "KQ", 0, 5},
      {"KNNNP", "KNP", 0, 5},       {"KQQ", "KQ", 0, 10},         {"KQQ", "KRR", 0, 5},
      {"KQQP", "KQP", 0, 5},        {"KRRR", "KQ", 0, 5},         {"KRRRP", "KRRP", 0, 5},
      {"KBBBPP", "KBP", 0x81, 5},   {"KQQBBBPP", "KQRRPPP", 0, 10},
      {"KQQRBBBNNPPPP", "KQRRBBNNPPPPP", 0, 15},                 {"KQRRRBBNNNPPP", "KQQRBBBNPPPP", 0, 15},
  };
  for (const Class& c : promoted)
    for (int i = 0; i < c.count; i++)
      RandomEnding(out, c.white, c.black, c.pawn_files, "promoted");

  // King escorts decided by the opposition alone, with their mirror images
  // and either side to move. Last, so that the lines above stay as they were.
  const char* escorts[] = {
      "8/8/8/4K3/4P3/4k3/8/8", "8/8/8/3K4/3P4/3k4/8/8",
      "8/8/4K3/4p3/4k3/8/8/8", "8/8/3K4/3p4/3k4/8/8/8",
  };
  for (const char* board : escorts)
    for (const char* side : {" w - -", " b - -"})
      if (SetUp(std::string(board) + side)) out.Add(Fen(tree0, wtm), "escort");

  std::FILE* f = std::fopen(argv[2], "w");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  for (const std::string& line : out.lines) std::fprintf(f, "%s\n", line.c_str());
  std::fprintf(f, "end\n");
  std::fclose(f);
  std::fprintf(stderr, "%zu positions\n", out.lines.size());
  return 0;
}

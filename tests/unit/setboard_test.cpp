// FEN set-up: accepted fields, every malformed form with its messages and
// the fall-back, and what a set-up resets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interface/interface.h"
#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Last line of the expected output in the tests of a rejected set-up; it follows the "bad string"
// line.
constexpr const char* kFallback =
    "Illegal position, using normal initial chess position\n";

// Returns what the set-up printed, so "" means it was accepted in silence. `special` is passed on:
// 0 clears the search state, 1 keeps most of it, as NewSetUpClearsSearchStateAndRestoreKeepsIt
// shows.
std::string Load(const std::string& fen, int special = 0) {
  CaptureStdout();
  SetBoardForTests(fen, special);
  return GetCapturedStdout();
}

// Squares count from a1 = 0 along the ranks to h8 = 63: "e4" gives (4 - 1) * 8 + 4 = 28. Nothing
// is checked, so the name needs a lower-case file letter and a rank digit.
int Sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// Keeps a copy of the freshly reset game, against which ExpectStandardStart measures a set-up that
// should end in the normal start position.
class SetBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset must come before the copies, or what an earlier test left in the global tree would
    // become the reference.
    ResetGameForTests();
    start_position = tree0->position;
    start_status = tree0->status[0];
  }
  void ExpectStandardStart() {
    // Comparing the bytes of the whole struct covers the hash key and the other derived fields as
    // well as the board.
    EXPECT_EQ(std::memcmp(&tree0->position, &start_position, sizeof(Position)), 0);
    const PositionStatus& s = tree0->status[0];
    EXPECT_EQ(s.enpassant, start_status.enpassant);
    // Castling rights are bits: 1 for the king side, 2 for the queen side, so 3 is both.
    EXPECT_EQ(s.castle[WHITE], 3);
    EXPECT_EQ(s.castle[BLACK], 3);
    EXPECT_EQ(s.rule_50_moves, 0);
    EXPECT_EQ(wtm, WHITE);
  }
  Position start_position;
  PositionStatus start_status;
};

TEST_F(SetBoardTest, StartFenMatchesTheBuiltStartPosition) {
  // Starts from the wrong side to move and a stray pawn, so a set-up that left old values alone
  // would fail the comparison.
  wtm = BLACK;
  tree0->position.board[Sq("e4")] = PAWN;  // something to overwrite
  EXPECT_EQ(Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), "");
  ExpectStandardStart();
}

// One rejected text. The two closing lines, "bad string" and the fall-back, are the same in form
// for all cases and are added by the test.
struct Malformed {
  const char* fen;
  const char* messages;  // before the "bad string" line
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Malformed; a failing case is then shown by its FEN rather than as raw bytes.
void PrintTo(const Malformed& c, std::ostream* os) { *os << '"' << c.fen << '"'; }

// The fixture's SetUp runs anew for each parameter, so no case sees what the one before it left.
class SetBoardRejects : public SetBoardTest,
                        public ::testing::WithParamInterface<Malformed> {};

TEST_P(SetBoardRejects, PrintsReasonsThenFallsBackToTheStart) {
  const Malformed& c = GetParam();
  // Leave state behind that a half-done set-up would keep.
  tree0->status[0].enpassant = 20;
  // Zero rights and Black to move both differ from the start position's values, which
  // ExpectStandardStart asks for.
  tree0->status[0].castle[WHITE] = 0;
  wtm = BLACK;
  // The echo holds the board field alone. strcspn stops at the first space, or at the end if there
  // is none: "4k3/8/8/8/8/8/8/4K3 x" is echoed without " x", and an empty FEN gives an empty word.
  std::string board_word(c.fen, std::strcspn(c.fen, " "));
  // Exact equality fixes the order of the messages too, and lets no further output through.
  EXPECT_EQ(Load(c.fen), std::string(c.messages) + "bad string = \"" +
                              board_word + "\"\n" + kFallback);
  ExpectStandardStart();
}

// Messages add up in the order of the checks: the fields first, then the board as a whole. In
// "K1Q2" the 1 and the 2 report one bad character each, and the Q, with no rook on a1, then adds
// the mismatch. The rank message for en passant also covers a square on the right rank without a
// pawn in front of it, such as e3 with e4 empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetBoardRejects,
    ::testing::Values(
        // Nine pawns on rank 7: the field stops there, so the rest of the
        // board is empty and its checks report too.
        Malformed{"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                  "more than 8 squares on one rank\n"
                  "ERROR-- castling status does not match board position\n"
                  "illegal position, no white king\n"},
        Malformed{"4k4/8/8/8/8/8/8/4K3 w - -",
                  "more than 8 squares on one rank\n"
                  "illegal position, no white king\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 x", "side to move is bad\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3", "side to move is bad\n"},
        // One mismatch message, however many rights fail.
        Malformed{"4k3/8/8/8/8/8/8/R3K3 w KQkq -",
                  "ERROR-- castling status does not match board position\n"},
        // The king must be home too.
        Malformed{"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -",
                  "ERROR-- castling status does not match board position\n"},
        Malformed{"r2k3r/8/8/8/8/8/8/R3K2R w KQkq -",
                  "ERROR-- castling status does not match board position\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K2R w KX -", "castling status is bad.\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K2R w K1Q2 -",
                  "castling status is bad.\ncastling status is bad.\n"
                  "ERROR-- castling status does not match board position\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 w - e9", "enpassant status is bad.\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 w - i3", "enpassant status is bad.\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 w - E3", "enpassant status is bad.\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 w - e", "enpassant status is bad.\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 w - a1",
                  "enpassant status is bad (must be on 3rd/6th rank only.\n"},
        Malformed{"4k3/8/8/8/8/8/8/4K3 b - e3",
                  "enpassant status is bad (must be on 3rd/6th rank only.\n"},
        // A square the side to move cannot capture onto.
        Malformed{"4k3/8/8/4p3/8/8/8/4K3 b - e6",
                  "enpassant status is bad (must be on 3rd/6th rank only.\n"},
        Malformed{"4k3/8/8/8/4P3/8/8/4K3 w - e3",
                  "enpassant status is bad (must be on 3rd/6th rank only.\n"},
        Malformed{"4k3/8/8/4p3/8/8/8/4K3 w - e5",
                  "enpassant status is bad (must be on 3rd/6th rank only.\n"},
        // The target square itself must be empty.
        Malformed{"4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6",
                  "enpassant status is bad (must be on 3rd/6th rank only.\n"},
        Malformed{"4k3/8/8/x7/8/8/8/4K3 w - -",
                  "illegal position, no white king\n"},
        Malformed{"8/8/8/8/8/8/8/4K3 w - -", "illegal position, no black king\n"},
        Malformed{"4k3/8/8/8/P7/8/PPPPPPPP/4K3 w - -",
                  "illegal position, too many white pawns\n"},
        Malformed{"4k3/8/8/8/8/8/8/P3K3 w - -",
                  "illegal position, white pawns on first/eighth rank(s)\n"},
        Malformed{"p3k3/8/8/8/8/8/8/4K3 w - -",
                  "illegal position, black pawns on first/eighth rank(s)\n"},
        Malformed{"4k3/8/8/8/8/8/8/K3K3 w - -",
                  "illegal position, too many white kings\n"},
        Malformed{"4k2k/8/8/8/8/8/8/4K3 b - -",
                  "illegal position, too many black kings\n"},
        Malformed{"4k3/8/8/8/8/8/8/4R1K1 w - -",
                  "ERROR side not on move is in check!\n"},
        Malformed{"", "side to move is bad\n"
                      "illegal position, no white king\n"
                      "illegal position, no black king\n"}));

TEST_F(SetBoardTest, OverLongBoardWordIsEchoedWhole) {
  // Eight pawns fill rank 8 and the ninth ends the field. That is why the output complains of
  // pawns on the eighth rank and of both kings missing, but not of too many black pawns.
  const std::string word(2000, 'p');
  const char* words[] = {word.c_str(), "w"};
  CaptureStdout();
  // Calls SetBoard with the words already split; the count must match the array, here the board
  // and the side only.
  SetBoard(&tree0->status[0], 2, words, 0);
  EXPECT_EQ(GetCapturedStdout(),
            "more than 8 squares on one rank\n"
            "illegal position, no white king\n"
            "illegal position, no black king\n"
            "illegal position, black pawns on first/eighth rank(s)\n"
            "bad string = \"" + word + "\"\n" + kFallback);
  ExpectStandardStart();
}

// One accepted text with the state expected after it. `enpassant` is what the set-up keeps, not
// what the FEN says: an e6 that is dropped has "" here.
struct Accepted {
  const char* fen;
  int side;
  int castle_white, castle_black;
  const char* enpassant;  // "" for none
};
void PrintTo(const Accepted& c, std::ostream* os) { *os << '"' << c.fen << '"'; }

class SetBoardAccepts : public SetBoardTest,
                        public ::testing::WithParamInterface<Accepted> {};

TEST_P(SetBoardAccepts, SetsFieldsSilentlyWithConsistentKeys) {
  const Accepted& c = GetParam();
  EXPECT_EQ(Load(c.fen), "");
  const PositionStatus& s = tree0->status[0];
  EXPECT_EQ(wtm, c.side);
  EXPECT_EQ(s.castle[WHITE], c.castle_white);
  EXPECT_EQ(s.castle[BLACK], c.castle_black);
  // Sq reads two characters, so "" must be caught first. 0 can stand for no square because a1 is
  // never an en-passant target.
  EXPECT_EQ(s.enpassant, c.enpassant[0] ? Sq(c.enpassant) : 0);
  // Holds for the case with the counters "45 80" too: the set-up does not take them over.
  EXPECT_EQ(s.rule_50_moves, 0);
  // The rebuild works on a copy, so that the position as set up stays untouched for the
  // comparison. A derived field that does not fit the final board and status shows up as a
  // difference.
  Position recount = tree0->position;
  RecomputePosition(recount, s);
  EXPECT_EQ(std::memcmp(&recount, &tree0->position, sizeof recount), 0);
}

// The fields after the side may be missing, and text after a "-" is ignored. The far-edge cases
// use a5 and h4 because their numbers, 32 and 31, are adjacent although the squares are not: a
// test by number alone would take one pawn for the other's neighbour.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetBoardAccepts,
    ::testing::Values(
        // Letters combine: a second K is still the king side only.
        Accepted{"4k3/8/8/8/8/8/8/4K2R w KK -", WHITE, 1, 0, ""},
        Accepted{"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", BLACK, 3, 3, ""},
        Accepted{"r3k3/8/8/8/8/8/8/4K3 w q -", WHITE, 0, 2, ""},
        Accepted{"4k3/8/8/8/8/8/8/4K3 w -x -", WHITE, 0, 0, ""},
        Accepted{"4k3/8/8/8/8/8/8/4K3 w", WHITE, 0, 0, ""},
        Accepted{"4k3/8/8/8/8/8/8/4K2* b", BLACK, 0, 0, ""},
        // No capture can follow: the square is dropped without a word.
        Accepted{"4k3/8/8/4p3/8/8/8/4K3 w - e6", WHITE, 0, 0, ""},
        Accepted{"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", WHITE, 0, 0, "e6"},
        Accepted{"4k3/8/8/8/4Pp2/8/8/4K3 b - e3", BLACK, 0, 0, "e3"},
        // A pawn on the far edge is no neighbour.
        Accepted{"4k3/8/8/p7/7P/8/8/4K3 w - a6", WHITE, 0, 0, ""},
        Accepted{"4k3/8/8/p7/7P/8/8/4K3 b - h3", BLACK, 0, 0, ""},
        Accepted{"4k3/4p3/8/4p3/8/8/8/4K3 w - e6", WHITE, 0, 0, "e6"},
        Accepted{"4k3/8/8/8/8/8/8/4K3 w - - 45 80", WHITE, 0, 0, ""},
        Accepted{"4k3/8/8/8/8/8/8/4K3 w - -x", WHITE, 0, 0, ""},
        // No castling field, as an interface writes it for a variant
        // without castling: the en-passant field and the counters follow.
        Accepted{"krnnrqbb/pppppppp/8/8/8/8/PPPPPPPP/KRNNRQBB w - 0 1", WHITE, 0, 0, ""},
        Accepted{"4k3/8/8/3Pp3/8/8/8/4K3 w e6 0 1", WHITE, 0, 0, "e6"},
        Accepted{"4k3/8/8/8/4Pp2/8/8/4K3 b e3", BLACK, 0, 0, "e3"}));

TEST_F(SetBoardTest, BoardFieldEndsAtAnUnknownCharacterOrTheEighthSlash) {
  // On rank 6 the king lands on e6, three empty squares follow and the x ends the field, so "pppp"
  // is never read and two men remain.
  EXPECT_EQ(Load("4k3/8/4K3x/pppp/8 w - -"), "");
  EXPECT_EQ(PopCnt(Occupied(tree0->position)), 2);
  EXPECT_EQ(tree0->position.board[Sq("e6")], KING);
  // The eighth slash would open a ninth rank; the four pawns after it must not reach the board.
  EXPECT_EQ(Load("4k3/8/8/8/8/8/8/4K3/PPPP w - -"), "");
  EXPECT_EQ(PopCnt(Occupied(tree0->position)), 2);
}

// The perft positions set up here and by the test helper agree, and count.
TEST_F(SetBoardTest, PerftPositionsThroughSetBoard) {
  // `counts` holds the leaf counts for depths 1, 2 and 3, at index depth - 1.
  struct Case {
    const char* fen;
    uint64_t counts[3];
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", {20, 400, 8902}},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
       {48, 2039, 97862}},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812}},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
       {6, 264, 9467}},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", {44, 1486, 62379}},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
       {46, 2079, 89890}},
  };
  // A second tree, filled by SetUpFen, so that two separate set-up routines are compared byte by
  // byte before any moves are counted.
  auto reference = NewTree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(Load(c.fen), "");
    const int side = SetUpFen(reference.get(), c.fen);
    EXPECT_EQ(wtm, side);
    EXPECT_EQ(std::memcmp(&tree0->position, &reference->position,
                          sizeof(Position)), 0);
    EXPECT_EQ(std::memcmp(&tree0->status[0], &reference->status[0],
                          sizeof(PositionStatus)), 0);
    for (int depth = 1; depth <= 3; depth++) {
      // The count starts at ply 1, which needs the root's status copied there first. The total is
      // a global and is zeroed for each depth, or the depth 1 count would be carried into depth 2.
      tree0->status[1] = tree0->status[0];
      perft_total = 0;
      OptionPerft(tree0, 1, depth, wtm);
      EXPECT_EQ(perft_total, c.counts[depth - 1]) << "depth " << depth;
    }
  }
}

TEST_F(SetBoardTest, NewSetUpClearsSearchStateAndRestoreKeepsIt) {
  // Marks each piece of state with a value other than 0, so that clearing and keeping can be told
  // apart. It needs no captures, as it touches only globals.
  auto dirty = [] {
    tree0->killers[10][0] = 1234;
    tree0->rep_list[WHITE][3] = 99;
    tree0->rep_index[WHITE] = 5;
    tree0->rep_index[BLACK] = 4;
    tree0->pv[0].pathl = 7;
    tree0->pv[0].path_depth = 9;
    last_pv.pathl = 6;
    last_pv.path_depth = 8;
    last_mate_score = 32000;
    shared->moves_out_of_book = 3;
  };
  const char* fen = "4k3/8/8/8/8/8/8/4K3 b - -";
  dirty();
  // With special 1 the killers, the last line, the mate score and the book counter survive. The
  // repetition indexes go back to 0 even so, while the old entry in rep_list stays.
  EXPECT_EQ(Load(fen, 1), "");
  EXPECT_EQ(tree0->killers[10][0], 1234u);
  EXPECT_EQ(tree0->rep_list[WHITE][3], 99u);
  EXPECT_EQ(tree0->rep_index[WHITE], 0);
  EXPECT_EQ(tree0->rep_index[BLACK], 0);
  EXPECT_EQ(last_pv.pathl, 6);
  EXPECT_EQ(last_mate_score, 32000);
  EXPECT_EQ(shared->moves_out_of_book, 3);

  // Needed again: the set-up above has already zeroed rep_index, so its check below would
  // otherwise prove nothing.
  dirty();
  EXPECT_EQ(Load(fen, 0), "");
  EXPECT_EQ(tree0->killers[10][0], 0u);
  EXPECT_EQ(tree0->rep_list[WHITE][3], 0u);
  EXPECT_EQ(tree0->rep_index[WHITE], 0);
  EXPECT_EQ(tree0->pv[0].pathl, 0);
  EXPECT_EQ(tree0->pv[0].path_depth, 0);
  EXPECT_EQ(last_pv.pathl, 0);
  EXPECT_EQ(last_pv.path_depth, 0);
  EXPECT_EQ(last_mate_score, 0);
  EXPECT_EQ(shared->moves_out_of_book, 0);

  // A rejected set-up changes none of it.
  dirty();
  // Special 0 would clear the state if the text were accepted. Without kings it is rejected, and
  // the marks stay although the board falls back to the start.
  Load("8/8/8/8/8/8/8/8 w - -", 0);
  EXPECT_EQ(tree0->killers[10][0], 1234u);
  EXPECT_EQ(shared->moves_out_of_book, 3);
}

TEST_F(SetBoardTest, StoredStartPositionIsRestoredOrReportedWhole) {
  // InitializeChessBoard reads this global text in place of the normal start position. The killer
  // set next must survive, as with special 1.
  std::snprintf(initial_fen, sizeof initial_fen, "%s", "4k3/8/8/8/8/8/8/R3K3 b Q -");
  tree0->killers[1][1] = 77;
  CaptureStdout();
  InitializeChessBoard(&tree0->status[0]);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(wtm, BLACK);
  // Only Q is given, so the queen-side bit alone is set.
  EXPECT_EQ(tree0->status[0].castle[WHITE], 2);
  EXPECT_EQ(tree0->position.board[Sq("a1")], ROOK);
  EXPECT_EQ(tree0->killers[1][1], 77u);

  std::snprintf(initial_fen, sizeof initial_fen, "%s", "4k3/8/8/8/8/8/8/8 w - -");
  CaptureStdout();
  InitializeChessBoard(&tree0->status[0]);
  // Here the echo is the whole stored text with its side and fields, not just the board field as
  // from SetBoard. The fall-back is the normal start position, not the stored text again.
  EXPECT_EQ(GetCapturedStdout(),
            std::string("illegal position, no white king\n"
                        "bad string = \"4k3/8/8/8/8/8/8/8 w - -\"\n") +
                kFallback);
  ExpectStandardStart();

  // A stored text that fills its whole buffer is read without overrun.
  std::memset(initial_fen, 'p', sizeof initial_fen);
  // The buffer now has no terminating zero, so the reader has to stop by its size.
  CaptureStdout();
  InitializeChessBoard(&tree0->status[0]);
  const std::string out = GetCapturedStdout();
  // The quotes on both sides of the text pin its length: one character less than the buffer size.
  // A search is used instead of equality, which leaves the messages before it open.
  EXPECT_NE(out.find("bad string = \"" + std::string(INITIAL_FEN_SIZE - 1, 'p') +
                     "\"\n"),
            std::string::npos);
  ExpectStandardStart();
}

TEST_F(SetBoardTest, LogGetsTheBoardOnSuccessAndOnlyTheVerdictOnFailure) {
  log_file = std::tmpfile();
  ASSERT_NE(log_file, nullptr);
  // C requires a repositioning between writing to a stream and reading from it, which the first
  // rewind gives. `c` is an int so that EOF stays distinct from every character.
  auto log_text = [] {
    std::string text;
    std::rewind(log_file);
    for (int c; (c = std::fgetc(log_file)) != EOF;) text += static_cast<char>(c);
    std::rewind(log_file);
    return text;
  };
  Load("4k3/8/8/8/8/8/8/4K3 w - -");
  const std::string board = log_text();
  // Black men stand in angle brackets and White's in dashes; a dot marks an empty dark square, so
  // rank 8 begins with a blank and rank 1 with a dot.
  EXPECT_NE(board.find("    8  |   | . |   | . |<K>| . |   | . |\n"),
            std::string::npos);
  EXPECT_NE(board.find("    1  | . |   | . |   |-K-|   | . |   |\n"),
            std::string::npos);

  // A fresh file, so that the log read next holds nothing of the board written by the first
  // set-up.
  std::fclose(log_file);
  log_file = std::tmpfile();
  Load("4k3/8/8/8/8/8/8/4K3 x");
  // The reason, "side to move is bad", goes to standard output but not to the log, and no board is
  // logged either.
  EXPECT_EQ(log_text(), std::string("bad string = \"4k3/8/8/8/8/8/8/4K3\"\n") +
                            kFallback);
  std::fclose(log_file);
  // Cleared after closing, or later tests would write to a closed stream.
  log_file = nullptr;
}

}  // namespace

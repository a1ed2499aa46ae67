// The PGN reader: tags, move tokens, comments, variations and FEN tags.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

struct Item {
  int kind;
  std::string text;
  int play;
};

// A file holding `text`, with the reader reset to read it from the start.
FILE* PgnFile(const std::string& text) {
  FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  ReadPGN(nullptr, PGN_READ);
  return file;
}

// Every item of `text` read in `mode`, as the reader returns them.
std::vector<Item> ReadAll(const std::string& text, int mode = PGN_READ) {
  FILE* file = PgnFile(text);
  std::vector<Item> items;
  for (int kind; (kind = ReadPGN(file, mode)) != PGN_EOF;)
    items.push_back({kind, command_buffer, play_percentage});
  std::fclose(file);
  return items;
}

std::vector<std::string> Moves(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items)
    if (i.kind == PGN_MOVE) out.push_back(i.text);
  return out;
}

class PgnReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameForTests();
    AllocateCommandWords();
    shared->display_options = 0;
    wtm = WHITE;
  }
};

TEST_F(PgnReader, TagsGoToTheFirstNamedStringInOrder) {
  struct Case {
    const char* line;
    char* tag;
    const char* value;
  } cases[] = {
      {"[WhiteElo \"2700\"]", pgn_white_elo, "2700"},
      {"[White \"Kasparov\"]", pgn_white, "Kasparov"},
      {"[WhiteTeam \"Baku\"]", pgn_white, "Baku"},
      {"[EventDate \"1999\"]", pgn_event, "1999"},
      {"[BlackElo \"2600\"]", pgn_black_elo, "2600"},
      {"[Result \"0-1\"]", pgn_result, "0-1"},
  };
  for (const Case& c : cases) {
    pgn_white[0] = pgn_white_elo[0] = pgn_event[0] = 0;
    const auto items = ReadAll(std::string(c.line) + "\n");
    ASSERT_EQ(items.size(), 1u) << c.line;
    EXPECT_EQ(items[0].kind, PGN_TAG);
    EXPECT_EQ(items[0].text, c.line);
    EXPECT_STREQ(c.tag, c.value) << c.line;
  }
}

TEST_F(PgnReader, LongTagValueIsCut) {
  const std::string value(300, 'x');
  ReadAll("[Event \"" + value + "\"]\n");
  EXPECT_EQ(std::string(pgn_event), value.substr(0, TAG_SIZE - 1));
}

TEST_F(PgnReader, MoveTokensLoseTheirNumbers) {
  EXPECT_EQ(Moves(ReadAll("1. e4 e5 2. Nf3 12.Nc3 3... a6 $1 * \n")),
            (std::vector<std::string>{"e4", "e5", "Nf3", "Nc3", "a6"}));
  // Results keep their dash; zero castling loses its first digit.
  EXPECT_EQ(Moves(ReadAll("1-0 0-1 1/2-1/2 0-0\n")),
            (std::vector<std::string>{"-0", "-1", "/2-1/2", "-0"}));
}

TEST_F(PgnReader, CrLfLineEnds) {
  EXPECT_EQ(Moves(ReadAll("[Event \"x\"]\r\n\r\n1. e4 e5\r\n2. Nf3\r\n")),
            (std::vector<std::string>{"e4", "e5", "Nf3"}));
  EXPECT_STREQ(pgn_event, "x");
}

// A line is read whole: a move across byte 511 (or 1022) stays one token, and
// the line counts once in the line numbers.
TEST_F(PgnReader, LongLinesAreReadWhole) {
  for (const size_t at : {508u, 510u, 1020u}) {
    std::string line = "1. e4 {" + std::string(at - 9, 'x') + "}";
    ASSERT_EQ(line.size(), at - 1);
    line += " O-O-O+";
    int knights = 0;
    for (; line.size() < 3000; knights += 4) line += " Nf3 Nf6 Ng1 Ng8";
    FILE* file = PgnFile("[Event \"x\"]\n" + line + "\n\nZz9\n");
    std::vector<std::string> moves;
    int zz9_line = 0;
    for (int item; (item = ReadPGN(file, PGN_READ)) != PGN_EOF;) {
      if (item != PGN_MOVE) continue;
      moves.push_back(command_buffer);
      if (moves.back() == "Zz9") zz9_line = ReadPGN(file, PGN_LINE);
    }
    std::fclose(file);
    EXPECT_EQ(zz9_line, 4) << at;
    ASSERT_EQ(moves.size(), static_cast<size_t>(knights + 3)) << at;
    EXPECT_EQ(moves[0], "e4");
    EXPECT_EQ(moves[1], "O-O-O+") << at;
    EXPECT_EQ(moves[2], "Nf3") << at;
  }
}

// The same bound as every other text reader: a line longer than it is
// skipped; without a line end within it, the rest of the file is not read.
TEST_F(PgnReader, OverlongAndEndlessLines) {
  const std::string long_line(LINE_SKIP_LIMIT + 10, 'x');
  shared->display_options = 4095;
  testing::internal::CaptureStdout();
  FILE* file = PgnFile("e4\n" + long_line + "\nd4\n" + long_line + long_line + "\nc4\n");
  std::vector<std::string> moves;
  while (ReadPGN(file, PGN_READ) != PGN_EOF) moves.push_back(command_buffer);
  EXPECT_EQ(ReadPGN(file, PGN_READ), PGN_EOF) << "and it stays at the end";
  std::fclose(file);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(moves, (std::vector<std::string>{"e4", "d4"}));
  EXPECT_NE(out.find("ERROR.  PGN line 2 is longer than 1048576 characters, skipped\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("ERROR.  PGN line 4 has no end, the rest of the file is not read\n"),
            std::string::npos) << out;
}

TEST_F(PgnReader, PlayPercentageFollowsItsMoveOnly) {
  const auto items = ReadAll("e4 {play 60} e5 Nf3 { good move, play 25% } Nc6\n");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].play, 60);
  EXPECT_EQ(items[1].play, 0);
  EXPECT_EQ(items[2].play, 25);
  EXPECT_EQ(items[3].play, 0);
}

TEST_F(PgnReader, CommentsAndVariationsAreSkippedOrSuggested) {
  const std::string text = "e4 (1... c5 2. Nf3) e5 {a {nested} comment\nover lines} Nf3 (1...d5)\n";
  EXPECT_EQ(Moves(ReadAll(text)), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  const auto suggested = ReadAll(text, PGN_SUGGEST);
  std::vector<std::string> all;
  for (const Item& i : suggested) all.push_back(i.text);
  EXPECT_EQ(all, (std::vector<std::string>{"e4", "c5", "e5", "a", "Nf3", "1...d5"}));
}

TEST_F(PgnReader, UnclosedCommentEndsAfterAHundredLines) {
  std::string text;
  for (int i = 1; i < 10; i++) text += "e4\n";
  text += "{ never closed\n";
  for (int i = 11; i < 110; i++) text += "words\n";
  text += "Nf3 Nc6\n";
  shared->display_options = 4095;
  testing::internal::CaptureStdout();
  const auto items = ReadAll(text);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR.  comment spans over 100 lines, starting at line 10\n"),
            std::string::npos);
  EXPECT_EQ(Moves(items).back(), "Nc6");
}

TEST_F(PgnReader, FenTagSetsUpItsGameOnly) {
  const std::string text =
      "[Event \"one\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n1... Kd7 2. e4 *\n\n"
      "[Event \"two\"]\n\n1. d4 *\n";
  FILE* file = PgnFile(text);
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_TAG);
  // The FEN tag itself is not returned: the next item is the first move.
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_MOVE);
  EXPECT_STREQ(command_buffer, "Kd7");
  EXPECT_STREQ(pgn_fen, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  EXPECT_EQ(pgn_fen_wtm, BLACK);
  EXPECT_EQ(tree0->position.board[Square(0, 4)], KING);
  EXPECT_EQ(tree0->position.board[Square(0, 3)], EMPTY);
  while (ReadPGN(file, PGN_READ) != PGN_TAG) {
  }
  EXPECT_STREQ(pgn_fen, "") << "the next game starts without the FEN";
  std::fclose(file);
}

TEST_F(PgnReader, FirstTagAfterTheMoveTextStartsTheNextGame) {
  // The FEN tag right after a game's moves is returned, so that its reader
  // sees the game end; the board stays the first game's until it reads on.
  const std::string text =
      "[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e3 *\n"
      "[FEN \"4k3/8/8/8/8/8/P2q4/4K3 w - - 0 1\"]\n1... Qxe1 *\n"
      "[FEN \"4k3/8/8/8/8/8/P2q4/4K3 b - - 0 1\"]\n\n1... Qxe1 *\n\n"
      "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n*\n\n"
      "[Event \"e\"]\n\n1. e4 *\n";
  FILE* file = PgnFile(text);
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_TAG);
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_MOVE);
  EXPECT_STREQ(command_buffer, "e3");
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_TAG);
  EXPECT_STREQ(command_buffer, "[FEN \"4k3/8/8/8/8/8/P2q4/4K3 w - - 0 1\"]");
  EXPECT_STREQ(pgn_fen, "") << "the first game is over";
  EXPECT_EQ(tree0->position.board[Square(1, 3)], EMPTY) << "its board is not replaced yet";
  // Reading on sets the second game up, with its own side to move.
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_MOVE);
  EXPECT_STREQ(command_buffer, "Qxe1");
  EXPECT_EQ(tree0->position.board[Square(1, 3)], -QUEEN);
  EXPECT_EQ(pgn_fen_wtm, WHITE);
  EXPECT_EQ(pgn_fen_rejected, 0);
  // A refused FEN (the side not to move in check) marks its game only.
  shared->display_options = 4095;
  testing::internal::CaptureStdout();
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_TAG);
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_MOVE);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Illegal position"), std::string::npos) << out;
  EXPECT_EQ(pgn_fen_rejected, 1);
  EXPECT_EQ(tree0->position.board[Square(1, 3)], PAWN) << "the standard start";
  // A game without moves ends at the next tag too: its FEN is not the
  // next game's.
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_TAG);
  EXPECT_EQ(pgn_fen_rejected, 0);
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_TAG);
  EXPECT_STREQ(command_buffer, "[Event \"e\"]");
  ASSERT_EQ(ReadPGN(file, PGN_READ), PGN_MOVE);
  EXPECT_STREQ(command_buffer, "e4");
  EXPECT_STREQ(pgn_fen, "");
  std::fclose(file);
}

// A game with tags and no moves ends at the tags of the next game: its FEN,
// refused or not, is never the next game's, and the board is not touched.
TEST_F(PgnReader, AGameWithoutMovesKeepsItsFenToItself) {
  const char* fens[] = {"8/8/8/8/8/8/8/KK6 w - - 0 1",
                        "rnbqkbnr/pppppppp/8/8/8/8/1PPPPPPP/RNBQKBNR w KQkq - 0 1"};
  // The next game's tags after a blank line, or right after a second Event.
  const char* separators[] = {"\n", "", "\n\n\n"};
  for (const char* fen : fens) {
    for (const char* separator : separators) {
      ResetGameForTests();
      const std::string text = std::string("[Event \"a\"]\n[FEN \"") + fen + "\"]\n" +
                               separator + "[Event \"b\"]\n[Site \"b\"]\n\n1. a4 e5 *\n";
      shared->display_options = 4095;
      testing::internal::CaptureStdout();
      FILE* file = PgnFile(text);
      int item;
      while ((item = ReadPGN(file, PGN_READ)) == PGN_TAG) {
      }
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_EQ(item, PGN_MOVE);
      EXPECT_STREQ(command_buffer, "a4");
      EXPECT_STREQ(pgn_fen, "") << fen;
      EXPECT_EQ(pgn_fen_rejected, 0) << fen;
      EXPECT_EQ(tree0->position.board[Square(1, 0)], PAWN) << fen << " the standard start";
      EXPECT_EQ(out.find("Illegal position"), std::string::npos) << out;
      std::fclose(file);
    }
  }
  // The tags of one game may hold a blank line only when they are followed
  // by the moves: a FEN after it belongs to the game with the moves.
  const auto items =
      ReadAll("[Event \"a\"]\n\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 *\n");
  ASSERT_EQ(Moves(items), (std::vector<std::string>{"e4"}));
  EXPECT_STREQ(pgn_fen, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
}

// A game's tags may stand apart, blank lines between them: a new game
// begins only at a tag after the move text (a result too), or at a tag the
// game has already.
TEST_F(PgnReader, BlankLinesBetweenTagsBeginNoGame) {
  const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  const std::string tags = "[Event \"a\"]\n[FEN \"" + fen + "\"]\n";
  const struct {
    std::string between;  // after the tags, before "1. Kd2 *"
    std::string fen;      // the game's with the move
  } cases[] = {
      {"\n[SetUp \"1\"]\n\n", fen},
      {"\n\n\n[SetUp \"1\"]\n\n\n[Site \"b\"]\n", fen},
      {"\n[SetUp \"1\"]\n\n[Event \"b\"]\n\n", ""},
      {"[FEN \"8/8/8/8/8/8/8/K1k5 w - - 0 1\"]\n", "8/8/8/8/8/8/8/K1k5 w - - 0 1"},
      {"\n*\n\n[SetUp \"1\"]\n\n", ""},
      {"\n1-0\n[SetUp \"1\"]\n", ""},
  };
  for (const auto& c : cases) {
    ResetGameForTests();
    const auto items = ReadAll(tags + c.between + "1. Kd2 *\n");
    ASSERT_EQ(Moves(items).back(), "Kd2") << c.between;
    EXPECT_EQ(std::string(pgn_fen), c.fen) << c.between;
  }
  // The tags of the one game are all returned, the FEN's aside.
  const auto items = ReadAll(tags + "\n[SetUp \"1\"]\n\n1. Kd2 *\n");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].text, "[SetUp \"1\"]");
  EXPECT_EQ(tree0->position.board[Square(0, 0)], EMPTY) << "the FEN's board, not the start";
}

// The last game of a file sets its position up even without moves, so that a
// saved position reads back.
TEST_F(PgnReader, AFenWithoutMovesAtTheEndOfTheFile) {
  ReadAll("[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n[SetUp \"1\"]\n\n*\n");
  EXPECT_STREQ(pgn_fen, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  EXPECT_EQ(tree0->position.board[Square(1, 0)], EMPTY);
  EXPECT_EQ(tree0->position.board[Square(1, 4)], PAWN);
}

// A comment or variation left open is reported with the line it began on;
// it ends at the next tag pair, and the games after it are read.
TEST_F(PgnReader, UnclosedCommentOrVariationEndsAtTheNextTags) {
  // A comment may hold blank lines, and bracketed text in comments is no tag.
  const struct {
    const char* open;
    const char* message;
  } cases[] = {
      {"1. c4 (1. d4 d5 2. c4 e5 *", "ERROR.  variation not closed, starting at line 3\n"},
      {"1. c4 { never closed", "ERROR.  comment not closed, starting at line 3\n"},
      {"1. c4 {a} e5 {b\n\nc} (1... d5 {x} [%clk 0:01]\n[%clk 0:02] 2. d4",
       "ERROR.  variation not closed, starting at line 5\n"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("[Event \"1\"]\n\n") + c.open +
                             "\n\n[Event \"2\"]\n\n1. e4 e5 *\n\n"
                             "[Event \"3\"]\n\n1. d4 d5 *\n";
    shared->display_options = 4095;
    testing::internal::CaptureStdout();
    const auto items = ReadAll(text);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> expected = {"c4", "e4", "e5", "d4", "d5"};
    if (std::strstr(c.open, "e5 {b")) expected.insert(expected.begin() + 1, "e5");
    EXPECT_EQ(Moves(items), expected) << c.open;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.open << "\n" << out;
    int tags = 0;
    for (const Item& i : items) tags += i.kind == PGN_TAG;
    EXPECT_EQ(tags, 3) << c.open;
  }
  // At the end of the file too.
  shared->display_options = 4095;
  testing::internal::CaptureStdout();
  const auto items = ReadAll("1. e4\ne5 {open\nstill\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Moves(items), (std::vector<std::string>{"e4", "e5"}));
  EXPECT_NE(out.find("ERROR.  comment not closed, starting at line 2\n"), std::string::npos)
      << out;
}

TEST_F(PgnReader, MoveShapedTokens) {
  for (const char* move : {"e4", "Nf3", "Nf3+", "Qxf7#", "exd5", "e8=Q", "e8Q+", "bxc8=N",
                           "Nbd7", "R1e2", "Qh4xe1", "e2e4", "e2-e4", "e7e8q", "O-O", "O-O-O+",
                           "0-0", "o-o-o", "Nf3!?", "e4!", "Bb5??", "Kxd8"})
    EXPECT_TRUE(PgnMoveShaped(move)) << move;
  for (const char* other : {"e.p.", "ep", "+/-", "-/+", "!?", "=", "Kramnik", "-0", "/2-1/2",
                            "N", "e", "e9", "i4", "Zz9", "+=", "--", "exf6e.p.", ""})
    EXPECT_FALSE(PgnMoveShaped(other)) << other;
}

TEST_F(PgnReader, FenTagTextNeverRunsAsACommand) {
  // A value with a command separator after it stays a position.
  const auto items =
      ReadAll("[FEN \"8/8/8/8/8/8/8/K6k w - -;quit\"]\n1. Ka2 *\n");
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].kind, PGN_MOVE);
  EXPECT_EQ(tree0->position.board[Square(0, 0)], KING);
}

TEST_F(PgnReader, BrokenTagIsReturnedAndStoresNothing) {
  pgn_white[0] = 0;
  shared->display_options = 4095;
  testing::internal::CaptureStdout();
  const auto items = ReadAll("[White Kasparov]\n1. e4\n");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, PGN_TAG);
  EXPECT_STREQ(pgn_white, "");
  EXPECT_NE(out.find("tag without a quoted value"), std::string::npos);
}

TEST_F(PgnReader, ReadNextMoveTable) {
  struct Case {
    const char* text;
    const char* move;  // coordinates, "" none, "exit"
  } cases[] = {
      {"12.Nf3", "g1f3"}, {"e4", "e2e4"},  {"exit", "exit"}, {"-0", ""},
      {"/2-1/2", ""},     {"Qh5", ""},     {"O-O", ""},      {"1.", ""},
  };
  for (const Case& c : cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", c.text);
    const Move m = ReadNextMove(tree0, text, 0, WHITE);
    if (!std::strcmp(c.move, "exit"))
      EXPECT_EQ(m, READ_EXIT) << c.text;
    else if (!c.move[0])
      EXPECT_EQ(m, 0u) << c.text;
    else
      EXPECT_EQ(m, FindMove(tree0, 0, WHITE, c.move)) << c.text;
  }
}

}  // namespace

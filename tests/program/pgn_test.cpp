// PGN files read by the read command and by book building, from the
// outside: annotation tokens, games without moves, long lines and files that
// never end a line.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq";

class PgnFiles : public ::testing::Test {
 protected:
  PgnFiles() : session(SessionOptions{{}, {}, dir.path}) { session.Sync(); }
  std::string Run(const std::string& line) {
    session.Send(line);
    return session.Sync();
  }
  // The position as savepos writes it.
  std::string Fen() {
    const std::string seen = Run("savepos");
    const size_t at = seen.find("setboard ");
    if (at == std::string::npos) return "<no savepos line in: " + seen + ">";
    return seen.substr(at + 9, seen.find('\n', at) - at - 9);
  }
  ScratchDir dir;
  Session session;
};

// Annotation glyphs between the moves are passed over; a move that is
// illegal in the position still stops the reading, with its real line.
TEST_F(PgnFiles, ReadPassesOverTokensThatAreNoMove) {
  dir.Write("glyphs.pgn",
            "[Event \"x\"]\n\n1. e4 d5 2. e5 f5 3. exf6 e.p. Nxf6 4. Nf3 +/- Nc6 *\n");
  const std::string seen = Run("read glyphs.pgn");
  EXPECT_EQ(seen.find("ERROR"), std::string::npos) << seen;
  EXPECT_EQ(Fen(), "r1bqkb1r/ppp1p1pp/2n2n2/3p4/8/5N2/PPPP1PPP/RNBQKB1R w KQkq");

  dir.Write("marks.pgn", "[Event \"x\"]\n\n1. e4! $1 e5!? {good} 2. Nf3 += !? = Nc6 -/+ "
                         "3. Bb5 1-0\n");
  Run("read marks.pgn");
  EXPECT_EQ(Fen(), "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq");

  // The first line is longer than 511 characters: it counts as one line.
  dir.Write("illegal.pgn", "[Event \"x\"]\n\n1. e4 {" + std::string(1500, 'x') +
                               "} e5 e.p.\n2. Qxf7 Nc6 *\n");
  const std::string stopped = Run("read illegal.pgn");
  EXPECT_NE(stopped.find("ERROR!  move 2: Qxf7 is illegal (line 4)\n"), std::string::npos)
      << stopped;
  EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq");
}

// A game with tags alone keeps its FEN to itself; the last game of a file
// sets its position up even without moves (a saved position reads back).
TEST_F(PgnFiles, ReadGivesAGameItsOwnFenOnly) {
  for (const char* fen : {"8/8/8/8/8/8/8/KK6 w - - 0 1",
                          "rnbqkbnr/pppppppp/8/8/8/8/1PPPPPPP/RNBQKBNR w KQkq - 0 1"}) {
    dir.Write("two.pgn", std::string("[Event \"a\"]\n[FEN \"") + fen +
                             "\"]\n\n[Event \"b\"]\n\n1. a4 *\n");
    const std::string seen = Run("read two.pgn");
    EXPECT_EQ(seen.find("ERROR"), std::string::npos) << seen;
    EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/P7/8/1PPPPPPP/RNBQKBNR b KQkq") << fen;
  }
  Run("setboard 4k3/8/8/8/8/8/4P3/4K3 b - -");
  Run("savegame saved.pgn");
  Run("new");
  ASSERT_EQ(Fen(), kStart);
  Run("read saved.pgn");
  EXPECT_EQ(Fen(), "4k3/8/8/8/8/8/4P3/4K3 b  -");
}

// Tags with blank lines between them are one game's: read sets up its FEN
// and plays its moves there.
TEST_F(PgnFiles, ReadKeepsAFenAcrossBlankLinesBetweenTags) {
  dir.Write("apart.pgn",
            "[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n[SetUp \"1\"]\n\n"
            "1. Kd2 *\n");
  const std::string seen = Run("read apart.pgn");
  EXPECT_EQ(seen.find("ERROR"), std::string::npos) << seen;
  EXPECT_EQ(Fen(), "4k3/8/8/8/8/8/3KP3/8 b  -");
}

// Files that never end a line: /proc/self/pagemap (endless zero bytes) and a
// file of 3 MiB without a line end. Every PGN reader stops, and the session
// goes on.
TEST_F(PgnFiles, ReadersStopOnALineWithoutAnEnd) {
  dir.Write("endless.pgn", "[Event \"x\"]\n" + std::string(3 << 20, 'e'));
  for (const char* form : {"read %s", "reada %s", "book create %s 10", "books create %s 10",
                           "annotate %s w 1 0 1"}) {
    for (const std::string& name :
         {std::string("/proc/self/pagemap"), std::string("endless.pgn")}) {
      std::string command = form;
      command.replace(command.find("%s"), 2, name);
      const std::string seen = Run(command);
      ASSERT_EQ(seen.find("<no pong"), std::string::npos) << command;
      if (name == "endless.pgn") {
        EXPECT_NE(seen.find("ERROR.  PGN line 2 has no end, the rest of the file is not read\n"),
                  std::string::npos)
            << command << "\n" << seen;
      }
    }
  }
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0) << session.output().substr(0, 4000);
  EXPECT_FALSE(HasRuntimeError(session.errors())) << session.errors();
}

}  // namespace

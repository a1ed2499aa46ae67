// Tablebases as a user meets them: set up from the command line or typed,
// the line of best play, a search that announces the tablebase distance,
// and odd paths and cache sizes that leave the engine working.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/gaviota_tables.h"
#include "tests/program/session.h"

namespace {


class Tablebases : public ::testing::Test {
 protected:
  SessionOptions Options(std::vector<std::string> arguments = {}) {
    return {std::move(arguments), {}, dir.path};
  }
  ScratchDir dir;
};

}  // namespace

TEST_F(Tablebases, LineAndSearchWithTheDebianTables) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  Session session(Options({std::string("tbpath=") + kTableDirectory, "egtb"}));
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("EGTB access enabled\nusing tbpath=/usr/share/gaviotatb/gtb4\n"
                      "3 piece tablebase files found\n"),
            std::string::npos)
      << seen;

  // Black, to move, is mated after 16 moves of its own.
  session.Send("setboard 8/8/8/8/8/8/1Rk5/K7 b - -");
  session.Send("egtb");
  seen = session.Sync();
  const size_t start = seen.find("1. ... ");
  ASSERT_NE(start, std::string::npos) << seen;
  const std::string line = seen.substr(start);
  EXPECT_NE(line.find("17. R"), std::string::npos) << line;  // the 16th White move mates
  EXPECT_NE(line.find("#\n"), std::string::npos) << line;
  EXPECT_EQ(line.find("#!"), std::string::npos) << line;

  session.Send("sd 6");
  session.Send("go");
  EXPECT_TRUE(session.Expect("mated in 16 moves.")) << session.output();
  session.Sync();
  EXPECT_FALSE(HasRuntimeError(session.output() + session.errors()));
}

TEST_F(Tablebases, OddPathsAndCacheSizesLeaveTheEngineWorking) {
  Session session(Options({"tbpath=" + dir.File("nothing-here")}));
  session.Send("egtb");
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("0 piece tablebase files found\n"), std::string::npos) << seen;
  session.Send("egtb");  // still not set up: it tries again
  seen = session.Sync();
  EXPECT_NE(seen.find("EGTB access enabled\n"), std::string::npos) << seen;

  for (const char* size : {"0", "1", "3", "7k", "99999999999", "4096M", "x"}) {
    session.Send(std::string("cache ") + size);
    seen = session.Sync();
    EXPECT_NE(seen.find("EGTB cache memory = "), std::string::npos) << size << ": " << seen;
  }
  session.Send("cache");
  seen = session.Sync();
  EXPECT_NE(seen.find("EGTB cache memory =     0 bytes.\n"), std::string::npos) << seen;
  // A search afterwards is an ordinary one.
  session.Send("setboard 8/8/8/8/8/8/1Rk5/K7 b - -");
  session.Send("sd 3");
  session.Send("go");
  session.Sync();
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_FALSE(HasRuntimeError(session.output() + session.errors()));
}

// Personality files, the saved term file, the name lists that name consults,
// load, and the input and log commands' file handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/session.h"

namespace {

// The node count of a fixed search from a fixed position.
std::string SearchNodes(Session& session) {
  // "new" lifts the depth limit, so "sd" has to come after it. With pondering off no further
  // search adds output, and the Sync before "go" clears earlier text, so the count found belongs
  // to this search.
  session.Send("new");
  session.Send("sd 5");
  session.Send("ponder off");
  session.Send("setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  session.Sync();
  session.Send("go");
  EXPECT_TRUE(session.Expect("  n="));
  // Expect has read past "  n=", so the rest starts with the number, which ends at the first
  // blank.
  const std::string rest = session.Sync();
  return rest.substr(0, rest.find(' '));
}

// The sessions are started by the tests, not by the fixture, because many need files in dir or
// startup options in place before the program runs. Sessions that share dir see each other's saved
// files.
class Personality : public ::testing::Test {
 protected:
  SessionOptions Options() { return {{}, {}, dir.path}; }
  ScratchDir dir;
};

// The first session changes terms, records their listing and a node count, and saves. A second
// one, starting from the defaults, loads the file and must give the same listing and the same
// count.
TEST_F(Personality, SaveThenLoadRoundTripsEveryTerm) {
  std::string listing, nodes;
  {
    Session session(Options());
    // Settings away from the defaults, a list, a board table and a single value.
    session.Send("extensions check 0.5");
    session.Send("extensions onerep 0.25");
    session.Send("selective 1 2");
    session.Send("evaluation 7 9");
    session.Send("evaluation 13 1 3 5 7 9 11 13 15 17");
    std::string table = "evaluation 19";
    for (int i = 0; i < 64; i++) {
      // The values run from -11 to 11: square 0 gets -11, square 1 gets -4 and square 4 gets 28 %
      // 23 - 11 = -6. Neighbouring squares differ, so a shifted or reordered table would not
      // compare equal, and negative numbers are covered too.
      table += ' ';
      table += std::to_string((i * 7) % 23 - 11);
    }
    session.Send(table);
    session.Send("evaluation list");
    listing = session.Sync();
    // Drops the answers to the commands above, which the second session will not have.
    listing = listing.substr(listing.find("------------raw"));
    // Counted before the save. SearchNodes sends "new", and the saved file still holds the changed
    // terms, so a new game leaves them alone.
    nodes = SearchNodes(session);
    session.Send("personality save mine");
    EXPECT_NE(session.Sync().find("saving personality to file \"./mine.cpf\"\n"),
              std::string::npos);
    session.Send("quit");
    EXPECT_EQ(session.Finish(), 0);
  }
  const std::string file = dir.Read("mine.cpf");
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), "# Tavlin v22.0 personality file\n");
  // The mate extension was not set above, so its line shows that unchanged settings are written as
  // well.
  EXPECT_NE(file.find("extension/onerep      0.25\nextension/check       0.50\n"
                      "extension/mate        0.75\nselective             1 2\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("evaluation   7       9  -> wtm bonus"), std::string::npos) << file;

  Session session(Options());
  session.Send("personality load mine.cpf");
  const std::string loading = session.Sync();
  // Quiet while loading: the one line only.
  EXPECT_NE(loading.find("Loading personality file ./mine.cpf\n"), std::string::npos);
  // A changed term normally answers with "old:" and "new:", so their absence shows that the load
  // was quiet.
  EXPECT_EQ(loading.find("old:"), std::string::npos) << loading;
  EXPECT_EQ(loading.find("null depth"), std::string::npos) << loading;
  EXPECT_EQ(loading.find("ERROR"), std::string::npos) << loading;
  session.Send("evaluation list");
  std::string again = session.Sync();
  again = again.substr(again.find("------------raw"));
  // Both texts are cut at the pong, which belongs to the sync and not to the terms.
  EXPECT_EQ(again.substr(0, again.find("pong")), listing.substr(0, listing.find("pong")));
  session.Send("extensions");
  EXPECT_NE(session.Sync().find("one-reply extension..................0.25\n"
                                "in-check extension...................0.50\n"),
            std::string::npos);
  // After loading, a changed term prints again.
  session.Send("evaluation 7 5");
  EXPECT_NE(session.Sync().find("old:9  new:5"), std::string::npos);
  // Puts back the saved value, since the search below must run on the same terms as the first one.
  session.Send("evaluation 7 9");
  ASSERT_FALSE(nodes.empty());
  // Two failed searches could return equal text without a number, and the comparison below would
  // then pass for nothing.
  EXPECT_NE(nodes.find_first_of("0123456789"), std::string::npos) << nodes;
  EXPECT_EQ(SearchNodes(session), nodes);
}

TEST_F(Personality, EvaluationSaveWritesAFileThatInputReadsBack) {
  Session session(Options());
  session.Send("evaluation 7 8");
  session.Send("evaluation save terms");
  EXPECT_NE(session.Sync().find("saving to file \"terms.cpf\"\n"), std::string::npos);
  const std::string file = dir.Read("terms.cpf");
  // Guards the size() - 5 below, which would wrap around on a shorter file.
  ASSERT_GE(file.size(), 5u);
  EXPECT_EQ(file.substr(file.size() - 5), "\nexit");
  EXPECT_NE(file.find("evaluation   7       8\n"), std::string::npos);
  // Moves the term away from 8, so that finding 8 again can only come from the file. The later
  // change to 2 does the same for the personality load.
  session.Send("evaluation 7 1");
  session.Send("input terms.cpf");
  session.Sync();
  session.Send("evaluation 7 2");
  EXPECT_NE(session.Sync().find("old:8  new:2"), std::string::npos);
  // It loads as a personality too, its exit line ending it.
  session.Send("personality load terms.cpf");
  session.Send("evaluation 7 3");
  EXPECT_NE(session.Sync().find("old:8  new:3"), std::string::npos);
  // A name that cannot be a file (a directory holds it).
  ASSERT_EQ(std::system(("mkdir " + dir.File("taken.cpf")).c_str()), 0);
  // A directory cannot be opened for writing whatever the user's rights, so this also fails for
  // root. The message gives the name without its ending.
  session.Send("evaluation save taken");
  EXPECT_NE(session.Sync().find("ERROR.  Unable to open taken for writing\n"),
            std::string::npos);
}

// Every command line runs, as if typed, except a shell line: a personality
// file can come from anywhere.
TEST_F(Personality, FilesRunEveryCommandButShellLines) {
  // The comment and the shell line count as lines, which makes frobnicate the ninth. The
  // evaluation line comes last to show that loading goes on after an unknown command.
  dir.Write("mixed.cpf",
            "# a personality with more than settings\n"
            "!touch shell-ran\n"
            "learn 0\n"
            "sd 5\n"
            "book width 3\n"
            "draw decline\n"
            "savegame written.pgn\n"
            "personality save written2\n"
            "frobnicate\n"
            "evaluation 7 6\n");
  Session session(Options());
  // Given without its ending, the name still finds mixed.cpf.
  session.Send("personality load mixed");
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("ERROR.  shell lines are ignored in a personality file\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("is not a setting"), std::string::npos) << seen;
  for (const char* text : {"book learning disabled\n", "search depth set to 5.\n",
                           "choose from 3 best moves.\n", "decline draw offers\n",
                           "line 9 is not a command: frobnicate"})
    EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
  // The load has finished by now, so a shell line that had run would have left its file in this
  // directory.
  EXPECT_FALSE(dir.Exists("shell-ran"));
  for (const char* name : {"written.pgn", "written2.cpf"}) EXPECT_TRUE(dir.Exists(name)) << name;
  // The terms took, and quiet ends with the file.
  session.Send("evaluation 7 5");
  EXPECT_NE(session.Sync().find("old:6  new:5"), std::string::npos);
  session.Send("personality load missing");
  EXPECT_NE(session.Sync().find("ERROR.  unable to open personality file ./missing\n"),
            std::string::npos);
}

// A personality file may come from anywhere: nothing it reaches, however it
// reaches it, runs a shell line, and its load gives the input back where it
// was. An input chain that comes back to a file or goes on and on stops.
TEST(PersonalityTrust, LinesKeepTheTrustOfTheFileTheyCameFrom) {
  std::vector<std::pair<std::string, std::string>> chain;
  for (int i = 1; i <= 10; i++) {
    std::string name = "c", next = "input c";
    name += std::to_string(i);
    next += std::to_string(i + 1);
    chain.push_back({name, next + "\n"});
  }
  // Files that each read the next four times over: within the bounds of
  // depth, but tens of thousands of files in all.
  std::vector<std::pair<std::string, std::string>> fan = {{"fan.cpf", ""}, {"f9", "sd 1\n"}};
  for (int i = 1; i <= 8; i++) {
    std::string line = "input f", name = "f";
    line += std::to_string(i + 1) + "\n";
    name += std::to_string(i);
    const std::string text = line + line + line + line;
    if (i == 1) fan[0].second = text;
    else fan.push_back({name, text});
  }
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> typed;
    const char* message;
    std::vector<std::pair<std::string, std::string>> made;  // files the run makes
  } const cases[] = {
      // The label cut at "->" leaves a line naming the file itself.
      {"self input with a label",
       {{"evil.cpf", "input evil.cpf->\n!touch ran\n"}},
       {"personality load evil"},
       "ERROR.  evil.cpf is being read already, not read again\n",
       {}},
      {"input of a command file",
       {{"two.cpf", "input cmds.txt\n"}, {"cmds.txt", "!touch ran\n"}},
       {"personality load two"},
       "ERROR.  shell lines are ignored in a personality file\n",
       {}},
      {"a special player's personality",
       {{"two.cpf", "input cmds.txt\n"}, {"cmds.txt", "!touch ran\n"}},
       {"list SP +bob personality two", "name bob"},
       "ERROR.  shell lines are ignored in a personality file\n",
       {}},
      // The default file reading itself: quit still ends the program, and
      // what is typed afterwards is read, and trusted, again.
      {"the default personality reading itself",
       {{"tavlin.cpf", "!echo x >> out\ninput tavlin.cpf\n"}},
       {"!echo typed > typed"},
       "ERROR.  tavlin.cpf is being read already, not read again\n",
       {{"typed", "typed\n"}}},
      // Reading goes on in the file that loaded the personality, as trusted
      // as before.
      {"back to the command file",
       {{"p.cpf", "input inner.txt\n"},
        {"inner.txt", "!touch ran\n"},
        {"f.txt", "personality load p\n!echo after > after\n"}},
       {"input f.txt"},
       "ERROR.  shell lines are ignored in a personality file\n",
       {{"after", "after\n"}}},
      // The start-up file is trusted, once.
      {"the start-up file reading itself",
       {{"tavlin.rc", "!echo x >> rc-out\ninput tavlin.rc\n"}},
       {},
       "ERROR.  tavlin.rc is being read already, not read again\n",
       {{"rc-out", "x\n"}}},
      {"a ring of command files",
       {{"a.txt", "input b.txt\n"}, {"b.txt", "input ./a.txt\n"}},
       {"input a.txt"},
       "ERROR.  ./a.txt is being read already, not read again\n",
       {}},
      {"a long chain of command files", chain, {"input c1"},
       "ERROR.  input goes more than 8 files deep, c9 not read\n", {}},
      {"a long chain from a personality file", chain, {"personality load c1"},
       "ERROR.  input goes more than 8 files deep, c10 not read\n", {}},
      {"files that read each other over and over", fan, {"personality load fan"},
       "ERROR.  personality load reads more than 100 files, f9 not read\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    Session session({{}, {}, dir.path});
    for (const std::string& line : c.typed) session.Send(line);
    session.Sync();
    session.Send("quit");
    EXPECT_EQ(session.Finish(20000), 0);
    EXPECT_NE(session.output().find(c.message), std::string::npos) << session.output();
    EXPECT_FALSE(dir.Exists("ran"));
    EXPECT_FALSE(dir.Exists("out"));
    for (const auto& [name, text] : c.made) EXPECT_EQ(dir.Read(name), text) << name;
  }
}

TEST_F(Personality, NestingStopsAndQuietIsRestored) {
  // The file loads itself, so without a limit on depth the loading would not end.
  dir.Write("self.cpf", "evaluation 7 4\npersonality load self.cpf\n");
  // inner sets term 6 to 70 and outer then sets it to 80. Finding 80 afterwards shows that outer
  // went on where it left off once inner had ended.
  dir.Write("outer.cpf", "personality load inner.cpf\nevaluation 6 80\n");
  dir.Write("inner.cpf", "evaluation 6 70\n");
  Session session(Options());
  session.Send("personality load self.cpf");
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("ERROR.  personality files nested more than 4 deep, ./self.cpf not loaded\n"),
            std::string::npos)
      << seen;
  session.Send("personality load outer.cpf");
  session.Sync();
  session.Send("evaluation 6 90");
  // That the change prints at all shows that quiet did not outlast the nested loads.
  EXPECT_NE(session.Sync().find("old:80  new:90"), std::string::npos);
  session.Send("evaluation 7 3");
  EXPECT_NE(session.Sync().find("old:4  new:3"), std::string::npos);
}

TEST_F(Personality, DefaultFileFromTheCurrentDirectory) {
  dir.Write("tavlin.cpf", "evaluation 7 11\n");
  // A personality directory elsewhere does not change which file is loaded.
  ScratchDir elsewhere;
  // The default file is read at startup, so it has to be written before this line. The perspath
  // directory is left empty, so a lookup there would find nothing.
  Session session({{"perspath=" + elsewhere.path}, {}, dir.path});
  const std::string start = session.Sync();
  EXPECT_NE(start.find("using default personality file \"tavlin.cpf\"\n"), std::string::npos)
      << start;
  EXPECT_EQ(start.find("ERROR"), std::string::npos) << start;
  session.Send("evaluation 7 5");
  EXPECT_NE(session.Sync().find("old:11  new:5"), std::string::npos);
}

TEST_F(Personality, NameListsAndName) {
  dir.Write("smith.cpf", "evaluation 7 12\n");
  dir.Write("smithbook.bin", "not really a book");
  // With both paths set, the book and the personality can be given by bare name in the steps
  // below.
  Session session({{"bookpath=" + dir.path, "perspath=" + dir.path}, {}, dir.path});
  // The steps share one session and run in order, each on the lists the earlier ones left. An
  // empty expected text matches any reply, so the two "clear" steps check nothing themselves. A
  // repeated name is stored twice: after two "+smith" and one "-smith", the GM list still shows
  // smith.
  struct Step {
    const char* line;
    const char* expected;
  } const steps[] = {
      {"li", "usage:  list AK|B|C|GM|IM|P|SP +name1 -name2 etc\n"},
      {"list XX +a", "usage:  list AK|B|C|GM|IM|P|SP +name1 -name2 etc\n"},
      {"list GM +smith", "smith added to GM list.\n"},
      {"list GM +smith", "Warning: smith is already in GM list.\nsmith added to GM list.\n"},
      {"list GM -smith", "smith removed from GM list.\n"},
      {"list GM", "GM List:\nsmith\n"},
      {"list GM clear", ""},
      {"list GM jones", "error, name must be preceeded by +/- flag.\n"},
      {"list C +deepthing", "deepthing added to C list.\n"},
      {"list SP +smith book nosuch", "ERROR  book file "},
      {"list SP clear", ""},
      {"list SP +smith book smithbook.bin personality smith", "smith added to SP list.\n"},
      {"list SP", "smith  book=" },
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    session.Send(s.line);
    const std::string seen = session.Sync();
    EXPECT_NE(seen.find(s.expected), std::string::npos) << seen;
  }
  session.Send("list SP");
  const std::string sp = session.Sync();
  // The personality was given as plain "smith", but the entry shows the full path with its ending,
  // as found when the name was added.
  EXPECT_NE(sp.find("smithbook.bin  personality=" + dir.path + "/smith.cpf\n"), std::string::npos)
      << sp;
  // A computer's name in any case; the list is consulted in lower case.
  session.Send("name DeepThing");
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("Tavlin 22.0 vs DeepThing\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("playing a computer!\n"), std::string::npos) << seen;
  session.Send("name SMITH");
  seen = session.Sync();
  EXPECT_NE(seen.find("playing a special player!\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Loading personality file " + dir.path + "/smith.cpf\n"),
            std::string::npos)
      << seen;
  // The old value 12 comes from smith.cpf, so the file was really applied and not just announced.
  session.Send("evaluation 7 5");
  EXPECT_NE(session.Sync().find("old:12  new:5"), std::string::npos);
  // A removed special player takes his files with him: a new smith has none.
  session.Send("list SP -smith +smith");
  // Takes the replies to the removal and the addition, so the search for "book=" below sees the
  // listing alone.
  session.Sync();
  session.Send("list SP");
  seen = session.Sync();
  EXPECT_EQ(seen.find("book="), std::string::npos) << seen;
  session.Send("name smith");
  EXPECT_EQ(session.Sync().find("Loading personality"), std::string::npos);
  // Tournament mode leaves the lists alone.
  session.Send("mode tournament");
  // deepthing is still on the C list and was recognised above in another case, so the missing
  // message is due to the mode.
  session.Send("name deepthing");
  EXPECT_EQ(session.Sync().find("playing a computer"), std::string::npos);
}

TEST_F(Personality, LoadSetsUpATitledPosition) {
  // The two positions differ, so stopping at the wrong title would show. The echo line checks that
  // other lines may stand between a title and its setboard.
  dir.Write("suite.txt",
            "title first problem\n"
            "setboard 4k3/8/8/8/8/8/8/4K2R w K -\n"
            "solution O-O\n"
            "title second problem\n"
            "echo a line between\n"
            "setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\n"
            "solution Ra8\n");
  Session session(Options());
  session.Send("lo");
  EXPECT_NE(session.Sync().find("usage:  input <filename> title\n"), std::string::npos);
  session.Send("load nosuch.txt second");
  EXPECT_NE(session.Sync().find("file does not exist.\n"), std::string::npos);
  // Part of the title is enough: "second" finds "second problem".
  session.Send("load suite.txt second");
  session.Send("savepos");
  EXPECT_NE(session.Sync().find("6k1/5ppp/8/8/8/8/5PPP/R5K1 w"), std::string::npos);
  session.Send("load suite.txt third");
  EXPECT_NE(session.Sync().find("no position titled \"third\" in suite.txt.\n"),
            std::string::npos);
  // The search for "third" read past both positions without finding it, and the board must still
  // be the one loaded before.
  session.Send("savepos");
  EXPECT_NE(session.Sync().find("6k1/5ppp/8/8/8/8/5PPP/R5K1 w"), std::string::npos);
}

TEST_F(Personality, InputAndLogKeepWhatTheyDidNotOpen) {
  // The term is set on both sides of the failed input. An old value of 22 and not 21 shows that
  // a.txt was read on past it.
  dir.Write("a.txt", "evaluation 7 21\ninput missing.txt\nevaluation 7 22\nexit\n");
  dir.Write("log.050", "not ours\n");
  // The log number is set to 51, just above the log.050 already there, so a step down by one would
  // hit a file this session does not own.
  Session session({{"log=51"}, {}, dir.path});
  session.Sync();
  // A failed open keeps reading the file in use.
  session.Send("input a.txt");
  session.Sync();
  session.Send("evaluation 7 5");
  EXPECT_NE(session.Sync().find("old:22  new:5"), std::string::npos);
  // log on while a log is open keeps it, and the game record with it.
  session.Send("sd 1");
  session.Send("ponder off");
  session.Send("e4");
  session.Sync();
  session.Send("log on");
  EXPECT_NE(session.Sync().find("is open already"), std::string::npos);
  EXPECT_TRUE(dir.Exists("log.051"));
  // Opening another log would have taken the next number, 052.
  EXPECT_FALSE(dir.Exists("log.052"));
  session.Send("log off");
  session.Sync();
  // Turning the log off deletes its file as well as closing it.
  EXPECT_FALSE(dir.Exists("log.051"));
  // A second off has no log to close: nothing else goes.
  session.Send("log off");
  session.Sync();
  EXPECT_TRUE(dir.Exists("log.050"));
  // The game record is separate from the log and outlives both "log off" commands.
  EXPECT_TRUE(dir.Exists("game.051"));
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
}

}  // namespace

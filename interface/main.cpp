// The program entry: start-up in its fixed order, then the command loop.
#include <cstdlib>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// Runs one start-up line; `source` names it in the unknown-option message.
// The person who started the program wrote these lines (and the files the
// start-up file names with input), so they may run shell commands as typed
// lines do.
void RunStartupLine(const char* line, const char* source, bool trusted) {
  if (std::strlen(line) >= sizeof command_buffer) {
    std::printf("ERROR %s option longer than %zu characters is ignored\n", source,
                sizeof command_buffer - 1);
    return;
  }
  CopyText(command_buffer, sizeof command_buffer, line);
  option_trusted_line = trusted;
  if (Option(tree0) == OPTION_NOT_A_COMMAND)
    std::printf("ERROR \"%s\" is unknown %s option\n", line, source);
  std::fflush(stdout);
}

// One pass over the start-up file: the lines holding "path" in the first,
// all the others in the second.
void StartupFilePass(bool path_lines) {
  char name[FILENAME_SIZE];
  std::snprintf(name, sizeof name, "%s/tavlin.rc", rc_path);
  FILE* rc = OpenInputFile(name);
  if (!rc) return;
  SwitchInput(rc, true);
  char line[COMMAND_SIZE];
  while (Read(1, line, sizeof line) > 0) {
    if ((std::strstr(line, "path") != nullptr) == path_lines)
      RunStartupLine(line, "rc-file", LineTrusted());
    // Its end, an "exit" line, or the end of a file that it named with
    // "input" brings the reader back to standard input.
    if (input_stream == stdin) break;
  }
}

bool ContainsPathOrLog(const char* word) {
  return std::strstr(word, "path") || std::strstr(word, "log");
}

// The arguments of the first pass. A shell line that the second pass runs
// too (one naming a log but no path) waits for it, so that it runs once.
bool FirstPassArgument(const char* word) {
  if (!ContainsPathOrLog(word)) return false;
  return word[0] != '!' || std::strstr(word, "path");
}

}  // namespace

int main(int argc, char** argv) {
  // The shared block comes first (its allocation reports the memory layout);
  // zero until Initialize, so Print is silent.
  shared = static_cast<SharedState*>(SharedMalloc(sizeof(SharedState), 0));
  struct {
    const char* variable;
    char* setting;
  } const directories[] = {{"TAVLIN_BOOK_PATH", book_path},
                           {"TAVLIN_LOG_PATH", log_path},
                           {"TAVLIN_TB_PATH", tb_path},
                           {"TAVLIN_RC_PATH", rc_path}};
  for (const auto& d : directories) {
    const char* value = std::getenv(d.variable);
    if (value && !DirectoryNameCut(d.variable, value, std::strlen(value), d.setting))
      CopyText(d.setting, PATH_SIZE, value);
  }
  if (std::getenv("TAVLIN_XBOARD") || (argc > 1 && !std::strcmp(argv[1], "xboard"))) {
    std::printf("feature done=0\n");
    std::fflush(stdout);
    xboard_done = 0;
  }
  tree0 = AlignTree(SharedMalloc(TREE_BLOCK_SIZE, 0));
  shared->tree_blocks[0] = tree0;
  tree0->in_use = 1;
  tree0->stop = 0;
  tree0->split_ply = 1;
  tree0->helper_count = 0;
  tree0->thread_id = 0;
  input_stream = stdin;
  AllocateCommandWords();

  for (int i = 1; i < argc; i++)
    if (FirstPassArgument(argv[i])) {
      RunStartupLine(argv[i], "command-line", true);
      display_position = tree0->position;
    }
  StartupFilePass(true);
  Initialize();
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "c") && !std::strstr(argv[i], "path"))
      RunStartupLine(argv[i], "command-line", true);
  display_position = tree0->position;
  game_started = 0;
  StartupFilePass(false);
  input_stream = stdin;

  const int cpus = shared->max_threads < 1 ? 1 : shared->max_threads;
  Print(128, "\nTavlin v%s (%d cpus)\n\n", version, cpus);
  if (ics_mode) std::printf("*whisper Hello from Tavlin v%s! (%d cpus)\n", version, cpus);
  NewGame(1);
  LoadDefaultPersonality(tree0);
  GameLoop();
}

// The help pager over tavlin.hlp.
#include <cstdio>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"

namespace {

constexpr const char* kHelpFile = "tavlin.hlp";
constexpr int kLinesPerPage = 23;
constexpr int kHelpLineSize = 128;

// Reads one line of at most 127 characters; a longer one comes in pieces.
bool HelpLine(FILE* file, char* line) {
  if (!std::fgets(line, kHelpLineSize, file)) return false;
  if (char* eol = std::strchr(line, '\n')) *eol = 0;
  if (char* cr = std::strchr(line, '\r')) *cr = 0;
  return true;
}

}  // namespace

FILE* OpenHelpFile() {
  // The current directory first, then beside the program (a build
  // directory), then where an installation keeps it.
  if (FILE* file = OpenInputFile(kHelpFile)) return file;
  char directory[512];
  if (!PlatformExecutableDirectory(directory, sizeof directory)) return nullptr;
  char path[sizeof directory + 32];
  std::snprintf(path, sizeof path, "%s/%s", directory, kHelpFile);
  if (FILE* file = OpenInputFile(path)) return file;
  std::snprintf(path, sizeof path, "%s/../share/tavlin/%s", directory, kHelpFile);
  return OpenInputFile(path);
}

int CommandHelp(SearchTree*) {
  FILE* file = OpenHelpFile();
  if (!file) {
    std::printf("ERROR.  Unable to open \"tavlin.hlp\" -- help unavailable\n");
    return OPTION_HANDLED;
  }
  char line[kHelpLineSize];
  if (nargs > 1) {
    bool found = false;
    while (HelpLine(file, line))
      // The end markers hold "end" too; they name no topic.
      if (line[0] == '<' && std::strcmp(line, "<end>") && std::strstr(line, args[1])) {
        found = true;
        break;
      }
    if (!found) {
      std::printf("Sorry, no help available for \"%s\"\n", args[1]);
      std::fclose(file);
      return OPTION_HANDLED;
    }
  }
  int shown = 0;
  while (HelpLine(file, line)) {
    if (!std::strcmp(line, "<end>")) break;
    std::printf("%s\n", line);
    if (++shown % kLinesPerPage == 0) {
      std::printf("<return> for more...");
      std::fflush(stdout);
      char answer[COMMAND_SIZE];
      if (Read(1, answer, sizeof answer) < 0) break;
    }
  }
  std::fflush(stdout);
  std::fclose(file);
  return OPTION_HANDLED;
}

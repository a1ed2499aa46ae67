// Directory settings, command files and the log.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"

namespace {

// The directory a path word names, the full words tested in this order.
char* PathSetting(const char* word, bool with_personality) {
  if (std::strstr(word, "bookpath")) return book_path;
  if (with_personality && std::strstr(word, "perspath")) return personality_path;
  if (std::strstr(word, "logpath")) return log_path;
  if (std::strstr(word, "tbpath")) return tb_path;
  return nullptr;
}

// Every directory of `list` (one, or several separated by ',' or ';') must
// be there and usable, or the setting keeps what it had: a path that is
// wrong now would only fail later, when a file is opened there. Printed
// directly: on the command line these run before Print shows anything.
bool DirectoriesUsable(const char* list, bool writable, const char* kept) {
  auto refuse = [&](const char* why, const char* directory) {
    std::printf("ERROR, %s%s; keeping %s\n", why, directory, kept);
    std::fflush(stdout);
    return false;
  };
  char directory[PATH_SIZE];
  bool any = false;
  for (const char* at = list; *at;) {
    const size_t length = std::strcspn(at, ",;");
    CopyText(directory, std::min(length + 1, sizeof directory), at);
    at += length;
    if (*at) at++;
    if (!directory[0]) continue;
    any = true;
    switch (PlatformDirectoryStatus(directory, writable)) {
      case DIRECTORY_MISSING:
        return refuse("no such directory: ", directory);
      case DIRECTORY_NO_ACCESS:
        return refuse(writable ? "directory cannot be written: " : "directory cannot be read: ",
                      directory);
      default:
        break;
    }
  }
  if (!any) return refuse("no directory given", "");
  return true;
}

// Copies `size` bytes of `from` into `to` at its current end; 0 on failure.
int CopyFileContents(FILE* from, FILE* to) {
  char block[4096];
  std::fflush(from);
  if (std::fseek(from, 0, SEEK_SET)) return 0;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, from)) > 0)
    if (std::fwrite(block, 1, n, to) != n) return 0;
  std::fflush(to);
  return 1;
}

void ShowLogTail(int count, const char* target) {
  if (count <= 0 || !log_filename[0]) return;
  if (log_file) std::fflush(log_file);
  FILE* log = std::fopen(log_filename, "r");
  if (!log) return;
  int lines = 0;
  char line[128];
  while (std::fgets(line, sizeof line, log))
    if (std::strchr(line, '\n') || std::feof(log)) lines++;
  FILE* out = stdout;
  OutputFile file;
  if (target) {
    out = CreateOutputFile(target, &file) ? file.file : nullptr;
    if (!out) {
      std::fclose(log);
      std::printf("unable to open %s for write.\n", target);
      return;
    }
  }
  std::rewind(log);
  int index = 0;
  while (std::fgets(line, sizeof line, log)) {
    const bool whole = std::strchr(line, '\n') || std::feof(log);
    if (char* eol = std::strchr(line, '\n')) *eol = 0;
    if (char* cr = std::strchr(line, '\r')) *cr = ' ';
    if (index >= lines - count) std::fprintf(out, whole ? "%s\n" : "%s", line);
    if (whole) index++;
  }
  std::fclose(log);
  if (out != stdout) FinishOutputFile(&file, target);
  std::fflush(stdout);
}

}  // namespace

FILE* OpenInputFile(const char* name, const char* mode, bool* refused) {
  int not_regular = 0;
  FILE* file = PlatformOpenRegular(name, mode, &not_regular);
  if (not_regular) Print(4095, "ERROR, %s is not a regular file\n", name);
  if (refused) *refused = not_regular != 0;
  return file;
}

FILE* OpenGivenFile(const char* name) {
  bool refused = false;
  FILE* file = OpenInputFile(name, "r", &refused);
  if (!file && !refused) std::printf("file %s does not exist.\n", name);
  return file;
}

bool RefuseFileInUse(const char* name) {
  for (const auto& [file, what] : {std::pair{log_file, "log file"},
                                   std::pair{history_file, "game record"}}) {
    if (PlatformSameFile(name, file)) {
      Print(4095, "ERROR.  %s is the %s in use, it is not written over\n", name, what);
      return true;
    }
  }
  return false;
}

bool CreateOutputFile(const char* name, OutputFile* out) {
  *out = OutputFile{};
  if (RefuseFileInUse(name)) return false;
  if (PlatformCreateOutput(name, out)) return true;
  if (errno == ELOOP) Print(4095, "ERROR.  %s is a loop of symbolic links\n", name);
  if (errno == ENAMETOOLONG) Print(4095, "ERROR.  %s: the file name is too long\n", name);
  return false;
}

bool InputTooDeep(int depth, FILE* file, const char* name) {
  if (depth < INPUT_FILE_DEPTH) return false;
  std::fclose(file);
  Print(4095, "ERROR.  input goes more than %d files deep, %s not read\n", INPUT_FILE_DEPTH, name);
  return true;
}

bool FileNameCut(const char* word, int index) {
  if (ReadParseWholeLength(index) < static_cast<size_t>(PARSE_WORD_LENGTH)) return false;
  Print(4095, "ERROR.  file name longer than %d characters: %s...\n", PARSE_WORD_LENGTH - 1, word);
  return true;
}

// A directory given as one command word is cut where the word is.
static_assert(PATH_SIZE == PARSE_WORD_LENGTH);

bool DirectoryNameCut(const char* subject, const char* value, size_t length, const char* kept) {
  if (length < static_cast<size_t>(PATH_SIZE)) return false;
  // Printed directly, as the other refusals of a directory are.
  std::printf("ERROR, %s longer than %d characters: %.*s...; keeping %s\n", subject,
              PATH_SIZE - 1, PATH_SIZE - 1, value, kept);
  std::fflush(stdout);
  return true;
}

bool FinishOutputFile(OutputFile* out, const char* name) {
  if (PlatformFinishOutput(out)) return true;
  Print(4095, "ERROR.  writing %s failed\n", name);
  return false;
}

int CommandPath(SearchTree*) {
  if ((OptionMatch("logpath", args[0]) || OptionMatch("bookpath", args[0])) && log_file)
    Print(4095, "ERROR -- this must be used on command line only\n");
  nargs = ReadParse(command_buffer, args, " \t=");
  if (nargs < 2) {
    std::printf("usage:  bookpath|perspath|logpath|tbpath <path>\n");
    return OPTION_HANDLED;
  }
  const char* value = args[1];
  if (char* setting = PathSetting(args[0], true);
      setting && DirectoryNameCut("directory name", value, ReadParseWholeLength(1), setting))
    return OPTION_HANDLED;
  char directories[ARG_SIZE];
  char* setting = nullptr;
  if (std::strchr(value, '(')) {
    const char* close = std::strchr(value, ')');
    if (!close) {
      Print(4095, "ERROR multiple paths must be enclosed in ( and )\n");
      return OPTION_HANDLED;
    }
    const size_t length = close > value ? static_cast<size_t>(close - value - 1) : 0;
    CopyText(directories, std::min(sizeof directories, length + 1), value + 1);
    setting = PathSetting(args[0], false);
  } else {
    CopyText(directories, sizeof directories, value);
    setting = PathSetting(args[0], true);
  }
  if (!setting) return OPTION_HANDLED;
  if (DirectoriesUsable(directories, setting == log_path, setting)) {
    CopyText(setting, PATH_SIZE, directories);
    if (setting == tb_path) TablebasePathChanged();
  }
  return OPTION_HANDLED;
}

int CommandInput(SearchTree* tree) {
  nargs = ReadParse(command_buffer, args, " \t=");
  if (nargs < 2) {
    std::printf("usage:  input <filename>\n");
    return OPTION_HANDLED;
  }
  if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
  bool refused = false;
  FILE* file = OpenInputFile(args[1], "r", &refused);
  if (!file) {
    if (!refused) std::printf("file does not exist.\n");
    return OPTION_HANDLED;
  }
  // Coming back to a file already being read would go round for ever.
  const FileIdentity identity = PlatformFileIdentity(file);
  if (InputChainHolds(identity) || PersonalityReads(identity)) {
    std::fclose(file);
    Print(4095, "ERROR.  %s is being read already, not read again\n", args[1]);
    return OPTION_HANDLED;
  }
  // A personality file's input is read at once, as a part of it, so that its
  // lines stay as little trusted as the file's own and the load leaves the
  // input where it was.
  if (personality_depth && !option_line_trusted) {
    PersonalityInput(tree, file, args[1]);
    return OPTION_HANDLED;
  }
  if (InputTooDeep(InputChainLength(), file, args[1])) return OPTION_HANDLED;
  SwitchInput(file, option_line_trusted);
  return OPTION_HANDLED;
}

int CommandLog(SearchTree*) {
  nargs = ReadParse(command_buffer, args, " \t=");
  if (nargs < 2) {
    std::printf("usage:  log on|off|n [filename]\n");
    return OPTION_HANDLED;
  }
  if (!std::strcmp(args[1], "on")) {
    // The open log goes on: a new pair would leave the game record behind.
    if (log_file) {
      Print(128, "log file %s is open already.\n", log_filename);
      return OPTION_HANDLED;
    }
    // The game record of the game under way moves into the new pair, so that
    // taking moves back still finds them.
    FILE* old_history = history_file;
    history_file = nullptr;
    const int n = InitializeGetLogID();
    const bool opened = OpenLogFiles(n);
    if (opened && old_history) CopyFileContents(old_history, history_file);
    if (old_history && opened) std::fclose(old_history);
    if (!opened) {
      if (history_file) std::fclose(history_file);
      history_file = old_history;
      std::printf("ERROR, unable to open game history file %s\n", history_filename);
    }
    return OPTION_HANDLED;
  }
  if (!std::strcmp(args[1], "off")) {
    // Only the log this run opened and has just closed goes.
    if (log_file) {
      std::fclose(log_file);
      log_file = nullptr;
      std::remove(log_filename);
    }
    return OPTION_HANDLED;
  }
  if (std::isdigit(static_cast<unsigned char>(args[1][0]))) {
    // Log names carry the number in at least three digits.
    int id = 0;
    if (!ReadNumber(args[1], "log number", 1, 999999, &id)) return OPTION_HANDLED;
    if (log_id == 0) log_id = id;
    return OPTION_HANDLED;
  }
  // The signed number at the start of the word (0 when there is none); a
  // count beyond the log shows all of it, so it saturates.
  const char* c = args[1];
  const bool negative = *c == '-';
  if (*c == '+' || *c == '-') c++;
  int64_t count = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); c++)
    count = std::min<int64_t>(10 * count + (*c - '0'), INT_MAX);
  if (nargs > 2 && FileNameCut(args[2], 2))
    return OPTION_HANDLED;
  ShowLogTail(negative ? 0 : static_cast<int>(count), nargs > 2 ? args[2] : nullptr);
  return OPTION_HANDLED;
}

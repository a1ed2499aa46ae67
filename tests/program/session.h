// Drives the built tavlin binary through its standard input and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// A scratch directory, removed with everything in it at the end.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::string path;
};

struct SessionOptions {
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // added
  std::string directory;  // working directory; must exist
  // Standard input is a terminal (the other end is ours) instead of a pipe,
  // as when a person types at the console; output stays a pipe.
  bool terminal_input = false;
  // Run through this command (its words, then the program's own), as a
  // test that changes the user or the mounts needs.
  std::vector<std::string> launcher = {};
};

class Session {
 public:
  explicit Session(const SessionOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Send(const std::string& line) { SendRaw(line + "\n"); }
  void SendRaw(const std::string& bytes);
  void CloseInput();
  // Waits until `text` appears in the output after the cursor and moves the
  // cursor past it. False after the timeout (or when the program ended).
  bool Expect(const std::string& text, int timeout_ms = 60000);
  // Sends "ping n" and waits for its pong: every earlier line has been run.
  // Returns the output produced since the previous cursor, up to the pong.
  std::string Sync();
  // Waits for the program to end; its exit code, or -1 (killed, timed out).
  int Finish(int timeout_ms = 60000);
  // Kills the program at once, as a crash or a power cut would end it.
  void Kill();

  // Processor time the program has used so far, in centiseconds; -1 when
  // it cannot be read.
  int ProcessorTime() const;

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  size_t cursor() const { return cursor_; }
  pid_t pid() const { return pid_; }

 private:
  bool Pump(int timeout_ms);  // reads what is there; false at end of output
  pid_t pid_ = -1;
  // The program's own XDG_CACHE_HOME, so that no session reads what another
  // left (or the user's); removed at the end.
  std::string cache_home_;
  int in_ = -1, out_ = -1, err_ = -1;
  int terminal_ = -1;  // our end of the terminal, kept open until the end
  std::string output_, errors_;
  size_t cursor_ = 0;
  int next_ping_ = 1000;
  int exit_code_ = -1;
  bool ended_ = false;
};

// Runs a whole session on `input` (closed afterwards) and returns its output.
struct Transcript {
  std::string output, errors;
  int exit_code;
};
Transcript RunSession(const SessionOptions& options, const std::string& input);
// Runs `commands`, then "quit"; expects a clean exit with no sanitizer
// report and returns the output.
std::string RunThenQuit(const SessionOptions& options, const std::string& commands);

// The text of every line of `output` that contains `needle`.
std::vector<std::string> LinesWith(const std::string& output, const std::string& needle);
// True when a sanitizer reported anything.
bool HasRuntimeError(const std::string& text);

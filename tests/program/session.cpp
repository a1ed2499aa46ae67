/*
 * Starts the tavlin binary as a child process, with pipes or a pseudo-terminal for its input, and
 * collects what it writes. Pump is where output arrives: it appends to output_ and errors_, and
 * Expect searches output_ from cursor_ onwards, so each match begins where the last one ended.
 * Sync builds on Expect to mark off one command's output. Finish closes the input, reaps the child
 * and drains the pipes; the destructor falls back on it when a test has not ended the program
 * itself.
 */
#include "tests/program/session.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Milliseconds on the steady clock, so setting the system time cannot shorten or stretch a
// deadline.
int64_t Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp writes the real name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/tavlin-program-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error_code remove_all reports failure there instead of throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& contents) const {
  std::ofstream out(File(name), std::ios::binary);
  out << contents;
}

// A file that cannot be opened reads as empty; Exists tells it from an empty one.
std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(File(name));
}

Session::Session(const SessionOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  std::string terminal_name;
  if (options.terminal_input) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) || unlockpt(terminal_))
      throw std::runtime_error("no pseudo-terminal");
    terminal_name = ptsname(terminal_);
  }
  char cache_pattern[] = "/tmp/tavlin-cache-XXXXXX";
  if (!mkdtemp(cache_pattern)) throw std::runtime_error("mkdtemp failed");
  cache_home_ = cache_pattern;
  // After the fork the child can report failure only through its exit code: 125 for the terminal,
  // 126 for the directory, 127 for the exec. Finish returns these like the program's own codes.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (options.terminal_input) {
      // A session of its own with the terminal as its console; no echo, so
      // nothing but our lines pass through it.
      setsid();
      const int console = open(terminal_name.c_str(), O_RDWR);
      if (console < 0) _exit(125);
      termios mode;
      tcgetattr(console, &mode);
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      tcsetattr(console, TCSANOW, &mode);
      close(in[0]);
      // The console takes the place of the pipe's read end, so the dup2 and close calls below
      // serve both kinds of input.
      in[0] = console;
      close(terminal_);
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // If the child kept in[1], it would hold its own input pipe open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!options.directory.empty() && chdir(options.directory.c_str())) _exit(126);
    // A clean start: none of the engine's own variables leak in.
    for (const char* v : {"TAVLIN_BOOK_PATH", "TAVLIN_LOG_PATH", "TAVLIN_TB_PATH",
                          "TAVLIN_RC_PATH", "TAVLIN_XBOARD"})
      unsetenv(v);
    setenv("XDG_CACHE_HOME", cache_home_.c_str(), 1);
    // These come last, so a test can override XDG_CACHE_HOME or set a variable cleared above.
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> words = options.launcher;
    words.push_back(TAVLIN_BINARY);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, which must not change from here to the exec.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(words[0].c_str(), argv.data());
    _exit(127);
  }
  // While we held a write end of out or err, reading it would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  if (terminal_ >= 0) {
    close(in[1]);
    // in_ and terminal_ are now the same descriptor, which CloseInput relies on to recognise a
    // terminal.
    in_ = terminal_;
  }
  out_ = out[0];
  err_ = err[0];
  // Writing to a program that has ended would otherwise kill the test process; now write fails and
  // SendRaw returns.
  signal(SIGPIPE, SIG_IGN);
}

Session::~Session() {
  CloseInput();
  // A search notices the end of its input only at its next look at the
  // input, which can take seconds in a sanitizer build on a busy machine.
  if (!ended_ && pid_ > 0 && Finish(60000) < 0 && !ended_) {
    // Finish also gives -1 for a program ended by a signal; ended_ being false means it is still
    // running.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ADD_FAILURE() << "tavlin did not end after its input closed";
  }
  if (HasRuntimeError(output_) || HasRuntimeError(errors_))
    ADD_FAILURE() << "sanitizer report:\n" << errors_ << output_;
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
  if (terminal_ >= 0) close(terminal_);
  std::error_code ignored;
  std::filesystem::remove_all(cache_home_, ignored);
}

void Session::SendRaw(const std::string& bytes) {
  if (in_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // the program has gone
    done += static_cast<size_t>(n);
  }
}

void Session::CloseInput() {
  // A terminal ends its input with the end-of-file character; closing our
  // end would hang it up instead.
  if (in_ >= 0 && in_ == terminal_)
    SendRaw("\x04");
  else if (in_ >= 0)
    close(in_);
  // Makes a second call do nothing, as when the destructor follows Finish.
  in_ = -1;
}

bool Session::Pump(int timeout_ms) {
  // poll skips a negative descriptor and leaves its revents 0, so a closed stream needs no special
  // case.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int open = (out_ >= 0) + (err_ >= 0);
  if (!open) return false;
  // A timeout is not the end of output: true tells the caller to go on until its own deadline.
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  char block[65536];
  for (int i = 0; i < 2; i++) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(fds[i].fd, block, sizeof block);
    std::string& text = i == 0 ? output_ : errors_;
    int& fd = i == 0 ? out_ : err_;
    if (n > 0) {
      text.append(block, static_cast<size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  }
  return out_ >= 0;
}

bool Session::Expect(const std::string& text, int timeout_ms) {
  const int64_t deadline = Now() + timeout_ms;
  for (;;) {
    const size_t at = output_.find(text, cursor_);
    if (at != std::string::npos) {
      cursor_ = at + text.size();
      return true;
    }
    const int64_t left = deadline - Now();
    // Tested after the search, so text already collected is found even with a timeout of 0. A
    // failure leaves the cursor where it was.
    if (left <= 0) return false;
    if (!Pump(static_cast<int>(std::min<int64_t>(left, 100))) && out_ < 0) {
      const size_t again = output_.find(text, cursor_);
      if (again == std::string::npos) return false;
      cursor_ = again + text.size();
      return true;
    }
  }
}

std::string Session::Sync() {
  const size_t from = cursor_;
  // A new number each time, from 1000 up, keeps an earlier pong from being taken for this one.
  const std::string number = std::to_string(next_ping_++);
  Send("ping " + number);
  if (!Expect("pong " + number + "\n")) return "<no pong " + number + ">";
  return output_.substr(from, cursor_ - from);
}

void Session::Kill() {
  if (ended_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  ended_ = true;
  exit_code_ = -1;
}

int Session::Finish(int timeout_ms) {
  CloseInput();
  const int64_t deadline = Now() + timeout_ms;
  while (!ended_) {
    // Reading must go on while we wait: a program blocked on a full pipe would never end.
    Pump(50);
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (Now() > deadline) return -1;
  }
  // A program it started may hold the pipes a little longer.
  const int64_t drain = Now() + 2000;
  while ((out_ >= 0 || err_ >= 0) && Now() < drain) Pump(100);
  return exit_code_;
}

int Session::ProcessorTime() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the program's name, which may hold blanks and ")".
  const size_t name_end = stat.rfind(')');
  // An unreadable file leaves stat empty and ends here.
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  long long user = -1, system = -1;
  // State is field 3; user and system time are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; n++) {
    if (n == 14) user = std::atoll(field.c_str());
    if (n == 15) system = std::atoll(field.c_str());
  }
  if (user < 0 || system < 0) return -1;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return -1;
  // Ticks to centiseconds: 50 ticks at 250 a second give 50 * 100 / 250 = 20.
  return static_cast<int>((user + system) * 100 / ticks);
}

Transcript RunSession(const SessionOptions& options, const std::string& input) {
  Session session(options);
  session.SendRaw(input);
  // Finish must come before the texts are copied, since it collects the remaining output.
  const int code = session.Finish();
  return {session.output(), session.errors(), code};
}

std::string RunThenQuit(const SessionOptions& options, const std::string& commands) {
  // The commands must end with a newline, or "quit" would join the last of them.
  const Transcript t = RunSession(options, commands + "quit\n");
  EXPECT_EQ(t.exit_code, 0);
  EXPECT_FALSE(HasRuntimeError(t.output + t.errors)) << t.output << t.errors;
  return t.output;
}

std::vector<std::string> LinesWith(const std::string& output, const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  return lines;
}

bool HasRuntimeError(const std::string& text) {
  return text.find("runtime error:") != std::string::npos ||
         text.find("ERROR: AddressSanitizer") != std::string::npos ||
         text.find("ERROR: LeakSanitizer") != std::string::npos ||
         text.find("WARNING: ThreadSanitizer") != std::string::npos;
}

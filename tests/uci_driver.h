// Drives the real tobrak binary over pipes: starts it, sends lines, reads
// reply lines with timeouts. Nothing here can hang a test: every wait has a
// deadline, and a child that is still alive when the driver goes away is
// killed. Anything the child writes to standard error fails the test.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "affinity_testutil.h"

#ifndef TOBRAK_BINARY
#define TOBRAK_BINARY "tobrak"
#endif

namespace uci_test {

// Waits that should succeed are long: sanitizer and emulator runs are slow,
// and a correct run never waits that long.
constexpr int kLongMs = 60000;

// Built with a sanitizer (the engine too): every node costs several times
// as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

struct ProcessOptions {
  std::vector<std::string> args;  // after argv[0]
  std::string argv0;              // empty: the binary's path
  // The file run; empty: the binary, or with argv0 set a copy of it that has
  // no data beside it, so that only the data the test places is found.
  std::string program;
  // Set: the program is found as a shell finds a bare name, argv0 (which
  // must be set) looked up in this PATH; program is then not used.
  std::string searchPath;
  std::string workDir;                  // empty: inherit
  std::uint64_t addressSpaceLimit = 0;  // bytes, 0 = none
  std::uint64_t fileSizeLimit = 0;      // bytes, 0 = none
  int cpu = -1;                         // the one processor to run on, -1 = any
  int outputFd = -1;                    // standard output in place of the pipe, -1 = the pipe
  bool defaultSigpipe = false;          // SIGPIPE with its default action, as a shell leaves it
  uid_t user = 0;                       // run as this user and group when the tests run as root, 0 = as they run
};

// The lowest-numbered processor this process may run on, -1 when unknown.
inline int firstAllowedCpu() {
  const std::vector<int> cpus = allowedCpus(1);
  return cpus.empty() ? -1 : cpus.front();
}

// The binary copied once into a folder of its own without data/: the
// program also looks for data beside its own file, which argv0 cannot hide.
inline const std::string& binaryWithoutData() {
  struct Copy {
    std::string dir, path;
    Copy() {
      std::string pattern = (std::filesystem::temp_directory_path() / "tobrak-bin-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) return;
      dir = pattern;
      // Reachable by the unprivileged user of some tests.
      std::filesystem::permissions(dir, std::filesystem::perms(0755));
      std::error_code ec;
      std::filesystem::copy_file(TOBRAK_BINARY, dir + "/tobrak", ec);
      if (!ec) path = dir + "/tobrak";
    }
    ~Copy() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  };
  static const Copy copy;
  return copy.path;
}

class UciDriver {
 public:
  explicit UciDriver(const ProcessOptions& options = {}) { start(options); }
  ~UciDriver() {
    closeInput();
    if (pid_ > 0 && waitExit(20000) == kTimedOut) kill();
    // The engine never writes to standard error unless a test takes what
    // it expects there; sanitizer reports land there too.
    if (!errors_.empty()) ADD_FAILURE() << "tobrak wrote to standard error:\n" << errors_;
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  UciDriver(const UciDriver&) = delete;
  UciDriver& operator=(const UciDriver&) = delete;

  static constexpr int kTimedOut = -1000;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void send(const std::string& line) {
    if (in_ < 0) return;
    const std::string text = line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(in_, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  // Bytes sent that the engine has not yet read from its pipe, -1 when
  // unknown.
  int unreadInput() const {
    int n = 0;
    return in_ >= 0 && ::ioctl(in_, FIONREAD, &n) == 0 ? n : -1;
  }

  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Next output line, or nothing when none arrives in time or the output
  // ended.
  std::optional<std::string> readLine(int timeoutMs = kLongMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines_.push_back(line);
        return line;
      }
      if (outClosed_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pump(static_cast<int>(left));
    }
  }

  // Reads lines until one satisfies the predicate; returns every line read
  // (the matching one last). `found` tells whether it came.
  std::vector<std::string> readUntil(const std::function<bool(const std::string&)>& match, bool* found,
                                     int timeoutMs = kLongMs) {
    std::vector<std::string> got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    *found = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return got;
      const std::optional<std::string> line = readLine(static_cast<int>(left));
      if (!line) return got;
      got.push_back(*line);
      if (match(*line)) {
        *found = true;
        return got;
      }
    }
  }

  // Lines up to (and including) the first one that starts with `prefix`.
  std::vector<std::string> readUntilPrefix(const std::string& prefix, bool* found, int timeoutMs = kLongMs) {
    return readUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, found, timeoutMs);
  }

  // Sends `line`, then "isready", and returns what came before "readyok".
  std::vector<std::string> ask(const std::string& line) {
    send(line);
    send("isready");
    bool found = false;
    std::vector<std::string> got = readUntil([](const std::string& l) { return l == "readyok"; }, &found);
    if (found)
      got.pop_back();
    else
      got.push_back("<no readyok>");
    return got;
  }

  // Exit status, or kTimedOut. Reads and keeps output meanwhile.
  int waitExit(int timeoutMs = kLongMs) {
    if (pid_ <= 0) return exitCode_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        while (!outClosed_ || !errClosed_) pump(100);
        return exitCode_;
      }
      if (Clock::now() >= deadline) return kTimedOut;
      pump(10);
    }
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Everything after the lines already returned by readLine.
  std::string remainingOutput() {
    while (!outClosed_) pump(100);
    std::string rest;
    rest.swap(buffer_);
    return rest;
  }
  const std::string& errorOutput() const { return errors_; }
  // Standard error, read to its end, for a test that expects lines there.
  std::string takeErrorOutput() {
    while (!errClosed_) pump(100);
    std::string taken;
    taken.swap(errors_);
    return taken;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void start(const ProcessOptions& o) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string binary = !o.program.empty() ? o.program : o.argv0.empty() ? TOBRAK_BINARY : binaryWithoutData();
    std::vector<std::string> argStore;
    if (!o.searchPath.empty()) {
      // env sets PATH and looks the name up in it, so the child itself
      // changes no environment after the fork.
      binary = "/usr/bin/env";
      argStore = {"env", "PATH=" + o.searchPath};
    }
    argStore.push_back(o.argv0.empty() ? binary : o.argv0);
    for (const std::string& a : o.args) argStore.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(inPipe[0], 0);
      ::dup2(outPipe[1], 1);
      ::dup2(errPipe[1], 2);
      for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
      if (o.outputFd >= 0) ::dup2(o.outputFd, 1);
      if (o.defaultSigpipe) ::signal(SIGPIPE, SIG_DFL);
      if (!o.workDir.empty() && ::chdir(o.workDir.c_str()) != 0) ::_exit(126);
      if (o.addressSpaceLimit != 0) {
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(o.addressSpaceLimit);
        ::setrlimit(RLIMIT_AS, &lim);
      }
      if (o.fileSizeLimit != 0) {
        // With the default action, as a shell's "ulimit -f" leaves it.
        ::signal(SIGXFSZ, SIG_DFL);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(o.fileSizeLimit);
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      if (o.cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(o.cpu, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
      }
      if (o.user != 0 && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(o.user) != 0 || ::setuid(o.user) != 0))
        ::_exit(126);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
      ::close(inPipe[1]);
      ::close(outPipe[0]);
      ::close(errPipe[0]);
      return;
    }
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
  }

  // Waits up to timeoutMs for output on either pipe and takes what is there.
  void pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (!outClosed_) fds[n++] = {out_, POLLIN, 0};
    if (!errClosed_) fds[n++] = {err_, POLLIN, 0};
    if (n == 0) return;
    if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
    for (int i = 0; i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      const bool isOut = fds[i].fd == out_;
      if (got <= 0) {
        (isOut ? outClosed_ : errClosed_) = true;
      } else {
        (isOut ? buffer_ : errors_).append(chunk, static_cast<std::size_t>(got));
      }
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool outClosed_ = false, errClosed_ = false;
  int exitCode_ = kTimedOut;
  std::string buffer_, errors_;
  std::vector<std::string> lines_;
};

// Runs the program to its end with the given input; output and exit code.
struct RunResult {
  int exitCode;
  std::string output;
  std::string errors;
};

inline RunResult runProgram(const ProcessOptions& options, const std::string& input = "") {
  UciDriver d(options);
  if (!input.empty()) {
    std::string line;
    for (char c : input) {
      if (c == '\n') {
        d.send(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) d.send(line);
  }
  d.closeInput();
  const int code = d.waitExit();
  if (code == UciDriver::kTimedOut) d.kill();
  return {code, d.remainingOutput(), d.errorOutput()};
}

// Splits text into lines (without their line ends).
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The bytes of a file, or nothing when it cannot be read.
inline std::optional<std::string> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a forked child is given before it runs a body.
struct ChildSetup {
  // Files cannot grow past it (a write beyond fails with EFBIG, as on a full
  // disk, without root); 0 = no limit.
  std::uint64_t fileSizeLimit = 0;
  // Run as the user nobody when the tests run as root (otherwise as the
  // user they run as, who has no privilege to drop).
  bool unprivileged = false;
};

inline constexpr int kChildNotUnprivileged = 2;

// The user an unprivileged child runs as, and another one to own files in a
// shared folder.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr uid_t kOtherUid = 65533;

// Gives the file to owner, writable by all, as files are in a shared folder.
// False when this process may not give files away (it is not root).
inline bool shareFile(const std::string& path, uid_t owner) {
  return ::chown(path.c_str(), owner, owner) == 0 && ::chmod(path.c_str(), 0666) == 0;
}

// Runs body in a forked child. Returns the child's exit code: 0 when body
// returned true, 1 when false, kChildNotUnprivileged when root could not be
// dropped; -1 when the child did not exit normally (it is killed after two
// minutes).
inline int runInChild(const ChildSetup& setup, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (setup.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedUid) != 0 || ::setuid(kUnprivilegedUid) != 0))
      ::_exit(kChildNotUnprivileged);
    if (setup.fileSizeLimit != 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(setup.fileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::alarm(120);
    ::_exit(body() ? 0 : 1);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int runWithFileSizeLimit(std::uint64_t limitBytes, const std::function<bool()>& body) {
  ChildSetup setup;
  setup.fileSizeLimit = limitBytes;
  return runInChild(setup, body);
}

// The permission checks a user without privilege meets: body runs in a
// child as nobody when the tests run as root, within the file size limit (0
// = none). kNoUnprivilegedUser when that user cannot be had or cannot reach
// dir, for the caller to skip.
inline constexpr int kNoUnprivilegedUser = -2;

inline int runUnprivileged(const std::string& dir, std::uint64_t fileSizeLimit, const std::function<bool()>& body) {
  ChildSetup setup;
  setup.unprivileged = true;
  if (runInChild(setup, [&] { return ::access(dir.c_str(), X_OK) == 0; }) != 0) return kNoUnprivilegedUser;
  setup.fileSizeLimit = fileSizeLimit;
  return runInChild(setup, body);
}

// The names in a directory, sorted.
inline std::vector<std::string> directoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tobrak-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file at a path relative to the directory, creating its parents.
  std::string write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }
  void remove(const std::string& relative) const {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path_) / relative, ec);
  }

 private:
  std::string path_;
};

// An engine started in a fresh, empty directory (argv[0] inside it), so
// that no data file is found.
struct Session {
  TempDir dir;
  UciDriver engine;
  explicit Session(std::uint64_t addressSpaceLimit = 0, int cpu = -1) : engine(options(dir, addressSpaceLimit, cpu)) {}
  static ProcessOptions options(const TempDir& d, std::uint64_t limit, int cpu = -1) {
    ProcessOptions o;
    o.argv0 = d.path() + "/tobrak";
    o.workDir = d.path();
    o.addressSpaceLimit = limit;
    o.cpu = cpu;
    return o;
  }
  // Lines up to and including the next "bestmove".
  std::vector<std::string> untilBestmove(int timeoutMs = kLongMs) {
    bool found = false;
    std::vector<std::string> got = engine.readUntilPrefix("bestmove ", &found, timeoutMs);
    if (!found) got.push_back("<no bestmove>");
    return got;
  }
  // Sends a go line and reads up to its "bestmove".
  std::vector<std::string> go(const std::string& line) {
    engine.send(line);
    return untilBestmove();
  }
};

// What the engine started by this process takes for Threads 0: the
// processors it may run on (it inherits this process's mask), at most 4.
inline std::string autoThreadCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::to_string(n == 0 ? 1u : std::min(n, 4u));
}

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The lines as one text, each with its line end (for failure messages).
inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace uci_test

#include "tools/opponent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "core/fileio.h"

OpponentTimeouts gOpponentTimeouts;

namespace {

using Clock = std::chrono::steady_clock;

void closeAll(std::initializer_list<int> fds) {
  for (const int fd : fds) ::close(fd);
}

// A descriptor that becomes readable when the child exits (close-on-exec),
// or -1 where the kernel has none.
int processExitFd(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// What a queued line costs against the bound: its buffer and its record.
std::size_t queuedCost(const std::string& line) { return sizeof(std::string) + line.capacity(); }

bool isRunnableFile(const std::string& file, struct stat& info) {
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// The programs to try for the name, in turn, until one starts: a name with a
// slash as given; a bare name first as an executable regular file in the
// working directory (an engine in the folder the user works in runs by its
// name), then as the first such file of that name in the directories of
// PATH, an empty entry meaning the working directory, as a shell finds it
// (PATH unset: /bin:/usr/bin, as the C library takes it). The working
// directory's file is not taken again from PATH under any name (".", an
// empty entry, its absolute path, a link), so a file there that fails to
// run does not hide the engine on PATH. Empty when there is none.
std::vector<std::string> programsFor(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  std::vector<std::string> programs;
  struct stat here {};
  const bool inWorkingDir = isRunnableFile("./" + name, here);
  if (inWorkingDir) programs.push_back("./" + name);
  const char* const variable = std::getenv("PATH");
  const std::string path = variable != nullptr ? variable : "/bin:/usr/bin";
  for (std::size_t begin = 0;;) {
    const std::size_t colon = path.find(':', begin);
    const std::string dir = path.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat info {};
    if (isRunnableFile(candidate, info) &&
        !(inWorkingDir && info.st_dev == here.st_dev && info.st_ino == here.st_ino)) {
      programs.push_back(candidate);
      return programs;
    }
    if (colon == std::string::npos) return programs;
    begin = colon + 1;
  }
}

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

OpponentEngine::~OpponentEngine() { stop(); }

bool OpponentEngine::start(const std::string& path) {
  const std::vector<std::string> programs = programsFor(path);
  if (programs.empty()) return false;
  int toChild[2];
  int fromChild[2];
  // The exec's outcome: the child writes its errno here when exec fails;
  // a successful exec closes the pipe (close-on-exec) without a byte.
  int status[2];
  int wake[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    closeAll({toChild[0], toChild[1]});
    return false;
  }
  if (::pipe2(status, O_CLOEXEC) != 0) {
    closeAll({toChild[0], toChild[1], fromChild[0], fromChild[1]});
    return false;
  }
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    closeAll({toChild[0], toChild[1], fromChild[0], fromChild[1], status[0], status[1]});
    return false;
  }
  // A write to an opponent that has gone must come back as an error, not
  // end the match. The child gets the default back before exec.
  ::signal(SIGPIPE, SIG_IGN);

  // Argument 0 is the name as given, as a shell passes it.
  std::vector<const char*> files;
  for (const std::string& program : programs) files.push_back(program.c_str());
  const char* const name = path.c_str();
  const pid_t child = ::fork();
  if (child < 0) {
    closeAll({toChild[0], toChild[1], fromChild[0], fromChild[1], status[0], status[1], wake[0], wake[1]});
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);  // the program ignores it
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::dup2(fromChild[1], STDERR_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], status[0]}) ::close(fd);
    for (const char* const file : files) ::execl(file, name, static_cast<char*>(nullptr));
    const int error = errno;
    while (::write(status[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  // Also in the parent, so the group exists before stop can kill it.
  ::setpgid(child, child);
  closeAll({toChild[0], fromChild[1], status[1]});
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(status[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  if (got > 0) {
    // The program could not be run (missing, not executable, a directory).
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    closeAll({toChild[1], fromChild[0], wake[0], wake[1]});
    return false;
  }
  // Writes wait in poll with a time-out, never in write itself.
  ::fcntl(toChild[1], F_SETFL, ::fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
  pid_ = child;
  writeFd_ = toChild[1];
  readFd_ = fromChild[0];
  // Opened before anyone could reap the child, so the pid is still its own.
  exitFd_ = processExitFd(child);
  wakeReadFd_ = wake[0];
  wakeWriteFd_ = wake[1];
  queueLimit_ = gOpponentTimeouts.queueBytes;
  queuedBytes_ = 0;
  overflowed_ = false;
  running_.store(true);
  try {
    reader_ = EngineThread(&OpponentEngine::readerLoop, this);
  } catch (const std::system_error&) {
    // Nothing could read its replies (a process limit): it cannot be played.
    stop();
    return false;
  }
  return true;
}

void OpponentEngine::send(const std::string& command) {
  const int fd = writeFd_;
  if (fd < 0) return;
  const std::string text = command + "\n";
  const auto deadline = Clock::now() + std::chrono::milliseconds(gOpponentTimeouts.writeMs);
  std::size_t done = 0;
  while (done < text.size()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, msUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void OpponentEngine::takeBytes(std::string& partial, const char* bytes, std::size_t count) {
  // Room for one byte past the bound: a carriage return that ends a line of
  // exactly kMaxTextLineBytes.
  constexpr std::size_t kKept = kMaxTextLineBytes + 1;
  std::vector<std::string> complete;
  const char* const end = bytes + count;
  // Only the new bytes are searched, so a long line costs linear time.
  while (bytes < end) {
    const char* const feed = static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
    const char* const stop = feed != nullptr ? feed : end;
    const std::size_t room = kKept - std::min(partial.size(), kKept);
    partial.append(bytes, std::min(room, static_cast<std::size_t>(stop - bytes)));
    if (feed == nullptr) break;
    if (!partial.empty() && partial.back() == '\r') partial.pop_back();
    if (partial.size() > kMaxTextLineBytes) partial.resize(kMaxTextLineBytes);
    complete.push_back(std::move(partial));
    partial.clear();
    bytes = feed + 1;
  }
  if (complete.empty()) return;
  // The lines of one read are queued together: a reader woken by the first
  // of them finds the others there too. Past the bound the rest is dropped.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& line : complete) {
      if (overflowed_) break;
      if (queuedCost(line) > queueLimit_ - queuedBytes_) {
        overflowed_ = true;
        break;
      }
      lines_.push_back(std::move(line));
      queuedBytes_ += queuedCost(lines_.back());
    }
  }
  lineAvailable_.notify_all();
}

void OpponentEngine::readerLoop() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    {
      // A full queue: nothing more is read, so the child blocks on the
      // pipe, until the match has taken the overflow.
      std::unique_lock<std::mutex> lock(mutex_);
      roomAvailable_.wait(lock, [this] { return !overflowed_ || !running_.load(); });
      if (!running_.load()) break;
    }
    pollfd p[3] = {{readFd_, POLLIN, 0}, {wakeReadFd_, POLLIN, 0}, {exitFd_, POLLIN, 0}};
    const int ready = ::poll(p, 3, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The wake pipe's write end closed: stop has begun.
    if (ready < 0 || p[1].revents != 0) break;
    if (p[2].revents != 0) {
      // The child has exited. What it wrote is in the pipe by now: take
      // that much and end, even while a process it left holds the pipe.
      int left = 0;
      if (::ioctl(readFd_, FIONREAD, &left) != 0) break;
      while (left > 0) {
        const ssize_t n = ::read(readFd_, buffer, std::min(sizeof buffer, static_cast<std::size_t>(left)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        takeBytes(partial, buffer, static_cast<std::size_t>(n));
        left -= static_cast<int>(n);
      }
      break;
    }
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    takeBytes(partial, buffer, static_cast<std::size_t>(n));
  }
  // The end (the child exited or closed its output) wakes every wait at once.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.store(false);
  }
  lineAvailable_.notify_all();
}

OpponentReply OpponentEngine::waitLine(std::string& out, Deadline deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  lineAvailable_.wait_until(lock, deadline, [this] { return overflowed_ || !lines_.empty() || !running_.load(); });
  if (lines_.empty()) {
    if (!overflowed_) return running_.load() ? OpponentReply::TimedOut : OpponentReply::Exited;
    // Reported where the lines were lost, after those queued before; the
    // reader goes on from here.
    overflowed_ = false;
    lock.unlock();
    roomAvailable_.notify_all();
    return OpponentReply::Overflowed;
  }
  queuedBytes_ -= queuedCost(lines_.front());
  out = std::move(lines_.front());
  lines_.pop_front();
  return OpponentReply::Received;
}

OpponentReply OpponentEngine::waitReadyOk() {
  std::string line;
  return waitFor(line, Clock::now() + std::chrono::milliseconds(gOpponentTimeouts.readyOkMs),
                 [](const std::string& text) { return text == "readyok"; });
}

void OpponentEngine::dropQueuedLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  queuedBytes_ = 0;
}

std::size_t OpponentEngine::queuedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queuedBytes_;
}

bool OpponentEngine::overflowed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return overflowed_;
}

void OpponentEngine::stop() {
  if (!running_.load() && pid_ == -1 && !reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.store(false);
  }
  lineAvailable_.notify_all();
  roomAvailable_.notify_all();
  if (pid_ > 0) {
    // The whole group: a wrapper's children would otherwise keep the pipes.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  closeFd(writeFd_);
  // Wakes the reader even when a process outside the group still holds the
  // output pipe open.
  closeFd(wakeWriteFd_);
  if (reader_.joinable()) reader_.join();
  closeFd(wakeReadFd_);
  closeFd(exitFd_);
  closeFd(readFd_);
}

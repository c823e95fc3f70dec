// The UCI command loop. The state it works on is the front end's
// (uci/state.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <iosfwd>

// Reads command lines until "quit" or the end of input and runs them in the
// order read, as if it carried out each one to its end itself; always 0.
// Once `cut` is set (the library's session end) the loop drops the commands
// it holds and leaves, stopping whatever runs at once.
int uciLoop(std::istream& in, std::ostream& out, const std::atomic<bool>* cut = nullptr);

// Seams for the loop's tests, empty in the program. beforeWait runs on the
// loop's thread, holding no lock, each time the loop has decided to wait
// for a line or for the running work's end, with the number of lines that
// wait their turn; workEnding runs on the worker as its work ends, before
// the loop can learn of it; refuseReader starts no reader thread for the
// input, as where no thread can be made; readerTried runs on the loop's
// thread, under the input's lock, after each try to start the reader, with
// its outcome. Set them only while no loop runs.
struct LoopSeams {
  std::function<void(std::size_t waiting)> beforeWait;
  std::function<void()> workEnding;
  bool refuseReader = false;
  std::function<void(bool started)> readerTried;
};
void setLoopSeams(LoopSeams seams);

void printBuildInfo();
void runSanityCheck();

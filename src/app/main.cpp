#include <csignal>
#include <iostream>

#include "core/output.h"
#include "tools/dispatch.h"
#include "uci/startup.h"
#include "uci/uci.h"

namespace {

// Output that never reached standard output is no success, whatever the
// tool or the loop made of the rest.
int exitCode(int result) {
  if (!standardOutputLost()) return result;
  std::cerr << "cannot write standard output\n";
  return result != 0 ? result : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit then fails with EFBIG like any failed
  // write, and is reported, instead of killing the program mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  // The standard streams keep buffers of their own: synchronised with C's,
  // every character read takes the stdio lock once a second thread runs.
  // Nothing here writes through C's streams. Untied, a read never flushes
  // standard output outside gOutputMutex; every reply is flushed anyway.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  buildEngineTables();
  const int toolResult = runToolCommand(argc, argv);
  if (toolResult >= 0) return exitCode(toolResult);
  initEngine(argc, argv);
  if (!handleCommandLine(argc, argv)) uciLoop(std::cin, std::cout);
  return exitCode(0);
}

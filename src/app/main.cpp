#include <iostream>

#include "tools/dispatch.h"
#include "uci/startup.h"
#include "uci/uci.h"

int main(int argc, char** argv) {
  buildEngineTables();
  const int toolResult = runToolCommand(argc, argv);
  if (toolResult >= 0) return toolResult;
  initEngine(argc, argv);
  if (!handleCommandLine(argc, argv)) uciLoop(std::cin, std::cout);
  return 0;
}

#include "tools/dispatch.h"

// No tool is built in yet.
int runToolCommand(int /*argc*/, char** /*argv*/) { return -1; }

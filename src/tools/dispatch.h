// The command-line tools. main offers them the command line before the UCI
// front end exists.
#pragma once

// Runs the tool named by the first argument and returns its exit code
// (0 or more); -1 when the first argument names no tool.
int runToolCommand(int argc, char** argv);

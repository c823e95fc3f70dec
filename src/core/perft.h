// Move-path counting, the board diagram and the structural consistency
// check are members of Position (core/board.h); this header only gathers
// what their implementation shares with other diagnostics.
#pragma once

#include "core/board.h"

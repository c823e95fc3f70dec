// Written on Windows.
#\
include "uci/front.h"

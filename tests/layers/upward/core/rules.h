#include "uci/front.h"

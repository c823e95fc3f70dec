/* Includes a header through a macro, which must be defined before the directive expands it. */
#define FRONT "uci/front.h"
#include FRONT

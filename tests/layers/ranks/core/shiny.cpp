#include "core/eval.h"

#include "core/types.inc"

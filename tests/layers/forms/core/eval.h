#include "core/eval.ipp"

// A weight and a value for it, for the tables of values the tests set or
// expect: the name is bound to its registry row when the tests are built.
#pragma once

#include <cstdint>

#include "core/weights.h"

struct WeightSetting {
  WeightId id;
  std::int32_t value;
};

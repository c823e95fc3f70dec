#include "tools/tune.h"

#include <iostream>

int runTexelTuning(const TuneSettings&) {
  std::cout << "tune: not available in this build" << std::endl;
  return 1;
}

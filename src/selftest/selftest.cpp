#include "selftest/selftest.h"

#include <iostream>

int runSelfTest(const std::string&) {
  std::cout << "selftest: not available in this build" << std::endl;
  return 1;
}

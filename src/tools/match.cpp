#include "tools/match.h"

#include <iostream>

int runMatch(const MatchSettings&) {
  std::cout << "match: not available in this build" << std::endl;
  return 1;
}

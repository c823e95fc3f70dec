// Processor masks for the tests of the automatic thread count: a thread of
// the test pinned to some of the processors this process may use.
#pragma once

#include <sched.h>

#include <cstddef>
#include <vector>

// The first `n` processors this process may run on; fewer where there are fewer.
inline std::vector<int> allowedCpus(std::size_t n) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < n; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  return cpus;
}

// Pins the calling thread to the first `n` of `cpus`.
inline bool pinThisThread(const std::vector<int>& cpus, std::size_t n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (std::size_t i = 0; i < n && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

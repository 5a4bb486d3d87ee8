// Workload sizes for the benchmarks. By default each benchmark works on the size its target is
// stated for; with KVN_BENCH_QUICK set (to anything but 0) every workload shrinks, so that CI can
// show in seconds that each benchmark still builds and runs. Quick figures say nothing about speed.
#pragma once

#include <cstdlib>
#include <string_view>

namespace bench {

inline bool quickRun() {
  const char* value = std::getenv("KVN_BENCH_QUICK");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// The full workload, or the quick one when CI asks for it.
inline int sized(int full, int quick) { return quickRun() ? quick : full; }

}  // namespace bench

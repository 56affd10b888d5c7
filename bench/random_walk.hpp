#pragma once
// The samples the scope's benchmarks draw: times at a fixed rate and a
// random walk of whole numbers (steps -7 .. +8), fixed by the start state.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_scope {

inline void random_walk(std::vector<double>& times, std::vector<double>& values, std::size_t count, double rate,
                        std::uint64_t state) {
  times.resize(count);
  values.resize(count);
  double level = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    times[i] = static_cast<double>(i) / rate;
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    level += static_cast<double>(static_cast<std::int64_t>(state >> 60) - 7);
    values[i] = level;
  }
}

}  // namespace bench_scope

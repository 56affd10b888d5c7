#pragma once
// A request for the cache line at an address, for reads that follow once
// many such requests are out so that their misses overlap. Written out
// rather than left to the compiler's prefetch builtin: that has no effect
// the compiler must keep, and a loop doing nothing else is dropped whole.

#include <cstdint>

namespace haldora::scope {

// The address need not hold an element (a group's far end may lie past its
// array): a prefetch never faults.
inline void fetch_line(std::uintptr_t address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
  __builtin_prefetch(reinterpret_cast<const void*>(address), 0, 3);
#endif
}

inline void fetch_line(const void* p) { fetch_line(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace haldora::scope

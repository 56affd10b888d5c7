#pragma once
// Checks that an MF4 file holds no stray blocks: every block laid end to end
// from offset 64 (each at the 8-aligned offset after the one before) must be
// reached from the header at 64 by following links, and every link must
// point at one of those blocks. Written from the MDF 4 block layout, apart
// from the writer.

#include <string>
#include <string_view>
#include <vector>

namespace testkit::mf4 {

// The problems found, one text each; empty when every block is reached.
std::vector<std::string> stray_blocks(std::string_view file);

}  // namespace testkit::mf4

#pragma once
// The identifier cells of the message grids. What the user types is kept
// between frames with the value it was last in step with and the limit it
// was checked against, so that a half-typed or refused text stays in the
// box until it is corrected, the field changes elsewhere or the row's type
// moves the limit.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::messages {

struct IdentifierMemory {
  std::string text;
  std::uint32_t value = 0;  // the field when the text was last stored
  std::uint32_t limit = 0;
  friend bool operator==(const IdentifierMemory&, const IdentifierMemory&) = default;
};

// One pass of an identifier box.
struct IdentifierPass {
  std::string text;  // what the box shows
  bool valid = false;  // black when set, red otherwise
  std::uint32_t field = 0;
  bool changed = false;  // `field` differs from the one passed in
  IdentifierMemory memory;  // what to keep for the next pass
};

// The box's text is the memory's while the memory is in step with `field`,
// else `field` as "0x" and `digits` upper-case hexadecimal digits. `edited`
// is the text after the user typed in this pass. An edited text, or any
// text when the limit moved since it was stored, is written to the field
// when it reads as a hexadecimal number not above `limit`.
IdentifierPass reduce_identifier(const std::optional<IdentifierMemory>& memory, std::uint32_t field,
                                 std::uint32_t limit, int digits, const std::optional<std::string>& edited);

// The box drawn over `cell` (shrunk by 1 pixel), its memory kept under the
// area's identity and `uid`. True when it changed `field`.
bool identifier_box(gui::DrawArea& area, const ImRect& cell, std::uint16_t uid, std::uint32_t& field,
                    std::uint8_t type);

}  // namespace haldora::editors::messages

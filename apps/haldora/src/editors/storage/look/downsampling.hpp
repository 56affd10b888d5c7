#pragma once
// The backup partitions' downsampling times: an editable box with a list of
// preset seconds, one per partition (cbDown1 to cbDown3 of FormSDCard).

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::storage::look {

inline constexpr std::array<std::string_view, 6> kDownsamplingPresets = {"1", "2", "5", "10", "30", "60"};

// An accepted downsampling time: an optional "+" and digits only, within the
// unsigned 32-bit range, from 1 to 3600 seconds.
std::optional<std::uint32_t> read_downsampling_text(std::string_view text);

// One frame of combo `index` (0 to 2) over `times[index]`; an accepted edit
// is stored there and raises `changed` when it differs. The typed text is
// kept between frames under (`parent`, "downsampling", index), accepted or
// not.
void downsampling_combo(bool enabled, std::size_t index, ImGuiID parent, std::array<std::uint32_t, 3>& times,
                        bool& changed, const designer::FormView& form, gui::DrawArea& area);

}  // namespace haldora::editors::storage::look

#pragma once
// The "Resampling" tab of the export window and the resampling request it
// makes for the export.
//
// The request is the column store's own record; its members stand for the
// window's values this way:
//   start        -> ResampleSettings::file_first_time (not a number here;
//                   the channel extraction puts the log's first sample time)
//   period_ms    -> ResampleSettings::rate_ms
//   method       -> ResampleSettings::method (1, 2, 3)
//   alignment    -> ResampleSettings::axis (0 own first sample, 1 zero
//                   seconds, 2 first sample in file)
//   before_first -> ResampleSettings::before_first
//   after_last   -> ResampleSettings::after_last

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "export_options/state.hpp"
#include "fenwyr_files/data/store.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::export_options {

using ResampleOptions = fenwyr_files::data::ResampleSettings;

inline constexpr std::uint32_t kLeastSamplingRate = 1;
inline constexpr std::uint32_t kGreatestSamplingRate = 100000;

// Milliseconds of one step of `rate_unit`: ms, sec, min, hour.
std::uint64_t rate_unit_factor(std::uint8_t rate_unit);

// The request the export takes from the tab's values. Without synced time
// axes every channel keeps its own grid and no fills.
ResampleOptions resample_options(const ExportWindowState& state);

// The tab body below the "Use resampling when processing data" tick, laid
// out on the tab page `page` from the stored export form. Everything is
// disabled while resampling is off; the time group also while the time
// axes are not synced. Disabled controls keep their values.
void resampling_tab(ExportWindowState& state, gui::DrawArea& area, const ImRect& page);

}  // namespace haldora::export_options

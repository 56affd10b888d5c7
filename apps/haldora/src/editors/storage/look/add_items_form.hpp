#pragma once
// The add-items dialog drawn from the stored form "FormAddItems": signals of
// a library file ticked in a grid, or the logger's internal channels with
// the switch that turns a grey channel's source on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editors/storage/add_items.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::storage::look::snapshots {

// A channel reference that names none (the selected row, the enable request).
inline constexpr InputItemRef kNoChannel{255, 0};

// What the Snapshots window hands the dialog each frame.
struct AddItemsContext {
  bool dbc_job_pending = false;  // "Open DBC" is enabled only while no DBC job runs
  std::size_t selected_file = 0;
  AddItemsMode& mode;
  const std::optional<dbc::model::DbcDatabase>& opened_dbc;
  std::uint8_t& internal_filter;
  InputItemRef& selected_channel;
  InputItemRef& enable_request;
  bool& open_dbc_request;
  std::span<const haldora_model::project::LibraryDbc> databases;
  const InputSettings* settings = nullptr;  // the Channels interface's, if any
  std::uint8_t analog_count = 0;
  std::uint8_t digital_count = 0;
  std::vector<SnapshotFile>& files;
  bool& full;
  bool& changed;
  bool& close;
  // Rows kept between frames (none: made every frame) and the revision of
  // the opened DBC file.
  SignalRowCache* row_cache = nullptr;
  std::uint64_t opened_revision = 0;
};

// The library files: the project's DBC databases, then the opened one.
std::vector<const dbc::model::DbcDatabase*> library_files(const AddItemsContext& context);

// One cell of the signals grid; a tick in the `Selected` column changes
// `ticked`.
void add_items_cell(std::span<const AddItemsSignalRow> rows, std::vector<TickedSignal>& ticked, gui::DrawArea& area,
                    const winforms::GridCell& cell, std::string_view column);

// Draws the dialog over the area's rectangle for one frame and applies what
// the user did.
void add_items_form(AddItemsContext& context, gui::DrawArea& area);

}  // namespace haldora::editors::storage::look::snapshots

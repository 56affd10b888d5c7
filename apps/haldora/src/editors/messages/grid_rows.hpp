#pragma once
// The row body of the editors' stored-form grids: the designer grid draws
// the rows in view and hands each visible cell to the grid's cell function,
// whose "changed" results are or-ed into the grid's changed flag.
//
// What a cell keeps between frames (typed text, identifier texts) is noted
// in a ledger of the grid while it draws, and dropped once the cell has not
// been drawn for a few frames, so that scrolling through a long list does
// not leave one memory per row behind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::designer::lists {

// A cell function of a row body: draws one cell and says whether it
// changed its row.
using BodyCellFn = std::function<bool(gui::DrawArea&, const winforms::GridCell&, std::string_view column_name)>;

struct BodyRows {
  winforms::GridResponse response;
  bool changed = false;  // some cell changed its row in this frame
};

// One row body over the stored form's grid control `grid_name`.
BodyRows grid_body_rows(gui::DrawArea& area, const FormView& view, std::string_view grid_name, std::size_t row_count,
                        std::optional<std::size_t>& selection, const BodyCellFn& cell);

// A grid drawn with no cell content (the header strip of the event form):
// its header and rows only.
BodyRows grid_body_rows(gui::DrawArea& area, const FormView& view, std::string_view grid_name, std::size_t row_count,
                        std::optional<std::size_t>& selection);

// Frames a cell's memory outlives its last drawing.
inline constexpr std::uint64_t kCellMemoryFrames = 3;

// The per-cell memories of one grid and the pass each was last noted in.
class CellMemoryLedger {
 public:
  using Forget = void (*)(gui::GuiContext&, ImGuiID);
  void note(ImGuiID key, Forget forget, std::uint64_t pass);
  // Forgets, and drops from the ledger, every memory not noted since
  // `pass` - kCellMemoryFrames.
  void sweep(gui::GuiContext& context, std::uint64_t pass);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Forget forget = nullptr;
    std::uint64_t pass = 0;
  };
  std::unordered_map<ImGuiID, Entry> entries_;
};

// Notes a cell memory in the ledger of the grid that is drawing; nothing
// outside a row body.
void note_cell_memory(gui::GuiContext& context, ImGuiID key, CellMemoryLedger::Forget forget);

// The ledger of a grid of a form (for tests and measurements): how many
// cell memories it holds.
std::size_t cell_memory_count(const gui::DrawArea& area, std::string_view form_name, std::string_view grid_name);

}  // namespace haldora::editors::designer::lists

// The row body of the stored-form grids.

#include "editors/messages/grid_rows.hpp"

#include <utility>

#include "haldora/editors/winforms/combo_box.hpp"

namespace haldora::editors::designer::lists {
namespace {

// The ledger of the row body that is drawing on this thread.
thread_local CellMemoryLedger* t_ledger = nullptr;

// Makes a ledger the current one for as long as the scope lives, then puts the former one back. A
// grid drawn inside another's cell therefore returns the outer ledger, also when a cell function
// throws. A copy would restore twice, hence the deleted copies.
class LedgerScope {
 public:
  explicit LedgerScope(CellMemoryLedger* ledger) : saved_(std::exchange(t_ledger, ledger)) {}
  ~LedgerScope() { t_ledger = saved_; }
  LedgerScope(const LedgerScope&) = delete;
  LedgerScope& operator=(const LedgerScope&) = delete;

 private:
  CellMemoryLedger* saved_;
};

// The drawing and cell_memory_count both build their key here. It depends on the area too, so a
// count has to be asked with the identity the grid was drawn under.
ImGuiID ledger_id(const gui::DrawArea& area, std::string_view form_name, std::string_view grid_name) {
  return winforms::chained_id(area, "haldora-cell-memory", {form_name, grid_name});
}

}  // namespace

// Noting a key again overwrites its entry, which leaves one entry per key with its latest pass.
void CellMemoryLedger::note(ImGuiID key, Forget forget, std::uint64_t pass) { entries_[key] = {forget, pass}; }

void CellMemoryLedger::sweep(gui::GuiContext& context, std::uint64_t pass) {
  // Without this return the unsigned subtraction would wrap in the first passes and every entry
  // would look too old. In pass 10 the oldest kept is 7: an entry last noted in 6 goes, one from 7
  // stays.
  if (pass <= kCellMemoryFrames) return;
  const std::uint64_t oldest = pass - kCellMemoryFrames;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.pass < oldest) {
      // The key is read from the entry, so the memory is forgotten before the entry is erased.
      it->second.forget(context, it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void note_cell_memory(gui::GuiContext& context, ImGuiID key, CellMemoryLedger::Forget forget) {
  // The current ledger is found through the thread's pointer, so a cell function need not be told
  // which grid is drawing it.
  if (t_ledger) t_ledger->note(key, forget, context.pass());
}

std::size_t cell_memory_count(const gui::DrawArea& area, std::string_view form_name, std::string_view grid_name) {
  const auto ledger = area.memory().read<std::shared_ptr<CellMemoryLedger>>(ledger_id(area, form_name, grid_name));
  // Both the stored value and the pointer in it are tested; a grid that has not been drawn counts
  // 0.
  return ledger && *ledger ? (*ledger)->size() : 0;
}

BodyRows grid_body_rows(gui::DrawArea& area, const FormView& view, std::string_view grid_name, std::size_t row_count,
                        std::optional<std::size_t>& selection, const BodyCellFn& cell) {
  const ImGuiID key = ledger_id(area, view.name, grid_name);
  // Held by pointer: the memory hands out copies.
  const auto ledger = area.memory().get_or_insert_with<std::shared_ptr<CellMemoryLedger>>(
      key, [] { return std::make_shared<CellMemoryLedger>(); });
  BodyRows out;
  {
    // The braces end this scope before the sweep, so the ledger is no longer current while
    // memories are being forgotten.
    const LedgerScope scope(ledger.get());
    out.response = designer_grid(area, view, grid_name, row_count, selection,
                                 [&](gui::DrawArea& cell_area, const winforms::GridCell& info, std::string_view name) {
                                   // The cell function is called whatever the flag already says,
                                   // so a change in one cell does not keep later cells from being
                                   // drawn.
                                   if (cell(cell_area, info, name)) out.changed = true;
                                 });
  }
  // Swept after the drawing, when the cells in view have just renewed their pass, so only those
  // out of view can age.
  ledger->sweep(area.context(), area.context().pass());
  return out;
}

BodyRows grid_body_rows(gui::DrawArea& area, const FormView& view, std::string_view grid_name, std::size_t row_count,
                        std::optional<std::size_t>& selection) {
  BodyRows out;
  out.response = designer_grid(area, view, grid_name, row_count, selection,
                               [](gui::DrawArea&, const winforms::GridCell&, std::string_view) {});
  return out;
}

}  // namespace haldora::editors::designer::lists

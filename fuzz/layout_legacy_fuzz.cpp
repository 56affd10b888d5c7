// An old forms-list layout file is outside input: any bytes either fail
// with the GroBuf reader's message or give a list of distinct panes, each
// with the default place, that applies to a sound dock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "layout/apply.hpp"
#include "layout/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace haldora;
  const auto layout = layout::read_legacy_layout(std::span(data, size));
  if (!layout) {
    if (layout.error().empty()) std::abort();
    return 0;
  }
  if (!layout->only_listed || layout->panes.size() > 10) std::abort();
  for (std::size_t i = 0; i < layout->panes.size(); ++i) {
    if (layout->panes[i].place != layout::LayoutPlace::Default) std::abort();
    for (std::size_t j = 0; j < i; ++j)
      if (layout->panes[j].id == layout->panes[i].id) std::abort();
  }
  dock::DockState state;
  dock::build_default_tree(state);
  dock::layouts::apply_dock_layout(state, *layout);
  if (dock::tree::count_documents(state.tree) != 1) std::abort();
  return 0;
}

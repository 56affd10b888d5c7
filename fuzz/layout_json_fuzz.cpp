// A saved layout file is outside input: any text either fails with a
// message or reads to a Layout that writes and reads back to itself and
// applies to a dock that keeps exactly one document leaf.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "layout/apply.hpp"
#include "layout/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace haldora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto layout = layout::read_layout_json(text);
  if (!layout) {
    if (layout.error().empty()) std::abort();
    return 0;
  }
  const std::string written = layout::layout_json_text(*layout);
  const auto again = layout::read_layout_json(written);
  if (!again || layout::layout_json_text(*again) != written) std::abort();
  dock::DockState state;
  dock::build_default_tree(state);
  dock::layouts::apply_dock_layout(state, *layout);
  if (dock::tree::count_documents(state.tree) != 1) std::abort();
  return 0;
}

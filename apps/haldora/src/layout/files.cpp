/*
 * Turns saved window arrangements into Layout values and back. Loading runs from apply_layout_file
 * through read_small_file to one of two parsers, JSON or GroBuf, and a failure at either stage
 * ends as one pending message. Pieces of a JSON layout that are missing or of the wrong kind are
 * skipped instead of failing the load. Saving runs the other way: current_layout takes a snapshot
 * of the dock state, layout_json_text writes it as version 2, and write_layout puts it on disk.
 */
#include "layout/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include "dock/tree_json.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "grobuf/codec.hpp"
#include "haldora/i18n.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::layout {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Gives null both for a missing member and for a value that is no object, so callers can look up
// without testing first. A member holding JSON null is found, which is why callers still test the
// kind. The pointer leads into the object and must not outlive it.
const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Matches exactly, letter case included. A bare "floating" is not accepted, because a floating
// pane needs its rectangle and is read by floating_placement.
std::optional<LayoutPlace> place_from_text(std::string_view text) {
  if (text == "default") return LayoutPlace::Default;
  if (text == "docked") return LayoutPlace::Docked;
  if (text == "autohide") return LayoutPlace::AutoHide;
  if (text == "hidden") return LayoutPlace::Hidden;
  return std::nullopt;
}

std::string_view place_text(LayoutPlace place) {
  switch (place) {
    case LayoutPlace::Default:
      return "default";
    case LayoutPlace::Docked:
      return "docked";
    case LayoutPlace::AutoHide:
      return "autohide";
    case LayoutPlace::Floating:
    case LayoutPlace::Hidden:
      break;
  }
  return "hidden";
}

// A floating rectangle [x, y, width, height]: exactly four numbers among the
// elements, all finite, width and height positive.
std::optional<PanePlacement> floating_placement(const json& value) {
  const json* floating = member(value, "floating");
  if (floating == nullptr || !floating->is_array()) return std::nullopt;
  std::vector<float> numbers;
  for (const json& element : *floating) {
    // Values that are not numbers are passed over without being counted: [10, "a", 20, 300, 200]
    // reads as 10, 20, 300, 200, while [10, null, 300, 200] has three numbers left and is refused.
    if (!element.is_number()) continue;
    if (numbers.size() == 4) return std::nullopt;
    numbers.push_back(static_cast<float>(element.get<double>()));
  }
  if (numbers.size() != 4) return std::nullopt;
  // Tested after the narrowing to float, since a number such as 1e300 is finite as a double but
  // not as a float.
  if (!std::all_of(numbers.begin(), numbers.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
  if (!(numbers[2] > 0.0f) || !(numbers[3] > 0.0f)) return std::nullopt;
  PanePlacement placement;
  placement.place = LayoutPlace::Floating;
  placement.x = numbers[0];
  placement.y = numbers[1];
  placement.width = std::min(numbers[2], 10000.0f);
  placement.height = std::min(numbers[3], 10000.0f);
  return placement;
}

void add_pane(Layout& layout, std::string id, LayoutPlace place) {
  for (const PanePlacement& pane : layout.panes)
    if (pane.id == id) return;
  PanePlacement placement;
  placement.id = std::move(id);
  placement.place = place;
  layout.panes.push_back(std::move(placement));
}

}  // namespace

std::vector<std::string> collect_texts(const json& list) {
  std::vector<std::string> texts;
  if (!list.is_array()) return texts;
  for (const json& element : list)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

namespace {

// Takes the pane sequence from "order" when that is a list; panes missing from the list are then
// left out, even if "panes" has them. An id that is unknown, repeated or without a readable place
// is skipped.
Layout read_version_2(const json& object) {
  Layout layout;
  const json* panes = member(object, "panes");
  if (panes != nullptr && !panes->is_object()) panes = nullptr;
  std::vector<std::string> order;
  if (const json* listed = member(object, "order"); listed != nullptr && listed->is_array()) {
    order = collect_texts(*listed);
  } else if (panes != nullptr) {
    // JSON objects iterate by sorted name here, so without an "order" list the panes come out
    // alphabetically and not as the file has them.
    for (const auto& [name, value] : panes->items()) order.push_back(name);
  }
  for (std::string& id : order) {
    const json* value = panes == nullptr ? nullptr : member(*panes, id);
    if (value == nullptr) continue;
    if (std::any_of(layout.panes.begin(), layout.panes.end(), [&](const PanePlacement& p) { return p.id == id; }))
      continue;
    std::optional<PanePlacement> placement;
    if (value->is_string()) {
      if (const auto place = place_from_text(value->get_ref<const std::string&>())) {
        placement.emplace();
        placement->place = *place;
      }
    } else if (value->is_object()) {
      placement = floating_placement(*value);
    }
    if (!placement) continue;
    // The id is moved from only now, after the lookup and the duplicate test that read it.
    placement->id = std::move(id);
    layout.panes.push_back(std::move(*placement));
  }
  if (const json* sizes = member(object, "sizes"); sizes != nullptr && sizes->is_object()) {
    for (const auto& [name, value] : sizes->items()) {
      if (!value.is_number()) continue;
      const auto size = static_cast<float>(value.get<double>());
      if (std::isfinite(size) && size > 0.0f) layout.sizes[name] = size;
    }
  }
  if (const json* only = member(object, "only_listed"); only != nullptr && only->is_boolean())
    layout.only_listed = only->get<bool>();
  if (const json* active = member(object, "active"); active != nullptr && active->is_string())
    layout.active = active->get<std::string>();
  if (const json* dock = member(object, "dock"); dock != nullptr && dock->is_object()) layout.dock = *dock;
  return layout;
}

// The earlier form named one main view and, optionally, the tools window.
Layout read_unversioned(const json& object) {
  constexpr std::pair<std::string_view, std::string_view> kViews[] = {
      {"Logs", "DataLogs"},       {"Live", "Live"},           {"Viewer", "Datalogs"},
      {"Device", "InternalStorage"}, {"Project", "Configuration"}, {"Library", "Databases"},
  };
  Layout layout;
  if (const json* view = member(object, "view"); view != nullptr && view->is_string()) {
    const std::string& text = view->get_ref<const std::string&>();
    for (const auto& [name, id] : kViews) {
      if (text != name) continue;
      add_pane(layout, std::string(id), LayoutPlace::Default);
      layout.active = std::string(id);
      break;
    }
  }
  if (const json* windows = member(object, "windows"); windows != nullptr && windows->is_array()) {
    const bool has_tools = std::any_of(windows->begin(), windows->end(),
                                       [](const json& w) { return w.is_string() && w.get_ref<const std::string&>() == "Tools"; });
    if (has_tools) add_pane(layout, "Tools", LayoutPlace::Default);
  }
  return layout;
}

// The parser's message without its "[json.exception...] " tag; it names the
// line and column of the fault.
std::string parse_message(const json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Reads a layout file without blocking on anything that is not a regular
// file (a FIFO named like a layout would otherwise hang the frame) and
// without reading more than the size limit.
std::expected<std::string, std::string> read_small_file(const fs::path& path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::system_category().message(errno));
  struct stat info {};
  std::expected<std::string, std::string> result;
  // Asks the open descriptor and not the path, so the file tested is the file read even when the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    result = std::unexpected(std::system_category().message(errno));
  } else if (S_ISDIR(info.st_mode)) {
    result = std::unexpected(std::system_category().message(EISDIR));
  } else if (!S_ISREG(info.st_mode)) {
    result = std::unexpected(std::string("not a regular file"));
  } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxLayoutFileSize) {
    result = std::unexpected(fmt::format("the file is larger than {} bytes", kMaxLayoutFileSize));
  } else {
    std::string text;
    char buffer[1 << 14];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = std::unexpected(std::system_category().message(errno));
        break;
      }
      if (got == 0) {
        result = std::move(text);
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
      // The file can grow after fstat, so the limit is tested again on the bytes really read. The
      // text goes past it by at most one buffer of 16384 bytes; a file of exactly 4194304 bytes
      // passes.
      if (text.size() > kMaxLayoutFileSize) {
        result = std::unexpected(fmt::format("the file is larger than {} bytes", kMaxLayoutFileSize));
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

// JSON has no infinity or NaN. The null written instead is no number to read_version_2, so a size
// is skipped and a floating pane with such a coordinate is left out.
json number_or_null(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

std::string_view side_text(dock::DockSide side) {
  switch (side) {
    case dock::DockSide::Left:
      return "left";
    case dock::DockSide::Right:
      return "right";
    case dock::DockSide::Top:
      return "top";
    case dock::DockSide::Bottom:
      break;
  }
  return "bottom";
}

}  // namespace

// The map's lower-cased key both sorts the list and brings together names that differ in letter
// case. A folder that can't be opened gives an empty list, and an error partway ends the scan with
// what was found so far.
std::vector<LayoutRef> list_layouts(const fs::path& folder) {
  std::map<std::string, LayoutRef> found;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return {};
  const fs::directory_iterator end;
  for (; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::path& path = entries->path();
    const std::string text = fenwyr_core::utf8::repair(path.filename().native());
    const std::string lower = fenwyr_core::unicode::to_lower(text);
    LayoutRef ref;
    // The ending is looked for in the lower-cased text but cut from the original, so
    // "Desk.LAYOUT.JSON" is listed as "Desk". The original's length is tested too, because
    // lower-casing can change the byte count and the subtraction must not wrap.
    if (text.size() >= kJsonEnding.size() && lower.ends_with(kJsonEnding)) {
      ref.name = text.substr(0, text.size() - kJsonEnding.size());
    } else if (text.size() >= kLegacyEnding.size() && lower.ends_with(kLegacyEnding)) {
      ref.name = text.substr(0, text.size() - kLegacyEnding.size());
      ref.legacy = true;
    } else {
      continue;
    }
    ref.path = path;
    std::string key = fenwyr_core::unicode::to_lower(ref.name);
    const auto at = found.find(key);
    // Three cases: a new name is added, a legacy entry gives way to the next file of that name,
    // and a JSON entry stays. Of "Desk.layout.json" and "desk.layout.json" the one the folder
    // yields first is therefore listed, and that order is not specified.
    if (at == found.end()) {
      found.emplace(std::move(key), std::move(ref));
    } else if (at->second.legacy) {
      at->second = std::move(ref);
    }
  }
  std::vector<LayoutRef> list;
  list.reserve(found.size());
  for (auto& [key, ref] : found) list.push_back(std::move(ref));
  return list;
}

fs::path layout_path(const fs::path& folder, const LayoutRef& ref) {
  if (!ref.path.empty()) return ref.path;
  return folder / (ref.name + std::string(ref.legacy ? kLegacyEnding : kJsonEnding));
}

std::expected<Layout, std::string> read_layout_json(std::string_view text) {
  if (!fenwyr_core::utf8::is_valid(text)) return std::unexpected(std::string("the file is not valid UTF-8 text"));
  json value;
  try {
    // Values nested deeper than the limit are left out as the parser meets
    // them; nothing a layout uses lies that deep.
    value = json::parse(text, [](int depth, json::parse_event_t, json&) { return depth <= kMaxJsonDepth; });
  } catch (const json::exception& error) {
    return std::unexpected(parse_message(error));
  }
  if (!value.is_object()) return Layout{};
  const json* version = member(value, "version");
  // Whole numbers from 2 up go to the newer reader, so 3 is read as version 2. A missing version,
  // 1, 2.0 or "2" goes to the unversioned reader.
  if (version != nullptr && version->is_number_unsigned() && version->get<std::uint64_t>() >= 2)
    return read_version_2(value);
  return read_unversioned(value);
}

// The old form is a list of names with no places or sizes, so known ones become panes at their
// default place. Elements that are not strings, and forms not in the table, are skipped.
std::expected<Layout, std::string> read_legacy_layout(std::span<const std::uint8_t> bytes) {
  namespace codec = grobuf::codec;
  auto value = codec::from_bytes(bytes);
  if (!value) return std::unexpected(value.error().text());
  // A top value that is no array is an error here, whereas read_layout_json answers a text that is
  // no object with an empty Layout.
  const auto* array = value->get<codec::Array>();
  if (array == nullptr)
    return std::unexpected(codec::GroBufError(codec::GroBufError::Expected{"array", value->code()}).text());
  constexpr std::pair<std::string_view, std::string_view> kForms[] = {
      {"FormZVD", "Datalogs"},        {"FormTrigger", "Triggers"},          {"FormSummary", "Summary"},
      {"FormConfigScheme", "Configuration"}, {"FormTools", "Tools"},        {"FormTrace", "Live"},
      {"FormProjects", "Projects"},   {"FormDbcToBus", "ExportSettings"},   {"FormLoggerSD", "InternalStorage"},
      {"FormDbcLibrary", "Library"},
  };
  Layout layout;
  layout.only_listed = true;
  for (const codec::GroValue& item : array->items) {
    const auto* string = item.get<codec::String>();
    if (string == nullptr) continue;
    const std::string text = fenwyr_core::utf8::from_utf16(string->units);
    const auto dot = text.rfind('.');
    // Keeps what follows the last dot: "App.Forms.FormTrace" gives "FormTrace" and so the pane
    // Live. Without a dot the whole text is compared. The view points into `text`, which has to
    // outlive it.
    const std::string_view form = dot == std::string::npos ? std::string_view(text) : std::string_view(text).substr(dot + 1);
    for (const auto& [name, id] : kForms) {
      if (form != name) continue;
      add_pane(layout, std::string(id), LayoutPlace::Default);
      break;
    }
  }
  return layout;
}

std::optional<Layout> apply_layout_file(std::optional<common::PendingMessage>& pending, const fs::path& folder,
                                        const LayoutRef& ref) {
  const std::expected<std::string, std::string> text = read_small_file(layout_path(folder, ref));
  // Starts as a failure carrying the read error. When the read succeeded, the empty reason is only
  // a placeholder, overwritten by the parser's result just below.
  std::expected<Layout, std::string> layout = std::unexpected(text ? std::string() : text.error());
  if (text) {
    layout = ref.legacy ? read_legacy_layout(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()))
                        : read_layout_json(*text);
  }
  if (layout) return std::move(*layout);
  common::PendingMessage message;
  message.title = std::string(i18n::tr("Error"));
  message.message = i18n::current_language() == i18n::UiLanguage::Chinese
                        ? fmt::format("布局 {}：{}", ref.name, layout.error())
                        : fmt::format("Layout {}: {}", ref.name, layout.error());
  message.kind = 3;
  // Replaces a message that was still pending. On success `pending` is left untouched.
  pending = std::move(message);
  return std::nullopt;
}

// Members of a JSON object are sorted by name, so the sequence of the panes is kept apart in
// "order"; read_version_2 puts the two together again.
std::string layout_json_text(const Layout& layout) {
  json panes = json::object();
  json order = json::array();
  for (const PanePlacement& pane : layout.panes) {
    order.push_back(pane.id);
    if (pane.place == LayoutPlace::Floating) {
      // A pane at 100, 50 of size 300 by 200 becomes {"floating":[100.0,50.0,300.0,200.0]}, the
      // shape floating_placement reads; the other places are a single word.
      panes[pane.id] = json{{"floating", {number_or_null(pane.x), number_or_null(pane.y), number_or_null(pane.width),
                                          number_or_null(pane.height)}}};
    } else {
      panes[pane.id] = place_text(pane.place);
    }
  }
  json sizes = json::object();
  for (const auto& [name, value] : layout.sizes) sizes[name] = number_or_null(value);
  json out = json::object();
  out["version"] = 2;
  out["panes"] = std::move(panes);
  out["order"] = std::move(order);
  out["sizes"] = std::move(sizes);
  out["only_listed"] = layout.only_listed;
  out["active"] = layout.active ? json(*layout.active) : json(nullptr);
  if (layout.dock) out["dock"] = *layout.dock;
  // Texts that are not UTF-8 (a pane id or a dock member read from an old
  // file) are written with U+FFFD instead of failing the save.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The name goes into the path as given, so it must already be fit for a file name; write_now
// passes one that went through check_layout_name. A folder that exists already is no error for
// create_directories.
std::expected<void, std::string> write_layout(const fs::path& folder, std::string_view name, const Layout& layout) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  const std::string text = layout_json_text(layout);
  const fs::path target = folder / (std::string(name) + std::string(kJsonEnding));
  if (auto written = platform::atomic_file::write_file(target, text); !written)
    return std::unexpected(written.error().message());
  return {};
}

Layout current_layout(const dock::DockState& state) {
  Layout layout;
  for (const dock::PaneKind& pane : dock::standard_panes()) {
    PanePlacement placement;
    placement.id = std::string(dock::pane_id(pane));
    switch (dock::tab_place(state, pane)) {
      case dock::TabPlace::Docked:
        placement.place = LayoutPlace::Docked;
        break;
      case dock::TabPlace::AutoHide:
        placement.place = LayoutPlace::AutoHide;
        break;
      case dock::TabPlace::Floating:
        placement.place = LayoutPlace::Floating;
        // Without a stored rectangle the four numbers stay 0, and floating_placement refuses a
        // width of 0, so such a pane is skipped on reading back.
        if (const auto rect = state.floating_rects.find(pane); rect != state.floating_rects.end()) {
          placement.x = rect->second.Min.x;
          placement.y = rect->second.Min.y;
          placement.width = rect->second.GetWidth();
          placement.height = rect->second.GetHeight();
        }
        break;
      case dock::TabPlace::Hidden:
        placement.place = LayoutPlace::Hidden;
        break;
    }
    layout.panes.push_back(std::move(placement));
  }
  if (!dock::is_no_pane(state.focused_pane)) layout.active = std::string(dock::pane_id(state.focused_pane));
  // Zero and negative sizes are left out, as the reader accepts positive ones alone. For the Tools
  // share this works on the remainder: 0.25 is saved as a "library" of 0.75, and a share of 1
  // leaves 0 and writes nothing.
  const auto put_size = [&](const char* name, float value) {
    if (value > 0.0f) layout.sizes[name] = value;
  };
  put_size("projects", state.projects_width);
  put_size("tools", state.tools_width);
  put_size("configuration", state.configuration_width);
  put_size("document", state.document_top_height);
  // The reader takes "library" as the Library pane's part of the column and
  // turns it back into the Tools share.
  if (state.tools_share) put_size("library", 1.0f - *state.tools_share);

  json edges = json::object();
  for (const auto& [pane, side] : state.edges) edges[std::string(dock::pane_id(pane))] = side_text(side);
  json slide = json::object();
  for (const auto& [pane, size] : state.slide_sizes) slide[std::string(dock::pane_id(pane))] = number_or_null(size);
  layout.dock = json{{"tree", dock::tree::json::write_node(state.tree)}, {"edges", std::move(edges)}, {"slide", std::move(slide)}};
  layout.only_listed = true;
  return layout;
}

}  // namespace haldora::layout

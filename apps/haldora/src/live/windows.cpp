/*
 * Runs two floating windows of the live pane, the bus databases and the 3D IMU view, one frame at
 * a time. show_databases_window gathers rows, match statuses and state into an input, lets the
 * content fill in a set of requests, and only then has apply_dbc_requests change the view.
 * Database rows are cached under a hash of what they depend on, while the statuses are worked out
 * anew each frame from the received values. show_imu_window first makes sure a mesh is loaded,
 * then draws it and keeps the size the user dragged. Both windows depend on open flags in the
 * view, which are cleared on closing.
 */
#include "live/windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <span>

#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "live/bus_databases.hpp"
#include "live/worker.hpp"

namespace haldora::live {

namespace wf = editors::winforms;

namespace {

constexpr ImU32 kGreen = IM_COL32(0x00, 0x80, 0x00, 0xFF);
constexpr ImU32 kCrimson = IM_COL32(0xDC, 0x14, 0x3C, 0xFF);
constexpr ImU32 kDimGrey = IM_COL32(0x69, 0x69, 0x69, 0xFF);

// Writes eight bytes, lowest first, on every platform: 0x0102 becomes 02 01 and six zeros. The
// fixed width keeps neighbouring fields in the hashed bytes from running together.
void put_u64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Whether a frame of the bus has been received: a raw record key begins
// with the bus text, a space and a backslash.
bool bus_frames_seen(const RecordRows& records, std::uint8_t kind, std::uint8_t number) {
  // The space and backslash end the bus number, so a search for bus 1 does not find the keys of
  // bus 10.
  const std::string prefix = bus_text(kind, number) + " \\";
  // The keys are sorted, so if one starts with the prefix, the first key not below the prefix
  // does. One lookup replaces a walk over all records.
  const auto at = records.lower_bound(prefix);
  return at != records.end() && at->first.starts_with(prefix);
}

}  // namespace

std::uint64_t bus_rows_key(const LiveView& view, const haldora_model::project::Project* project) {
  std::vector<std::uint8_t> bytes;
  put_u64(bytes, database_fingerprint(project, view.project_generation));
  // The flag tells an unknown set of buses from a known but empty one, which would need different
  // rows.
  bytes.push_back(view.physical_buses ? 1 : 0);
  if (view.physical_buses) {
    put_u64(bytes, view.physical_buses->size());
    for (const PhysicalBus& bus : *view.physical_buses) {
      bytes.push_back(bus.kind);
      bytes.push_back(bus.number);
    }
  }
  return siphash13(bytes);
}

// Returns a reference into the view's cache, which the next call with a changed key overwrites.
// Anything new that bus_database_rows comes to depend on must also enter bus_rows_key, or old rows
// would stay on show.
const std::vector<BusDatabaseRow>& cached_bus_rows(LiveView& view, const haldora_model::project::Project* project) {
  const std::uint64_t key = bus_rows_key(view, project);
  BusDatabaseCache& cache = view.bus_database_cache;
  // `filled` is checked as well, because no key value is reserved to mean an empty cache.
  if (!cache.filled || cache.key != key) {
    cache.rows = bus_database_rows(view, project);
    cache.key = key;
    cache.filled = true;
  }
  return cache.rows;
}

// The result runs parallel to `rows`, one element for each. An element stays empty when there is
// no run, when decoding is off or when the bus has no database.
std::vector<std::optional<BusMatchStatus>> bus_match_statuses(const LiveView& view,
                                                              const std::vector<BusDatabaseRow>& rows) {
  std::vector<std::optional<BusMatchStatus>> statuses(rows.size());
  if (!view.run || view.decode_off) return statuses;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BusDatabaseRow& row = rows[i];
    if (row.databases.empty()) continue;
    const bool lin = row.kind == kLinBus;
    // The total counts the signals selected on this bus, whether or not they have been received.
    // LIN signals are held under frames and all others under messages, so the bus number is enough
    // to compare within each list.
    std::uint64_t total = 0;
    if (lin) {
      for (const auto& frame : view.selection.frames)
        if (frame.bus == row.number) total += frame.selected.size();
    } else {
      for (const auto& message : view.selection.messages)
        if (message.bus == row.number) total += message.selected.size();
    }
    // A set of message and signal pairs counts each signal once, however many values it has had.
    std::set<std::pair<std::uint64_t, std::uint64_t>> decoded;
    for (const auto& [key, value] : view.value_rows) {
      if (key.kind != (lin ? kChannelLin : kChannelCan)) continue;
      // key.message is an index into the selection's frames or messages. The bounds check skips a
      // value whose index does not fit the current selection.
      const bool on_bus = lin ? key.message < view.selection.frames.size() &&
                                    view.selection.frames[key.message].bus == row.number
                              : key.message < view.selection.messages.size() &&
                                    view.selection.messages[key.message].bus == row.number;
      if (on_bus) decoded.emplace(key.message, key.signal);
    }
    // The cases go from best to worst news: with 3 of 12 signals decoded the text is "3 of 12
    // signals"; frames without a decoded signal give "none match"; no frames at all give "no
    // frames yet".
    if (!decoded.empty()) {
      const std::string_view pattern = i18n::current_language() == i18n::UiLanguage::Chinese
                                           ? std::string_view("{} / {} 个信号")
                                           : std::string_view("{} of {} signals");
      // The pattern is chosen while running, so fmt has to be told to check it then and not at
      // compile time.
      statuses[i] = BusMatchStatus{fmt::format(fmt::runtime(pattern), decoded.size(), total), kGreen};
    } else if (bus_frames_seen(view.record_rows, row.kind, row.number)) {
      statuses[i] = BusMatchStatus{std::string(i18n::tr("none match")), kCrimson};
    } else {
      statuses[i] = BusMatchStatus{std::string(i18n::tr("no frames yet")), kDimGrey};
    }
  }
  return statuses;
}

// Turns the window's requests into changes of the view. A change or removal is only noted as
// pending here, together with the project generation it was asked for. Both use the same field, so
// a removal replaces a change requested in the same frame.
void apply_dbc_requests(LiveView& view, const DbcWindowRequests& requests, const DbcWindowContext& frame) {
  if (requests.close) {
    view.dbc_window_open = false;
    view.waiting_file.reset();
    // A running load's result is no longer awaited.
    view.decoder_job.reset();
  }
  if (requests.change) {
    // The message of an earlier operation is cleared so that it does not seem to belong to the new
    // one.
    view.database_message.reset();
    view.pending_bus_change = PendingBusChange{view.project_generation, UseProjectDatabase{requests.change->name},
                                               requests.change->kind, requests.change->number};
  }
  if (requests.cancel_waiting) view.waiting_file.reset();
  if (requests.save) view.save_requested = true;
  if (requests.load_file) {
    const LoadFileRequest& load = *requests.load_file;
    // With a path the load starts at once; without one the user is asked for a file first.
    if (load.path) {
      start_decoder_load(view, load.kind, load.number, *load.path, frame.import_option);
    } else {
      start_database_dialog(view, frame.context, load.kind, load.number, frame.import_option);
    }
  }
  if (requests.remove) {
    view.database_message.reset();
    view.pending_bus_change =
        PendingBusChange{view.project_generation, RemoveBusDatabases{}, requests.remove->kind, requests.remove->number};
  }
}

void show_databases_window(LiveView& view, const DbcWindowContext& frame) {
  if (!view.dbc_window_open || !frame.context) return;
  // The rows are copied out of the cache, so they stay unchanged for the rest of this frame.
  const std::vector<BusDatabaseRow> rows = cached_bus_rows(view, frame.project);
  const std::vector<std::optional<BusMatchStatus>> statuses = bus_match_statuses(view, rows);

  DbcWindowInput input;
  input.rows = rows;
  input.statuses = statuses;
  // A running load, a pending change and an edit block each make the window busy.
  input.busy = view.decoder_job.has_value() || view.pending_bus_change.has_value() || view.edit_block.has_value();
  input.waiting_file = view.waiting_file;
  if (view.decoder_job) input.job = DbcWindowJob{view.decoder_job->kind, view.decoder_job->number, view.decoder_job->file_name};
  input.decode_off = view.decode_off;
  // The reason for an edit block takes precedence over the last database message, which stays
  // stored and shows again once the block is gone.
  if (view.edit_block) {
    input.message = DatabaseMessage{i18n::Text::known(*view.edit_block), true};
  } else {
    input.message = view.database_message;
  }
  input.project_modified = frame.project != nullptr && frame.project_modified;

  wf::ModalWindow window;
  window.icon = std::string("FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/00");
  window.title = std::string(i18n::tr("Databases"));
  window.content_size = {kDbcWindowWidth, dbc_window_height(rows.size())};
  window.back_colour = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
  // It floats over the live pane: the pane and its drops stay usable.
  window.modal = false;

  DbcWindowRequests requests;
  std::vector<BusDropArea> drop_areas;
  gui::GuiContext& context = *frame.context;
  const bool closed = wf::run_modal_window(context, kDbcWindowId, window, [&](gui::DrawArea& area) {
    view.dbc_window_rect = std::pair{area.rect().Min, area.rect().Max};
    show_dbc_window(area, input, requests, drop_areas);
  });
  // The window frame and its content can both ask to close; either one is enough.
  requests.close = requests.close || closed;
  view.bus_drop_areas = std::move(drop_areas);
  // This runs after the drawing, so the content never sees the view change halfway through a
  // frame.
  apply_dbc_requests(view, requests, frame);
  // The drop areas were stored just above, so they are cleared after the requests are applied.
  // Otherwise a closed window would leave areas behind that still look like drop targets.
  if (!view.dbc_window_open) {
    view.bus_drop_areas.clear();
    view.dbc_window_rect.reset();
  }
}

// The two numberings differ: logger models 0 and 1 map to kinds 1 and 0, so a logger model must
// not be used as a kind directly.
std::uint8_t wanted_model_kind(std::uint8_t logger_model) {
  switch (logger_model) {
    case 1: return 0;  // 2 / IMU
    case 0: return 1;  // ZOD
    case 2: return 2;  // Zoz
    default: return 3;
  }
}

// Leaves view.imu_view filled in every case, which show_imu_window relies on, but the model itself
// may stay empty when loading fails.
void ensure_imu_model(LiveView& view, const MeshLoader& load) {
  if (!view.imu_view) view.imu_view.emplace();
  ImuView& imu = *view.imu_view;
  const std::uint8_t wanted = wanted_model_kind(view.logger_model);
  // A mesh of the wanted kind is kept, so the loader is not called again on each frame.
  if (imu.model && imu.model_kind == wanted) return;
  auto mesh = load(wanted);
  if (mesh) {
    imu.model = std::move(*mesh);
    imu.model_kind = wanted;
    imu.load_error.reset();
    return;
  }
  if (wanted != 3) imu.load_error = std::move(mesh.error());
  // The generic model stands in; the wanted one is tried again next frame.
  if (imu.model && imu.model_kind == 3) return;
  auto fallback = load(3);
  if (fallback) {
    imu.model = std::move(*fallback);
    imu.model_kind = 3;
  } else {
    // A mesh left from another logger model is removed rather than shown for the wrong device.
    imu.model.reset();
    if (wanted == 3) imu.load_error = std::move(fallback.error());
  }
}

// A size of 0 by 0 means that none has been chosen yet and gives 340 by 300.
std::pair<float, float> imu_window_size(std::pair<float, float> size, ImVec2 screen) {
  if (size.first == 0.0f && size.second == 0.0f) size = {340.0f, 300.0f};
  // The lower limit is applied last and wins on a tiny screen: at a width of 150 the upper limit
  // is 130, and the result is still 200.
  const auto limit = [](float value, float most, float least) { return std::max(std::min(value, most), least); };
  return {limit(size.first, screen.x - 20.0f, 200.0f), limit(size.second, screen.y - 50.0f, 180.0f)};
}

void show_imu_window(LiveView& view, gui::GuiContext& context, const MeshLoader& load) {
  if (!view.imu_window_open) return;
  ensure_imu_model(view, load);
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  view.imu_window_size = imu_window_size(view.imu_window_size, screen->Size);

  wf::ModalWindow window;
  window.title = std::string(i18n::tr("IMU 3D"));
  window.content_size = {view.imu_window_size.first, view.imu_window_size.second};
  window.title_bar_colour = IM_COL32(0x1D, 0xA0, 0x99, 0xFF);
  window.title_text_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  window.close_glyph_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  window.border_colour = IM_COL32(0x73, 0x73, 0x73, 0xFF);
  window.title_bar_height = 29.0f;
  window.title_alignment = 1;
  window.size_grip = true;
  window.modal = false;

  const ValueRows& values = view.paused ? view.paused->value_rows : view.value_rows;
  std::vector<std::pair<std::string, double>> latest;
  latest.reserve(values.size());
  for (const auto& [key, value] : values) latest.emplace_back(value.name.str(), value.value);

  ImuView& imu = *view.imu_view;
  // The drag changes this copy; the window drawn now keeps its size and the new one takes effect
  // in the next frame, when it is also limited to the screen.
  std::pair<float, float> grown = view.imu_window_size;
  const bool closed = wf::run_modal_window(context, kImuWindowId, window, [&](gui::DrawArea& area) {
    // The grip in the lower right corner resizes the window by the drag; it
    // is sensed before the picture under it, which would take the drag.
    const ImRect grip{{area.rect().Max.x - 16.0f, area.rect().Max.y - 16.0f}, area.rect().Max};
    const gui::Response response = gui::interact(area, grip, area.make_id("imu-grip"), gui::Sense::ClickAndDrag);
    if (response.pressed || response.dragged) {
      // MouseDelta is the movement since the last frame, so it is added to the size each time.
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      grown = {std::max(grown.first + delta.x, 200.0f), std::max(grown.second + delta.y, 180.0f)};
    }
    imu3d::show_imu_view(area, imu3d::ImuViewInput{imu.camera, imu.model ? &*imu.model : nullptr, imu.load_error,
                                                   latest, view.run.has_value(), view.logger_model});
    // The picture covers the frame's grip dots: they are painted again on top.
    const ImVec2 corner{area.rect().Max.x + window.border_width, area.rect().Max.y + window.border_width};
    // The pairs are column and row in a 3 by 3 grid with a spacing of 3, and form a triangle
    // towards the corner. The pair {2, 2} starts 10 pixels before the outer corner, border
    // included.
    constexpr int kDots[6][2] = {{0, 2}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    for (const auto& [i, j] : kDots) {
      const ImVec2 dot{corner.x - 16.0f + 3.0f * static_cast<float>(i), corner.y - 16.0f + 3.0f * static_cast<float>(j)};
      area.painter().AddRectFilled(dot, {dot.x + 2.0f, dot.y + 2.0f}, IM_COL32(0xBF, 0xBF, 0xBF, 0xFF));
    }
  });
  view.imu_window_size = grown;
  // Only the flag is cleared, so the camera and the loaded mesh are still there when the window
  // opens again.
  if (closed) view.imu_window_open = false;
}

}  // namespace haldora::live

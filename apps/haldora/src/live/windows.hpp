#pragma once
// The two windows that float above the live pane: the databases window
// (its frame, busy state, message, per-bus match texts and the requests it
// returns) and the IMU 3D window (the housing model of the connected
// logger, its size and grip). Both open and close only through the live
// view's flags.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"
#include "imu3d/mesh.hpp"
#include "live/dbc_window.hpp"
#include "live/view.hpp"

namespace haldora_model::project {
struct Project;
}

namespace haldora::live {

inline constexpr std::uint64_t kDbcWindowId = 0x6c69'7665'6462'6377ULL;
inline constexpr std::uint64_t kImuWindowId = 0x6c69'7665'696d'7533ULL;

// The key of the per-bus rows: the project's database fingerprint with the
// generation, and the buses the worker reported.
std::uint64_t bus_rows_key(const LiveView& view, const haldora_model::project::Project* project);
// The per-bus rows, rebuilt only when their key changed.
const std::vector<BusDatabaseRow>& cached_bus_rows(LiveView& view, const haldora_model::project::Project* project);

// Per row: "{} of {} signals" in green when signals of its database have
// values, "none match" in crimson when frames of the bus arrive without,
// "no frames yet" in dim grey; nothing for a row without regular databases,
// and nothing at all without a run or with decoding off.
std::vector<std::optional<BusMatchStatus>> bus_match_statuses(const LiveView& view,
                                                              const std::vector<BusDatabaseRow>& rows);

// What the databases window needs from the frame besides the live view.
struct DbcWindowContext {
  const haldora_model::project::Project* project = nullptr;
  bool project_modified = false;
  std::uint8_t import_option = 0;
  gui::GuiContextHandle context;
};

// Draws the databases window while it is open and applies its requests.
void show_databases_window(LiveView& view, const DbcWindowContext& frame);
// The requests of one frame, in their order.
void apply_dbc_requests(LiveView& view, const DbcWindowRequests& requests, const DbcWindowContext& frame);

// The model kind for the connected logger: Two 0, Zod 1, Zoz 2, else 3.
std::uint8_t wanted_model_kind(std::uint8_t logger_model);

using MeshLoader = std::function<std::expected<imu3d::ImuMesh, std::string>(std::uint8_t)>;
// Makes the IMU view when missing and loads the wanted model when none is
// loaded or another kind is, falling back to kind 3.
void ensure_imu_model(LiveView& view, const MeshLoader& load);
// The window size this frame: 340 × 300 at first, within (200, 180) and the
// screen less (20, 50).
std::pair<float, float> imu_window_size(std::pair<float, float> size, ImVec2 screen);
// Draws the IMU 3D window while it is open.
void show_imu_window(LiveView& view, gui::GuiContext& context, const MeshLoader& load = imu3d::mesh::load_mesh);

}  // namespace haldora::live

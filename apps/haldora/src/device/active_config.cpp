// The active-configuration read and the routine every new connection goes
// through.

#include <algorithm>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/jobs.hpp"
#include "device/logger_info.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/modem.hpp"

namespace haldora::device::jobs {

namespace {

using haldora_services::imu::zvc::HousingFace;
using haldora_services::imu::zvc::ImuConfiguration;

// Right is the highest value accepted. The check matters because an enum filled from stored bytes
// can hold a number that names no face.
bool known_face(HousingFace face) { return static_cast<std::uint8_t>(face) <= static_cast<std::uint8_t>(HousingFace::Right); }

// Collects the image chunk by chunk as the link delivers it. If the read fails, the chunks
// gathered so far are dropped, so a caller never gets a partial image.
std::optional<std::vector<std::uint8_t>> read_image(kolven_link::LoggerLink& link) {
  std::vector<std::uint8_t> image;
  auto read = link.read_active_config([&](std::span<const std::uint8_t> b) -> std::expected<void, std::error_code> {
    image.insert(image.end(), b.begin(), b.end());
    return {};
  });
  if (!read) return std::nullopt;
  return image;
}

// Gives no mounting if the block cannot be read, if the image has none, or if either axis is not a
// known face; one bad axis discards the whole block.
std::optional<ImuConfiguration> read_mounting(std::span<const std::uint8_t> image) {
  auto imu = haldora_services::imu::zvc::read_imu_block(image);
  if (!imu || !*imu || !known_face((*imu)->forward_axis) || !known_face((*imu)->up_axis)) return std::nullopt;
  return **imu;
}

std::optional<std::uint64_t> read_board_type(kolven_link::LoggerLink& link) {
  auto pages = read_hardware_pages(link);
  if (!pages) return std::nullopt;
  return kolven_link::diag::board_type(*pages);
}

}  // namespace

// Sends exactly one message. The work sits in a lambda so that its early error returns also pass
// through the release and send at the end.
void active_config_job(const fenwyr_core::channel::Sender<TextOr<ActiveConfigSummary>>& out, Link link,
                       std::shared_ptr<std::atomic<bool>> cancel) {
  TextOr<ActiveConfigSummary> message = [&]() -> TextOr<ActiveConfigSummary> {
    // The callback answers false once cancel is set; the later steps test the same flag before
    // they touch the link again.
    auto found = link->find_config_log([&](std::uint32_t, std::uint32_t) { return !cancel->load(); });
    // A log list that cannot be read (an empty or missing card) says
    // nothing about the configuration: only a lost logger ends the read.
    if (!found && found.error().concerns_connection()) {
      return std::unexpected(kolven_link::error::fmt_link_error(found.error()));
    }
    ActiveConfigSummary summary;
    if (found && *found) {
      summary.log = ActiveConfigLog{(*found)->name, (*found)->info.identifier, (*found)->index, (*found)->config_size};
      summary.config_size = (*found)->config_size;
    } else if (!cancel->load()) {
      // With no matching log, the logger can still tell the size of its configuration. An error
      // here is fatal only if it concerns the connection; otherwise the size stays unset.
      auto info = link->read_config_info();
      if (info) {
        summary.config_size = info->size;
      } else if (info.error().concerns_connection()) {
        return std::unexpected(kolven_link::error::fmt_link_error(info.error()));
      }
    }
    if (!link->is_network() && !cancel->load()) {
      if (auto image = read_image(*link)) {
        summary.imu = read_mounting(*image);
        // The name inside the image is used only when no log supplied one.
        if (!summary.log) summary.image_name = kolven_link::modem::config_image_name(*image);
      }
    }
    if (!link->is_network() && !cancel->load()) summary.board_type = read_board_type(*link);
    return summary;
  }();
  // Both references are let go before the send, so whoever receives the message does not find this
  // function still holding the link.
  link.reset();
  cancel.reset();
  out.send(std::move(message));
}

void apply_connection(app::App& app, Connection connection) {
  DeviceFields& d = app.device;
  const ConnectedLogger& logger = connection.logger;
  std::optional<std::string> key_name;
  // The key's label is recorded only for a logger that carries the unlock note, and an empty label
  // counts as none. This must happen before the move below, because `logger` refers into
  // `connection`.
  if (!logger.locked && std::ranges::find(logger.notes, "Device Unlocked") != logger.notes.end()) {
    key_name = key_source(d)->label();
    if (key_name && key_name->empty()) key_name.reset();
  }
  take_over_identity(d, std::move(connection), std::move(key_name));
  // From here the checks use the device fields, which now hold the identity. A locked logger gets
  // neither the card read nor the configuration read.
  if (!d.connected_logger || d.connected_logger->locked || !d.link) return;
  d.read_card_when_idle = true;
  reread_active_config(app);
}

void reread_active_config(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.connected_logger || d.connected_logger->locked || !d.link) return;
  struct Inputs {
    Link link;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  // The new job takes over the slot of any earlier one. Inputs holds its own copies of the link
  // and the cancel flag, which the job then moves on.
  file_picker::replace_background_job(
      d.logger_op_job.slot, app.context, std::string(kActiveConfigLabel), Inputs{d.link, d.logger_op_job.cancel},
      [](file_picker::JobArgs<Inputs, TextOr<ActiveConfigSummary>> args) {
        active_config_job(args.sender, std::move(args.inputs.link), std::move(args.inputs.cancel));
      });
}

}  // namespace haldora::device::jobs

#pragma once
// Opening a networked logger, the network firmware update (a fixed 512 KiB
// transfer, then the wait for the logger to restart and take connections
// again) and the check that a firmware file suits the logger's
// microcontroller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kolven_link/socket_ops.hpp"

namespace kolven_link::wifi {

inline constexpr std::uint32_t kTransferSize = 524288;
// Between two reconnection attempts after a firmware update.
inline constexpr Millis kReconnectPause{1000};

// A connected link to the logger at `host` (name or IP literal); the clock
// and sleeper take the waits of a firmware update.
Result<std::shared_ptr<socket::TcpLink>> new_socket_logger(std::string_view host, const socket::SocketSettings& settings,
                                                           const platform::Clock& clock = platform::steady_clock(),
                                                           Sleeper sleeper = real_sleeper());

// Sends the image padded to 512 KiB, finishes, then waits for the logger to
// come back. The status byte when the finish was answered.
Result<std::optional<std::uint16_t>> update_firmware(socket::SocketLogger& s, std::span<const std::uint8_t> image,
                                                     const Progress& progress);

// Shown before a configuration goes to a logger over the network, by the
// console and by the desktop's send job alike.
inline constexpr std::string_view kPlainConfigurationWarning =
    "Warning: the configuration travels over the network unencrypted; it may carry network and cloud "
    "credentials. Send it only over a network you trust.";

// Nothing when the firmware suits the logger; otherwise the text to show.
std::optional<std::string> check_firmware_micro(std::uint16_t firmware_micro, bool reported, std::int16_t logger_micro);

}  // namespace kolven_link::wifi

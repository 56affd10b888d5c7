#pragma once
// Which of the three logger models is connected, from the connection kind,
// the board type of the hardware page and the serial text. No state.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kolven_link::model {

// The values are compared by callers and must stay.
enum class LoggerModel : std::uint8_t { Zod = 0, Two = 1, Zoz = 2, Unknown = 3 };

// The model name the information report shows.
std::string_view model_text(LoggerModel model);

// The model code after the "ZOV" prefix of a serial text ("ZOV03_..." gives
// 3); nothing when the text carries none. The text is trimmed first.
std::optional<std::uint8_t> model_from_serial(std::string_view serial_text);

// The model to show. `hardware_model_id` is the board type of the hardware
// page when it was read; over the network it is not consulted.
LoggerModel logger_model(std::string_view serial_text, bool is_network, std::optional<std::uint64_t> hardware_model_id);

}  // namespace kolven_link::model

namespace kolven_link {
using model::LoggerModel;
}  // namespace kolven_link

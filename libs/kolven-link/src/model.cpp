/*
 * Works out which logger model is connected and gives its display text. The network flag and the
 * board type decide first; only when neither settles it does logger_model fall back on the number
 * that model_from_serial reads out of the serial text.
 */
#include "kolven_link/model.hpp"

#include <array>

#include "fenwyr_core/unicode.hpp"
#include "kolven_link/modem.hpp"

namespace kolven_link::model {

std::string_view model_text(LoggerModel model) {
  switch (model) {
    case LoggerModel::Zod:
      return "KOLVEN ZOD";
    case LoggerModel::Two:
      return "KOLVEN 2 / IMU";
    case LoggerModel::Zoz:
      return "KOLVEN Zoz";
    case LoggerModel::Unknown:
      break;
  }
  return "KOLVEN (model unknown)";
}

std::optional<std::uint8_t> model_from_serial(std::string_view serial_text) {
  const auto t = fenwyr_core::unicode::trim(serial_text);
  if (!t.starts_with(modem::kModelPrefix)) return std::nullopt;
  std::size_t i = modem::kModelPrefix.size();
  unsigned value = 0;
  const std::size_t first_digit = i;
  // Only ASCII digits count; the run is bounded by the text.
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    // Growth stops once the value passes 255, so a long run of digits cannot wrap round to a small
    // number; 256 stays above the limit and is refused below.
    if (value <= 255) value = value * 10 + static_cast<unsigned>(t[i] - '0');
    ++i;
  }
  if (i == first_digit || i >= t.size() || t[i] != '_' || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

LoggerModel logger_model(std::string_view serial_text, bool is_network, std::optional<std::uint64_t> hardware_model_id) {
  using enum LoggerModel;
  // Board types 1 to 19.
  static constexpr std::array<LoggerModel, 19> kBoards{Two, Two, Zod, Zod, Two, Two, Two, Two, Zod, Two,
                                                      Zod, Two, Zod, Zod, Zod, Zod, Two, Zoz, Two};
  // A board type outside 1 to 19 falls through to the serial text; type 18 reads index 17, Zoz.
  if (!is_network && hardware_model_id && *hardware_model_id >= 1 && *hardware_model_id <= kBoards.size()) {
    return kBoards[*hardware_model_id - 1];
  }
  if (is_network) return Zoz;
  const auto code = model_from_serial(serial_text);
  if (!code || *code == 4) return Unknown;
  return *code == 3 ? Zod : Two;
}

}  // namespace kolven_link::model

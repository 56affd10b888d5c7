#include "imu_mapping/settings.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "haldora/common/files.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::imu_mapping {

namespace {

constexpr std::string_view kZodWord = "ruz";
constexpr std::string_view kKolven2Word = "kolven2";

std::optional<std::uint8_t> model_of(const nlohmann::json& word) {
  if (!word.is_string()) return std::nullopt;
  const auto& text = word.get_ref<const std::string&>();
  if (text == kZodWord) return kModelZod;
  if (text == kKolven2Word) return kModelKolven2;
  return std::nullopt;
}

}  // namespace

ImuMappingSettings parse_imu_settings(std::string_view text) {
  ImuMappingSettings settings;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return settings;
  if (const auto it = doc.find("axes"); it != doc.end() && it->is_string()) {
    if (auto axes = parse_axes(it->get_ref<const std::string&>())) settings.axes = *axes;
  }
  if (const auto it = doc.find("engineering"); it != doc.end() && it->is_boolean()) {
    settings.engineering = it->get<bool>();
  }
  if (const auto it = doc.find("models"); it != doc.end() && it->is_object()) {
    for (const auto& [serial, word] : it->items()) {
      if (auto model = model_of(word)) settings.model_choices[serial] = *model;
    }
  }
  return settings;
}

ImuMappingSettings load_imu_settings(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {};
  const auto text = platform::atomic_file::read_file(*folder / kSettingsFileName);
  if (!text) return {};
  return parse_imu_settings(*text);
}

std::string imu_settings_text(const ImuMappingSettings& settings) {
  nlohmann::json models = nlohmann::json::object();
  for (const auto& [serial, model] : settings.model_choices) {
    // Only the two families are ever chosen; anything else is not written.
    if (model == kModelZod) models[serial] = kZodWord;
    if (model == kModelKolven2) models[serial] = kKolven2Word;
  }
  // nlohmann's objects keep their members sorted by key.
  const nlohmann::json doc{
      {"axes", axes_letters(settings.axes)}, {"engineering", settings.engineering}, {"models", std::move(models)}};
  // A serial that is not valid UTF-8 is written with replacement characters
  // rather than losing the whole file.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace view::profile {

void save_imu_settings(const ImuMappingSettings& settings) { save_imu_settings(settings, common::app_data_dir()); }

void save_imu_settings(const ImuMappingSettings& settings, const std::optional<std::filesystem::path>& folder) {
  if (!folder) return;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  // The write replaces the file only once all of it is on disk; a failure
  // leaves the old one.
  (void)platform::atomic_file::write_file(*folder / kSettingsFileName, imu_settings_text(settings));
}

}  // namespace view::profile

}  // namespace haldora::imu_mapping

#pragma once
// The frame's own windows: the settings window, the licence agreement shown
// until it is accepted, and the About window with its two pages (the
// licence and the notices of what the program ships).

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "map/settings.hpp"

namespace haldora::key_manager {
struct EncryptionPlace;
}  // namespace haldora::key_manager

namespace haldora::app {

struct App;

// ---- Settings ----

struct SettingsView {
  i18n::UiLanguage language = i18n::UiLanguage::English;  // the choice shown
  ImVec2 position{-1.0f, -1.0f};                          // placed on first draw
  bool follow_recording = true;                           // the storage view follows the log being recorded
  map::MapSettings map{};                                 // the map tile service, as edited
  std::uint8_t section = 0;                               // 0 the settings above, 1 the Encryption Manager, 2 Cloud storage
  bool check_updates = true;                              // automatic update checks, as shown
  std::string update_status;                              // the last check's line, set by the frame
  // The Cloud storage section: whether it was shown in this opening, and
  // its notice (load warnings, a failed save).
  bool cloud_started = false;
  std::optional<i18n::Text> cloud_notice;
};

// The window's content, below its title bar: wide enough for the row of
// three section buttons beside OK and Cancel.
inline constexpr float kSettingsViewWidth = 560.0f;
inline constexpr float kSettingsViewHeight = 395.0f;

// Opens the window over the App's current settings (an open one starts
// over).
void open_settings_view(App& app);

// What the window reported in one frame.
struct SettingsViewResult {
  bool save = false;
  bool close = false;
  bool check_now = false;  // "Check now" was clicked
};

// The window's content while it shows the Encryption Manager: its form with
// a margin, above the row of section and window buttons.
inline constexpr float kEncryptionSectionWidth = 555.0f + 24.0f;
inline constexpr float kEncryptionSectionHeight = 319.0f + 24.0f + 35.0f;

// The window's content while it shows the cloud storage accounts: the
// Cloud Settings form on its Cloud Storage page, with a margin.
inline constexpr float kCloudSectionWidth = kSettingsViewWidth;
inline constexpr float kCloudSectionHeight = 348.0f + 24.0f + 35.0f;

// Draws the window in the language it shows; the caller applies a save.
// The section buttons at the bottom left switch between the settings, the
// Encryption Manager, whose manager `encryption` keeps (none: no such
// section; its key jobs report to `jobs`), and Cloud storage, which
// `cloud_section` draws into the area it is given (none: no such section).
SettingsViewResult settings_view(gui::GuiContext& context, SettingsView& view, std::string_view adapter_description,
                                 key_manager::EncryptionPlace* encryption = nullptr,
                                 const gui::GuiContextHandle& jobs = {},
                                 const std::function<void(gui::DrawArea&)>& cloud_section = {});

// Applies a save of the window to the App and writes the settings; a save
// that fails becomes the pending message naming the file and the reason.
// Changed map settings take effect at once, whether Map.json could be
// written or not.
void save_settings_view(App& app, const SettingsView& view);

// ---- Licence ----

struct LicenceWindow {
  ImVec2 position{-1.0f, -1.0f};
};

// The agreement in one language (a text resource of the program).
std::string_view licence_text(i18n::UiLanguage language);

enum class LicenceAnswer : std::uint8_t { Accept, Decline };

// Draws the agreement (not modal: the frame goes on under it).
std::optional<LicenceAnswer> licence_window(gui::GuiContext& context, LicenceWindow& window);

// Accept stores and saves the acceptance and closes the window; Decline
// ends the program.
void answer_licence(App& app, LicenceAnswer answer);

// ---- About ----

struct AboutWindows {
  bool open = false;
  ImVec2 position{-1.0f, -1.0f};
  std::optional<std::uint8_t> page;  // 0 the licence, 1 the notices
  ImVec2 page_position{-1.0f, -1.0f};
};

inline constexpr std::string_view kProgramVersion = "2.0.0.945";
// The commit the program was built from ("unknown" outside a repository).
std::string_view program_commit();

// The notices of the libraries the program links and the fonts it uses.
const std::string& third_party_notices();

// The top that centres `text` (laid out in the current font) on the line
// 257 points below `top`.
float about_text_top(std::string_view text, float top);

// A link at `position`: #0066CC, underlined with a pointing hand while the
// pointer is over it; true when clicked.
bool link_label(std::string_view text, ImVec2 position);

void show_about_window(gui::GuiContext& context, AboutWindows& about);
void show_about_page_window(gui::GuiContext& context, AboutWindows& about);

}  // namespace haldora::app

#pragma once
// The window that saves the current arrangement under a name: it checks the
// name, asks before replacing a layout of that name, writes the file within
// the frame and shows a failed write in the window.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/gui/context.hpp"
#include "layout/files.hpp"

namespace haldora::layout {

struct SaveLayoutDialog {
  std::string name;
  std::optional<std::string> error;              // shown under the name box
  std::optional<common::ChoiceDialog> question;  // the pending replace question
};

// Answers of the replace question.
inline constexpr std::uint8_t kAnswerYes = 2;
inline constexpr std::uint8_t kAnswerNo = 3;

// The trimmed name without trailing dots, or the message that refuses it.
std::expected<std::string, std::string> check_layout_name(std::string_view text);

// What the window reported in one frame.
struct SaveLayoutInput {
  bool ok = false;      // the OK button or Enter
  bool cancel = false;  // the Cancel button, Escape or the close cross
  // The answer to the replace question, when it was answered this frame.
  std::optional<std::uint8_t> answer;
};

// The dialog's decisions for one frame: checks, asks, writes or closes.
// Returns the saved name in the frame the file was written.
std::optional<std::string> save_layout_step(std::optional<SaveLayoutDialog>& dialog, const std::filesystem::path& folder,
                                            const Layout& layout, const SaveLayoutInput& input);

// Draws the window body: the label, the name box, the error line and the
// two buttons; reports OK and Cancel. Typing clears the error.
struct NameDialogResult {
  bool ok = false;
  bool cancel = false;
};
NameDialogResult layout_name_dialog(gui::GuiContext& context, SaveLayoutDialog& dialog, bool& closed);

// The whole window for one frame (nothing while the dialog is absent).
std::optional<std::string> save_layout_window(std::optional<SaveLayoutDialog>& dialog, gui::GuiContext& context,
                                              const std::filesystem::path& folder, const Layout& layout);

}  // namespace haldora::layout

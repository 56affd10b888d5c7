#pragma once
// Native file dialogs on Linux: zenity, started with an argument vector
// (no shell ever reads a title, a file name or a filter) and waited for on
// the job thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"

namespace haldora::gui {

enum class DialogKind { OpenFile, OpenFiles, SaveFile, PickFolder };

// The arguments after the program name.
std::vector<std::string> zenity_arguments(DialogKind kind, const file_picker::FileDialog& dialog);

struct ProgramRun {
  int exit_code = -1;  // -1: ended by a signal
  std::string output;  // standard output
};
// Runs `argv` (argv[0] found on PATH) with standard input and error on
// /dev/null and waits for it; nothing when it cannot be started.
std::optional<ProgramRun> run_program(const std::vector<std::string>& argv);

// The chosen paths of a finished zenity: exit 0 with a choice; exit 1
// (cancel), any other end, or an empty answer give nothing. Several files
// come one per line.
std::optional<std::vector<std::filesystem::path>> zenity_choice(DialogKind kind, const ProgramRun& run);

class ZenityDialogs final : public file_picker::DialogBackend {
 public:
  explicit ZenityDialogs(std::string program = "zenity") : program_(std::move(program)) {}
  std::optional<std::filesystem::path> pick_file(file_picker::FileDialog dialog) override;
  std::optional<std::vector<std::filesystem::path>> pick_files(file_picker::FileDialog dialog) override;
  std::optional<std::filesystem::path> save_file(file_picker::FileDialog dialog) override;
  std::optional<std::filesystem::path> pick_folder(file_picker::FileDialog dialog) override;

 private:
  std::optional<std::vector<std::filesystem::path>> run(DialogKind kind, const file_picker::FileDialog& dialog);
  std::string program_;
};

}  // namespace haldora::gui

#pragma once
// The S3 and AES Settings form: the S3 root path kept in a folder's
// RootPath.txt, a random 128-bit AES key generator, and a check that the
// file named in the path box is there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "editors/cloud/secret_text.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::cloud_windows {

inline constexpr std::string_view kS3Form = "FormS3";
inline constexpr std::string_view kRootPathFile = "RootPath.txt";
inline constexpr std::string_view kNoFileNotice = "File doesn't exist";

struct S3FormState {
  std::string root_path;
  editors::cloud::EditedSecret aes_key;  // wipes itself
  std::optional<std::string> notice;
  bool loaded = false;
  // The browse dialog, picked on a job thread.
  file_picker::JobSlot<std::optional<std::filesystem::path>> browse;
};

// Whether a regular file is at `path`; nothing is read from it.
bool regular_file_there(const std::string& path);

// One frame of the form for `folder`; the state lives under `state_id`.
void s3_settings_form(const std::string& folder, gui::DrawArea& area, std::uint64_t state_id);

}  // namespace haldora::cloud_windows

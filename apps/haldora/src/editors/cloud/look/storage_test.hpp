#pragma once
// "Test Cloud Storage": from the PC, whether an account's settings are
// complete, its endpoint answers like S3 storage and its credentials may
// list the bucket. The probe runs on a thread of its own and hands its one
// result through a cell the form polls each frame. Beside it, the pick
// state of a Google service-account file in the storage account form.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

#include "editors/cloud/look/transfer.hpp"
#include "cloud_browser/job_cell.hpp"
#include "cloud_browser/state.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::cloud::look {

struct StorageTestState {
  std::optional<transfer::PendingMessage> message;
  cloud_browser::JobCellSlot<cloud_browser::ProbeResult> running;
  // The bucket the running test asks, named by its success in the user's
  // language.
  std::string bucket;
};

inline constexpr std::string_view kTestTitle = "Test Cloud Storage";

// The form-look button "Test" / "Testing…" under the id
// "Haldora-rs/s3-test"; true when clicked.
bool test_button(gui::DrawArea& area, const ImRect& rect, bool testing);
// The button of a form; a click starts the test (or sets the message that
// says why it cannot).
void test_storage_button(gui::DrawArea& area, const ImRect& rect, const CloudAccount& account,
                         StorageTestState& state);
// The same inside a scope that is inactive unless `enabled`.
void test_button_scope(gui::DrawArea& area, bool enabled, const ImRect& rect, const CloudAccount& account,
                       StorageTestState& state);
// Only the button "Test", inactive unless `enabled`; the caller handles the
// click (a port text that is no port).
bool plain_test_button(gui::DrawArea& area, bool enabled, const ImRect& rect);
// Each frame after the button: takes a finished result, keeps frames coming
// while the probe runs, and shows the message until it is answered.
void poll_storage_test(gui::GuiContext& context, ImGuiID id, StorageTestState& state);

// The Google service-account file's pick state of the storage form.
struct PickDraft {
  std::optional<std::size_t> index;  // the draft's list index; none for a new one
  CloudAccount account;
  std::optional<std::string> port_text;
  friend bool operator==(const PickDraft&, const PickDraft&) = default;
};
struct ServiceKeyPickState {
  std::optional<PickDraft> request;
  std::optional<PickDraft> remembered;
  file_picker::JobSlot<std::optional<std::string>> pick_job;
  std::uint64_t generation = 0;
};
void reset_pick_state(ServiceKeyPickState& state);
// `draft`: the editor's open draft when it is a cloud storage draft.
void refresh_pick_state(ServiceKeyPickState& state, std::uint8_t page, const std::optional<PickDraft>& draft);

}  // namespace haldora::editors::cloud::look

#pragma once
// The control groups that the storage form draws into its popups: the
// cloud and FTP switches, the encryption options, the wake sources, the
// sleep time-out, the backup partitions and "Publish to Cloud…". Each
// draws inside an area the storage form gives it, edits the values it
// lends, and says whether the user changed anything this frame. A group
// that is not enabled looks as it does when enabled but takes no input.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editors/cloud/look/storage_test.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::editors::triggers::look {

// chbEnable of FormS3Pop and chbEnableFtp of FormFTPPopup.
bool cloud_storage_switch(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint8_t& cloud_on);
bool ftp_switch(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint8_t& ftp_on);

// chbLock and chbEncryptDatalog of FormEncryptionOptions.
bool encryption_options(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint8_t& lock,
                        std::uint8_t& encrypt);

// What wakes the logger (FormWakeUp), and the alarm's mode.
struct WakeSources {
  std::uint8_t& can0;
  std::uint8_t& can1;
  std::uint8_t& alarm;
  std::uint8_t& once;
  std::uint8_t& every_day;
  std::uint8_t& after_sleep;  // minutes after going to sleep
};
// chbWakeOnCan0, chbWakeOnCan1, chbWakeOnAlarm. Ticking the alarm with no
// mode chosen chooses "once".
bool wake_sources(bool enabled, const designer::FormView& form, gui::DrawArea& area, WakeSources values);

// The sleep time-out's largest value for the connected logger's model.
std::uint16_t sleep_timeout_maximum();
// A typed time-out: trimmed, an optional "+", a whole number 1..maximum.
std::optional<std::uint16_t> read_sleep_timeout(std::string_view text, std::uint16_t maximum);
// The two hint lines in the UI language.
std::array<std::string, 2> sleep_timeout_hints(std::uint16_t maximum, std::uint16_t value);

// The top-left nearest below `wanted` where a block of `size` overlaps none
// of `taken`, `gap` under the control it had to pass; `wanted` when free.
ImVec2 free_place_below(ImVec2 wanted, ImVec2 size, std::span<const ImRect> taken, float gap);

// tbTimeOut and chbWakeOnMove (FormWakeUp). A typed text is stored when
// the box loses the focus (or a press lands outside it) and reads as a
// time-out; Escape throws it away; an invalid text leaves the stored value
// and two crimson lines under the box say what is allowed, moved down past
// the form's controls they would cover.
bool sleep_timeout(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint16_t& minutes,
                   std::uint8_t& wake_on_move);

inline constexpr ImU32 kHintColour = IM_COL32(0xDC, 0x14, 0x3C, 0xFF);  // crimson

// The backup partitions (FormSDCard): which CAN buses they log, how many
// there are (1 to 3; the length of the downsampling list, 1 when it is
// empty), and a downsampling time per partition.
struct BackupPartitions {
  std::array<std::uint8_t, 4>& buses;
  std::vector<std::uint32_t>& downsampling_ms;  // at most three entries
  std::array<std::uint32_t, 3>& working_seconds;  // what the three rows edit
};
// The list from `count` working values: 0 becomes 1 s, more than 3600 s
// becomes 3600 s, each stored in milliseconds.
std::vector<std::uint32_t> downsampling_list(std::uint32_t count, const std::array<std::uint32_t, 3>& seconds);
bool backup_partitions(bool enabled, const designer::FormView& form, gui::DrawArea& area, ImGuiID parent,
                       BackupPartitions values);

// A publication request: a copy of the project's cloud account for the
// cloud logger list, which takes it at the start of its next frame. It
// holds the account's secrets, so it is a slot of the program's own (never
// the toolkit's saved memory), handed on by moving, and wiped when a
// request is replaced or dropped.
class PublicationRequest {
 public:
  PublicationRequest() = default;
  PublicationRequest(const PublicationRequest&) = delete;
  PublicationRequest& operator=(const PublicationRequest&) = delete;
  // Moving hands the account on and leaves the source empty.
  PublicationRequest(PublicationRequest&& other) noexcept : account_(std::exchange(other.account_, std::nullopt)) {}
  PublicationRequest& operator=(PublicationRequest&& other) noexcept {
    if (this != &other) {
      clear();
      account_ = std::exchange(other.account_, std::nullopt);
    }
    return *this;
  }
  ~PublicationRequest() { clear(); }

  void put(haldora_model::accounts::CloudAccount account);
  std::optional<haldora_model::accounts::CloudAccount> take();
  bool pending() const { return account_.has_value(); }
  void clear();

 private:
  std::optional<haldora_model::accounts::CloudAccount> account_;
};

// Wipes the secrets of an account copy in place.
void wipe_secrets(haldora_model::accounts::CloudAccount& account);

// "Test Cloud Storage" at `test_rect`, then "Publish to Cloud…" at
// `publish_rect`: enabled while no test runs and the account is not a
// Google Cloud Storage one; a click checks the account by building its S3
// client, and either leaves the check's message in the test's result place
// under the title "Publish to Cloud" or puts the request.
void publish_to_cloud(gui::DrawArea& area, const ImRect& test_rect, const ImRect& publish_rect,
                      const haldora_model::accounts::CloudAccount& account, cloud::look::StorageTestState& test,
                      PublicationRequest& request);

inline constexpr std::uint8_t kGoogleCloudStorage = 2;

}  // namespace haldora::editors::triggers::look

// The names the storage and project panes know the groups by.
namespace haldora::editors::storage::look {
inline bool partition_controls(bool enabled, const designer::FormView& form, gui::DrawArea& area, ImGuiID parent,
                               triggers::look::BackupPartitions values) {
  return triggers::look::backup_partitions(enabled, form, area, parent, values);
}
}  // namespace haldora::editors::storage::look
namespace haldora::project {
namespace pane_controls = editors::triggers::look;
}  // namespace haldora::project

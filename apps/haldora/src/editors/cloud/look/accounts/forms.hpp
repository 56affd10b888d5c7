#pragma once
// The three account panels of the Cloud Settings editor, each drawn on the
// open working copy, and the checks OK runs on it: the storage account
// (AWS S3, S3-compatible or Google Cloud Storage), the FTP account and the
// mobile-network settings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/cloud/look/accounts/state.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses/limits.hpp"

namespace haldora::editors::cloud::look::accounts {

inline constexpr std::string_view kForm = "FormMobileFtp";
inline constexpr std::string_view kPortMessage = "Enter a port from 1 to 65535. The value has not been saved.";
inline constexpr std::string_view kServiceJsonJob = "Google service JSON";

// ---- Storage account --------------------------------------------------------

struct Region {
  std::string_view name;
  std::string_view code;
};
extern const std::array<Region, 32> REGION_TABLE;

// "s3.<code>.amazonaws.com", with ".cn" behind for the China partition.
std::string aws_endpoint(std::string_view region_code);

// Digits only once trimmed (no sign, no inner blank), 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The provider combo's and the connection combo's consequences.
void switch_provider(CloudAccount& account, std::uint8_t type);
void switch_connection(CloudAccount& account, std::uint8_t connection);

// One frame of the panel. `index` names the working copy for the picker.
// The port message while the port text is invalid, else nothing.
std::optional<std::string> storage_account_form(const gui::GuiContextHandle& context, gui::DrawArea& area,
                                                const designer::FormView& view, CloudAccount& account,
                                                std::optional<std::string>& port_text, ServiceKeyPickState& pick,
                                                std::optional<std::size_t> index);

// The service-account file is read only when it is a regular file of at most
// this size.
inline constexpr std::uintmax_t kMaxServiceFileBytes = 1'048'576;

// OK's checks, in order; the first failing one's message (English). On
// success the label may be replaced. `replaced` is the list position OK
// writes over, left out of the label comparison.
std::optional<std::string> storage_checks(CloudAccount& account, const std::vector<CloudAccount>& list,
                                          std::optional<std::size_t> replaced);

// The pick job: the open dialog, the chosen path's text or nothing.
void service_json_pick_job(file_picker::JobArgs<file_picker::FileDialog, std::optional<std::string>> args);

// ---- FTP account --------------------------------------------------------------

// Four numbers 0 to 255 joined by dots, no leading zeros, at most 15 characters.
bool is_dotted_quad(std::string_view text);

std::optional<std::string> ftp_account_form(gui::DrawArea& area, const designer::FormView& view, FtpAccount& account,
                                            std::optional<std::string>& port_text);

std::optional<std::string> ftp_checks(const FtpAccount& account);

// ---- Mobile settings -------------------------------------------------------------

inline constexpr std::uint32_t kDefaultTimeoutBound = 71582;

using FieldLimitLookup = std::function<std::optional<haldora_model::buses::FieldLimit>(
    haldora_model::buses::LimitModel, haldora_model::buses::LimitField)>;

// The time-out's upper bound for a logger model byte: the limit table's row
// that `limit_model_code` names, 71582 when it has none, within 32 bits.
std::uint32_t timeout_upper_bound(std::uint8_t model_byte, const FieldLimitLookup& lookup = {});

// The real-time source combo and the NTP server box.
void realtime_source_field(gui::DrawArea& area, const designer::FormView& view, std::string_view combo,
                           std::string_view ntp_box, std::uint8_t& source, std::string& ntp_server);

void mobile_settings_form(gui::DrawArea& area, const designer::FormView& view, MobileAccount& account,
                          std::uint32_t timeout_bound);

std::optional<std::string> mobile_checks(const MobileAccount& account, const std::vector<MobileAccount>& list,
                                         std::optional<std::size_t> replaced);

}  // namespace haldora::editors::cloud::look::accounts

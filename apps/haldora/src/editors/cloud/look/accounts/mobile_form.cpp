#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "editors/cloud/look/accounts/forms.hpp"
#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"

namespace haldora::editors::cloud::look::accounts {

namespace wf = winforms;
namespace buses = haldora_model::buses;

std::uint32_t timeout_upper_bound(std::uint8_t model_byte, const FieldLimitLookup& lookup) {
  const auto row = static_cast<buses::LimitModel>(common::limit_model_code(model_byte));
  const auto limit = lookup ? lookup(row, buses::LimitField::MobileTimeout)
                            : buses::field_limits(row, buses::LimitField::MobileTimeout);
  if (!limit || std::isnan(limit->upper)) return kDefaultTimeoutBound;
  const double upper = std::clamp(limit->upper, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  return static_cast<std::uint32_t>(upper);
}

void realtime_source_field(gui::DrawArea& area, const designer::FormView& view, std::string_view combo,
                           std::string_view ntp_box, std::uint8_t& source, std::string& ntp_server) {
  const std::array<std::string, 3> texts = {std::string(i18n::tr("Not Used")), std::string(i18n::tr("Mobile")),
                                            std::string(i18n::tr("NTP"))};
  const std::array<wf::ComboItem<std::uint8_t>, 3> items = {{{0, texts[0]}, {1, texts[1]}, {2, texts[2]}}};
  if (wf::combo_box_string_items(area, designer::control_rect(view, combo), kForm, combo, source, items)) {
    if (source < 2)
      ntp_server.clear();
    else if (ntp_server.empty())
      ntp_server = std::string(kNtpPoolHost);
  }
  gui::DrawArea scope = area.child(area.rect(), area.make_id(ntp_box));
  if (source != 2) scope.disable();
  designer::text_box(view, scope, ntp_box, ntp_server, false);
}

void mobile_settings_form(gui::DrawArea& area, const designer::FormView& view, MobileAccount& account,
                          std::uint32_t timeout_bound) {
  // 1.
  designer::text_box(view, area, "tbLabel", account.label, false);
  designer::text_box(view, area, "tbUserMobile", account.user, false);
  designer::text_box(view, area, "tbPassMobile", account.password, true);
  // 2. 3.
  {
    gui::DrawArea scope = area.child(area.rect(), area.make_id("tbAPN"));
    if (account.use_apn == 0) scope.disable();
    designer::text_box(view, scope, "tbAPN", account.apn, false);
  }
  bool use_apn = account.use_apn != 0;
  if (designer::check_box(view, area, "chbUseAPN", use_apn)) {
    account.use_apn = use_apn ? 1 : 0;
    if (!use_apn) account.apn.clear();
  }
  // 4. A typed value outside the bounds is not taken.
  wf::numeric_box_u32(view, area, "tbTimeout", account.no_communication_restart_timeout, 1,
                      std::max<std::uint32_t>(1, timeout_bound));
  // 5.
  realtime_source_field(area, view, "cbRealtimeSource", "tbNtp", account.real_time_source, account.ntp_server);
}

std::optional<std::string> mobile_checks(const MobileAccount& account, const std::vector<MobileAccount>& list,
                                         std::optional<std::size_t> replaced) {
  using fenwyr_core::unicode::trim;
  if (trim(account.label).empty()) return "Please enter Label";
  if (account.use_apn != 0 && trim(account.apn).empty()) return "Please enter APN";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (replaced && *replaced == i) continue;
    const MobileAccount& other = list[i];
    if (fenwyr_core::common::equals_ignore_ascii_case(trim(other.label), trim(account.label))) {
      return std::string(i18n::tr("Mobile settings named '")) + other.label + std::string(i18n::tr("' already exist."));
    }
    if (haldora_model::accounts::same_account_entry(other, account)) {
      return std::string(i18n::tr("These mobile settings are already saved as '")) + other.label +
             std::string(i18n::tr("'."));
    }
  }
  return std::nullopt;
}

}  // namespace haldora::editors::cloud::look::accounts

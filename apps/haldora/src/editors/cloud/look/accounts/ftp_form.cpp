#include <array>
#include <charconv>

#include "editors/cloud/look/accounts/forms.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::cloud::look::accounts {

namespace wf = winforms;

bool is_dotted_quad(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  int parts = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = text.find('.', at);
    const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (part.empty() || part.size() > 3) return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
    if (part.size() > 1 && part.front() == '0') return false;
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

std::optional<std::string> ftp_account_form(gui::DrawArea& area, const designer::FormView& view, FtpAccount& account,
                                            std::optional<std::string>& port_text) {
  // 1. Label, 2. how the server is named.
  designer::text_box(view, area, "tbFtpLabel", account.label, false);
  designer::radio_button_choice<std::uint8_t>(view, area, "rbServer", account.connection_option, 0);
  designer::radio_button_choice<std::uint8_t>(view, area, "rbIP", account.connection_option, 1);
  if (account.connection_option == 1)
    designer::text_box(view, area, "tbServerIP", account.server_ip, false);
  else
    designer::text_box(view, area, "tbServerName", account.server_name, false);

  // 3. Mode and type.
  {
    const std::array<std::string, 2> modes = {std::string(i18n::tr("Active")), std::string(i18n::tr("Passive"))};
    const std::array<wf::ComboItem<std::uint8_t>, 2> mode_items = {{{0, modes[0]}, {1, modes[1]}}};
    wf::combo_box_string_items(area, designer::control_rect(view, "cbMode"), kForm, "cbMode", account.mode,
                               mode_items);
    const std::array<wf::ComboItem<std::uint8_t>, 2> type_items = {{{0, "FTP"}, {1, "FTPS"}}};
    wf::combo_box_string_items(area, designer::control_rect(view, "cbType"), kForm, "cbType", account.type,
                               type_items);
  }

  // 4. Port.
  if (!port_text) port_text = std::to_string(account.port);
  std::optional<std::string> message;
  const gui::Response port_box = designer::text_box(view, area, "tbPort", *port_text, false);
  if (const auto port = parse_port(*port_text)) {
    account.port = *port;
  } else {
    message = std::string(i18n::tr(kPortMessage));
    wf::hover_tooltip(port_box, *message);
  }

  // 5. Login.
  designer::text_box(view, area, "tbUserFTP", account.user, false);
  designer::text_box(view, area, "tbPassFTP", account.password, true);
  return message;
}

std::optional<std::string> ftp_checks(const FtpAccount& account) {
  using fenwyr_core::unicode::trim;
  if (trim(account.label).empty()) return "Please enter Label";
  if (account.connection_option == 1) {
    if (!is_dotted_quad(trim(account.server_ip))) return "Not a valid IP address";
  } else if (trim(account.server_name).empty()) {
    return "Please enter Server Name";
  }
  if (account.port == 0) return "Port must be 1..65535";
  return std::nullopt;
}

}  // namespace haldora::editors::cloud::look::accounts

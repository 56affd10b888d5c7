#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "editors/cloud/account_files.hpp"
#include "editors/cloud/look/accounts/forms.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_services/s3.hpp"

namespace haldora::editors::cloud::look::accounts {

namespace wf = winforms;
namespace s3 = haldora_services::s3;

const std::array<Region, 32> REGION_TABLE = {{
    {"US East (Ohio)", "us-east-2"},
    {"US East (N. Virginia)", "us-east-1"},
    {"US West (N. California)", "us-west-1"},
    {"US West (Oregon)", "us-west-2"},
    {"Africa (Cape Town)", "af-south-1"},
    {"Asia Pacific (Hong Kong)", "ap-east-1"},
    {"Asia Pacific (Hyderabad)", "ap-south-2"},
    {"Asia Pacific (Jakarta)", "ap-southeast-3"},
    {"Asia Pacific (Melbourne)", "ap-southeast-4"},
    {"Asia Pacific (Mumbai)", "ap-south-1"},
    {"Asia Pacific (Osaka)", "ap-northeast-3"},
    {"Asia Pacific (Seoul)", "ap-northeast-2"},
    {"Asia Pacific (Singapore)", "ap-southeast-1"},
    {"Asia Pacific (Sydney)", "ap-southeast-2"},
    {"Asia Pacific (Tokyo)", "ap-northeast-1"},
    {"Canada (Central)", "ca-central-1"},
    {"China (Beijing)", "cn-north-1"},
    {"China (Ningxia)", "cn-northwest-1"},
    {"Europe (Frankfurt)", "eu-central-1"},
    {"Europe (Ireland)", "eu-west-1"},
    {"Europe (London)", "eu-west-2"},
    {"Europe (Milan)", "eu-south-1"},
    {"Europe (Paris)", "eu-west-3"},
    {"Europe (Stockholm)", "eu-north-1"},
    {"Europe (Spain)", "eu-south-2"},
    {"Europe (Zurich)", "eu-central-2"},
    {"Middle East (Bahrain)", "me-south-1"},
    {"Middle East (UAE)", "me-central-1"},
    {"Israel (Tel Aviv)", "il-central-1"},
    {"South America (S\u00e3o Paulo)", "sa-east-1"},
    {"AWS GovCloud (US-East)", "us-gov-east-1"},
    {"AWS GovCloud (US-West)", "us-gov-west-1"},
}};

std::string aws_endpoint(std::string_view region_code) { return s3::default_host(region_code); }

std::optional<std::uint16_t> parse_port(std::string_view text) {
  const std::string_view trimmed = fenwyr_core::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (!std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Leading zeros are digits like any other; only the value counts.
  std::size_t first = trimmed.find_first_not_of('0');
  if (first == std::string_view::npos) return std::nullopt;  // zero
  const std::string_view digits = trimmed.substr(first);
  if (digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

namespace {

bool couples(std::int32_t port) { return port == 0 || port == 80 || port == 443; }

}  // namespace

void switch_provider(CloudAccount& account, std::uint8_t type) {
  account.s3_type = type;
  if (type == s3::kTypeGcs) {
    if (fenwyr_core::unicode::trim(account.endpoint).empty() ||
        account.endpoint.find(s3::kAwsDomain) != std::string::npos) {
      account.endpoint = std::string(account_files::kGoogleStorageEndpoint);
    }
    account.connection_type = s3::kConnectionSsl;
    if (couples(account.port)) account.port = 443;
    account.region.clear();
    account.aes_key.clear();
    account.encrypt_pass = 0;
  } else if (type == s3::kTypeAws) {
    if (!account.region.empty()) account.endpoint = aws_endpoint(account.region);
  }
}

void switch_connection(CloudAccount& account, std::uint8_t connection) {
  account.connection_type = connection;
  if (couples(account.port)) account.port = connection == s3::kConnectionSsl ? 443 : 80;
}

namespace {

const std::array<std::string, 32>& region_items() {
  static const std::array<std::string, 32> items = [] {
    std::array<std::string, 32> out;
    for (std::size_t i = 0; i < REGION_TABLE.size(); ++i)
      out[i] = std::string(REGION_TABLE[i].name) + " " + std::string(REGION_TABLE[i].code);
    return out;
  }();
  return items;
}

gui::DrawArea scoped(gui::DrawArea& area, std::string_view name, bool enabled) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id(name));
  if (!enabled) scope.disable();
  return scope;
}

}  // namespace

std::optional<std::string> storage_account_form(const gui::GuiContextHandle& context, gui::DrawArea& area,
                                                const designer::FormView& view, CloudAccount& account,
                                                std::optional<std::string>& port_text, ServiceKeyPickState& pick,
                                                std::optional<std::size_t> index) {
  const std::int32_t port_at_start = account.port;
  bool port_coupled = false;

  // 1. Provider type.
  {
    static constexpr std::array<std::string_view, 3> kTypes = {"AWS S3", "COMPATIBLE (MinIO)", "GCSA (JSON)"};
    std::array<std::string, 3> texts;
    std::array<wf::ComboItem<std::uint8_t>, 3> items;
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
      texts[i] = std::string(i18n::tr(kTypes[i]));
      items[i] = {static_cast<std::uint8_t>(i), texts[i]};
    }
    std::uint8_t type = account.s3_type;
    if (wf::combo_box_string_items(area, designer::control_rect(view, "cbS3Type"), kForm, "cbS3Type", type, items)) {
      switch_provider(account, type);
      port_coupled = true;
    }
  }

  // 2. Region.
  if (account.s3_type == s3::kTypeAws) {
    const auto& texts = region_items();
    std::array<wf::ComboItem<std::uint8_t>, 32> items;
    std::uint8_t shown = 255;
    for (std::size_t i = 0; i < REGION_TABLE.size(); ++i) {
      items[i] = {static_cast<std::uint8_t>(i), texts[i]};
      if (REGION_TABLE[i].code == account.region) shown = static_cast<std::uint8_t>(i);
    }
    ImRect rect = designer::control_rect(view, "cbRegion");
    const float natural = wf::combo_natural_width(area, texts.size(), [&](std::size_t i) {
      return std::string_view(texts[i]);
    });
    const float room = designer::control_rect(view, "pnlS3").Max.x - 8.0f;
    if (!std::isnan(natural)) rect.Max.x = std::clamp(rect.Min.x + natural + 8.0f, rect.Max.x, std::max(rect.Max.x, room));
    if (wf::combo_box_of<std::uint8_t>(area, rect, wf::ComboKey(kForm, "cbRegion"), shown,
                                       std::span<const wf::ComboItem<std::uint8_t>>(items)) &&
        shown < REGION_TABLE.size()) {
      account.region = std::string(REGION_TABLE[shown].code);
      account.endpoint = aws_endpoint(account.region);
    }
  } else {
    gui::DrawArea scope = scoped(area, "tbRegion", account.s3_type == s3::kTypeCompatible);
    designer::text_box(view, scope, "tbRegion", account.region, false);
  }

  // 3. Endpoint, 4. bucket.
  {
    gui::DrawArea scope = scoped(area, "tbEndpoint", account.s3_type != s3::kTypeAws);
    designer::text_box(view, scope, "tbEndpoint", account.endpoint, false);
  }
  designer::text_box(view, area, "tbBucket", account.bucket, false);

  // 5. Connection type.
  {
    std::array<std::string, 2> texts = {std::string(i18n::tr("Plain")), std::string(i18n::tr("SSL"))};
    const std::array<wf::ComboItem<std::uint8_t>, 2> items = {{{0, texts[0]}, {1, texts[1]}}};
    std::uint8_t connection = account.connection_type;
    if (wf::combo_box_string_items(area, designer::control_rect(view, "cbConnType"), kForm, "cbConnType", connection,
                                   items)) {
      switch_connection(account, connection);
      port_coupled = true;
    }
  }

  // 6. Port.
  if (port_coupled && account.port != port_at_start && port_text) {
    const auto kept = parse_port(*port_text);
    if (kept && *kept == port_at_start) port_text.reset();
  }
  if (!port_text) port_text = std::to_string(account.port);
  std::optional<std::string> message;
  const gui::Response port_box = designer::text_box(view, area, "tbPortS3", *port_text, false);
  if (const auto port = parse_port(*port_text)) {
    account.port = *port;
  } else {
    message = std::string(i18n::tr(kPortMessage));
    wf::hover_tooltip(port_box, *message);
  }

  // 7. Service-account file, or the key pair.
  if (account.s3_type == s3::kTypeGcs) {
    designer::text_box(view, area, "tbJson", account.json_file_path, false);
    const bool idle = pick.pick_job.empty();
    gui::DrawArea scope = scoped(area, "button1", idle);
    if (designer::button(view, scope, "button1", false).clicked && idle && scope.enabled() &&
        account.s3_type == s3::kTypeGcs) {
      pick.request = PickDraft{index, account, port_text};
      file_picker::FileDialog dialog = file_picker::new_dialog(area.context());
      dialog.add_filter("JSON", {"json"});
      file_picker::spawn_job(pick.pick_job, context, std::string(kServiceJsonJob), true, std::move(dialog),
                             &service_json_pick_job);
      // Nothing started (the busy slot is taken): no request waits.
      if (pick.pick_job.empty()) pick.request.reset();
    }
  } else {
    designer::text_box(view, area, "tbAccess", account.access_key, false);
    designer::text_box(view, area, "tbSecret", account.secret_key, true);
  }
  return message;
}

void service_json_pick_job(file_picker::JobArgs<file_picker::FileDialog, std::optional<std::string>> args) {
  std::optional<std::filesystem::path> chosen = file_picker::pick_file(std::move(args.inputs));
  args.busy.reset();
  std::optional<std::string> text;
  if (chosen) text = chosen->string();
  args.ticket.release();
  args.sender.send(std::move(text));
}

namespace {

// The file's text when it is a regular file small enough to be a key file.
std::optional<std::string> read_service_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path file(path);
  if (!std::filesystem::is_regular_file(file, error) || error) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxServiceFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxServiceFileBytes) return std::nullopt;  // grew while read
  }
  if (in.bad()) return std::nullopt;
  return text;
}

bool blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

}  // namespace

std::optional<std::string> storage_checks(CloudAccount& account, const std::vector<CloudAccount>& list,
                                          std::optional<std::size_t> replaced) {
  if (account.s3_type == s3::kTypeAws && blank(account.region)) return "Please select Region";
  if (blank(account.endpoint)) return "Please enter Endpoint";
  if (blank(account.bucket)) return "Please enter Bucket";
  if (account.s3_type == s3::kTypeGcs) {
    const auto text = read_service_file(account.json_file_path);
    if (!text || text->find("private_key") == std::string::npos) return "Not a valid service JSON file";
  }
  if (account.port <= 0 || account.port > 65535) return "Port must be 1..65535 (80 for Plain, 443 for SSL)";
  const bool keeps = !account.label.empty() && account.label.find(account.bucket) != std::string::npos;
  const std::string_view base = keeps ? std::string_view(account.label) : std::string_view(account.bucket);
  // Projects bind accounts by label, so even a kept label must not be one
  // that another account carries.
  account.label = haldora_model::accounts::unique_label(list, base, replaced.has_value(), replaced.value_or(0));
  return std::nullopt;
}

}  // namespace haldora::editors::cloud::look::accounts

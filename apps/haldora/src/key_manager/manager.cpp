#include "key_manager/manager.hpp"

#include <mutex>

#include "editors/storage/jobs.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/common/files.hpp"
#include "haldora/i18n.hpp"

namespace haldora::key_manager {

namespace rk = haldora_services::rsa_keys;
namespace jobs = editors::storage::jobs;

namespace {

std::vector<std::string> labels_of(const std::vector<RsaKeyEntry>& keys) {
  std::vector<std::string> labels;
  labels.reserve(keys.size());
  for (const auto& key : keys) labels.push_back(key.label);
  return labels;
}

std::expected<KeyActionReport, std::string> report(std::expected<void, std::string> done, std::string message,
                                                   SelectionChange selection) {
  if (!done) return std::unexpected(std::move(done.error()));
  return KeyActionReport{std::move(message), std::move(selection)};
}

}  // namespace

KeyStoreHandle open_key_store(const rk::KeyPlace& place) {
  auto shared = std::make_shared<SharedKeyStore>();
  auto open = [place] {
    return std::unique_ptr<RsaKeyStore>(std::make_unique<rk::LoggerKeyStore>(rk::list_logger_keys(place)));
  };
  shared->store = open();
  shared->reopen = open;
  return shared;
}

KeyStoreHandle open_user_key_store() { return open_key_store(rk::user_key_place()); }

KeyStoreHandle shared_key_store() {
  static const KeyStoreHandle store = open_user_key_store();
  return store;
}

EncryptionManager new_manager(KeyStoreHandle store) {
  EncryptionManager manager;
  {
    std::lock_guard lock(store->mutex);
    if (store->store) manager.keys = store->store->keys();
  }
  manager.store = std::move(store);
  manager.run_action = &run_key_action;
  return manager;
}

std::string import_label(const std::filesystem::path& path, const std::vector<std::string>& labels) {
  const std::string stem = fenwyr_core::utf8::repair(path.stem().native());
  if (auto checked = validate_key_label(stem, labels)) return *checked;
  return common::unique_name(labels);
}

std::expected<KeyActionReport, std::string> run_key_action(RsaKeyStore& store, const KeyAction& action,
                                                           const std::filesystem::path& path) {
  using Kind = SelectionChange::Kind;
  if (std::holds_alternative<ImportKey>(action)) {
    const std::string label = import_label(path, labels_of(store.keys()));
    if (auto imported = store.import_key_file(label, path); !imported) return std::unexpected(imported.error());
    return report(store.set_active_key(label), "Key imported.", {Kind::Select, label});
  }
  if (const auto* exported = std::get_if<ExportKey>(&action)) {
    if (exported->public_key)
      return report(store.export_key_pem(exported->label, false, path), "Public key exported.", {});
    return report(store.export_key_file(exported->label, path), "Key exported.", {});
  }
  if (const auto* generate = std::get_if<GenerateKey>(&action)) {
    if (auto made = store.create_key(generate->label); !made) return std::unexpected(made.error());
    return report(store.set_active_key(generate->label), "Key generated.", {Kind::Select, generate->label});
  }
  if (const auto* removed = std::get_if<DeleteKey>(&action))
    return report(store.delete_key(removed->label), "Key deleted.", {Kind::Clear, {}});
  const auto& active = std::get<SetActiveKey>(action);
  return report(store.set_active_key(active.label), "Active key changed.", {});
}

void start_key_file_job(EncryptionManager& manager, const gui::GuiContextHandle& context, KeyAction action) {
  if (!context || !manager.store) return;
  if (!manager.job.empty()) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  void (*body)(jobs::KeyJobArgs) = &jobs::run_key_job;
  if (std::holds_alternative<ImportKey>(action)) {
    dialog.add_filter(std::string(i18n::tr("Fenwyr key")), {"wsk"});
    body = &jobs::run_key_open_job;
  } else if (const auto* exported = std::get_if<ExportKey>(&action)) {
    if (exported->public_key) dialog.add_filter("PEM", {"pem"});
    else dialog.add_filter(std::string(i18n::tr("Fenwyr key")), {"wsk"});
    dialog.set_file_name(jobs::suggested_key_file_name(exported->label, exported->public_key));
    body = &jobs::run_key_save_job;
  }
  jobs::KeyJobInputs inputs{std::move(action), std::move(dialog), manager.store, manager.keys,
                            manager.run_action ? manager.run_action : KeyActionRunner(&run_key_action)};
  file_picker::spawn_job(manager.job, context, std::string(kJobLabel), true,
                         std::move(inputs), body);
}

void poll_key_job(EncryptionManager& manager, gui::GuiContext& context) {
  auto got = file_picker::poll_job(manager.job, context);
  if (!got) return;
  if (!*got) {
    manager.pending = PendingReport{std::string(jobs::kKeyJobFaultText), {}};
    return;
  }
  if (!got->value()) return;  // the dialog was closed without a file
  KeyJobOutcome& outcome = *got->value();
  manager.keys = std::move(outcome.keys);
  manager.changed = manager.changed || outcome.changed;
  manager.pending = PendingReport{std::move(outcome.message), std::move(outcome.selection)};
}

}  // namespace haldora::key_manager

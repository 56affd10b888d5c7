/*
 * Draws the pending project dialog for one frame and carries out its answer. show_project_dialog
 * takes the dialog out of app.project_window and visits it with Handler, whose overload for that
 * type runs the window. An overload returns its own dialog while no answer has come, another
 * dialog when a further question follows, or nothing when it is done. Accepted answers go on to
 * the files, jobs and pickers functions or to the callbacks in `seams`, which may be unset. Window
 * ids derive from a dialog's position in the ProjectDialog variant, so the drawing code and the
 * position bookkeeping agree on them.
 */
#include "project/dialogs.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "app/app.hpp"
#include "device/state.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"
#include "project/apply.hpp"
#include "project/file_jobs.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"
#include "project/pickers.hpp"
#include "project/send.hpp"

namespace haldora::project {

namespace {

namespace wf = editors::winforms;

// Counts up at compile time to the position of Variant in ProjectDialog, the same number index()
// gives at run time. A type that is not an alternative does not compile.
template <class Variant, std::size_t I = 0>
constexpr std::size_t variant_number() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, ProjectDialog>, Variant>) return I;
  else return variant_number<Variant, I + 1>();
}

template <class Variant>
constexpr std::uint64_t id_of() {
  return project_dialog_id(variant_number<Variant>());
}

// The content size of the password storage window.
const ImVec2 kPasswordStorageSize{510.0f, 220.0f};

// One frame of a form-look window; `closed` when its cross or Escape asked
// to close it.
template <class Body>
auto form_window(gui::GuiContext& context, std::uint64_t id, std::string title, ImVec2 size, bool& closed,
                 Body&& body) {
  wf::ModalWindow window;
  window.title = std::move(title);
  window.content_size = size;
  // Value-initialised, so the result is defined even in a frame that does not run the body. An
  // answer and `closed` can arrive together, and callers then look at the answer first.
  decltype(body(std::declval<gui::DrawArea&>())) answer{};
  closed = wf::run_modal_window(context, id, window, [&](gui::DrawArea& area) { answer = body(area); });
  return answer;
}

// The window is gone: the next one of this id opens centred.
void closed_window(gui::GuiContext& context, std::uint64_t id) { wf::forget_window_position(context, id); }

std::uint8_t message_box(gui::GuiContext& context, std::uint64_t id, std::string title, std::string text,
                         wf::MessageIcon icon, wf::MessageButtons buttons) {
  wf::MessageBoxSpec spec;
  spec.title = std::move(title);
  spec.text = std::move(text);
  spec.icon = icon;
  spec.buttons = buttons;
  return wf::modal_message_box(context, id, spec);
}

// In the Yes/No boxes below, an answer that is neither kYes nor kNone counts as a refusal.
constexpr std::uint8_t kYes = 2;
constexpr std::uint8_t kNone = common::kNoAnswer;

// Handles one variant; gives the variant back while it waits.
struct Handler {
  // A Handler is built for a single visit in one frame; it keeps nothing between frames, so
  // whatever must last has to be in the dialog itself or in the app.
  app::App& app;
  gui::GuiContext& context;

  const gui::GuiContextHandle& handle() const { return app.context; }

  std::optional<ProjectDialog> operator()(dialog::SaveChanges& d) {
    constexpr std::uint64_t id = id_of<dialog::SaveChanges>();
    bool closed = false;
    const auto [clicked, choice] =
        form_window(context, id, "", files::kSaveChangesSize, closed, [](gui::DrawArea& area) {
          return files::save_changes_body(area);
        });
    // `d` refers to the local `pending` of show_project_dialog, so its contents may be moved out,
    // whether back into the slot or on into a job.
    if (!clicked && !closed) return std::move(d);
    // Needed on the answered path: show_project_dialog has already cleared shown_dialog and will
    // not forget this window's position itself.
    closed_window(context, id);
    // Any other choice, or closing the window, drops the request: neither the save nor the action
    // that was waiting for it happens.
    if (clicked && choice == 0) files::save_and_continue(app, std::move(d.request));
    else if (clicked && choice == 1) files::continue_without_saving(app, std::move(d.request), handle());
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::SaveAs& d) {
    constexpr std::uint64_t id = id_of<dialog::SaveAs>();
    bool closed = false;
    const bool codec = app.project_window.codec != nullptr;
    const std::uint8_t answer =
        form_window(context, id, std::string(i18n::tr("Save As")), files::kSaveAsSize, closed,
                    [&](gui::DrawArea& area) { return files::save_as_body(d, codec, area); });
    if (answer == files::kBodyNone && !closed) return std::move(d);
    closed_window(context, id);
    if (answer == files::kBodyOk) {
      // Choice 1 is the XML format, which may be unable to hold all of the project. Only if
      // something would be lost does a question come first; it takes the follow-up along, and its
      // empty last field marks the Save As route.
      if (d.choice == 1) {
        if (auto question = files::xml_drops_items_question(app.project_window.project))
          return dialog::XmlDropsItems{std::move(d.follow_up), std::move(*question), std::nullopt};
      }
      pickers::pick_save_as_file(app, std::move(d.follow_up), handle(), d.choice);
    } else {
      set_status_info(app, i18n::Text::tr("Save cancelled"));
    }
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::XmlDropsItems& d) {
    const std::uint8_t answer =
        message_box(context, id_of<dialog::XmlDropsItems>(), std::string(i18n::tr(d.current ? "Save" : "Save As")),
                    d.question, wf::MessageIcon::Warning, wf::MessageButtons::YesNo);
    if (answer == kNone) return std::move(d);
    // `current` tells the two routes apart: with a path the project is saved straight to it,
    // without one the file picker still has to ask for a place. Refusing drops the follow-up with
    // the dialog.
    if (answer != kYes) {
      set_status_info(app, i18n::Text::tr("Save cancelled"));
    } else if (d.current) {
      start_save(app, FileReference{*d.current, 0}, 1, std::move(d.follow_up));
    } else {
      pickers::pick_save_as_file(app, std::move(d.follow_up), handle(), 1);
    }
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::UnsavedProject& d) {
    constexpr std::uint64_t id = id_of<dialog::UnsavedProject>();
    bool closed = false;
    const std::uint8_t answer = form_window(context, id, "", files::kUnsavedProjectSize, closed,
                                            [&](gui::DrawArea& area) { return files::unsaved_project_body(d, area); });
    if (answer == files::kBodyNone && !closed) return std::move(d);
    closed_window(context, id);
    // Closing the window without OK ends here with no action and no status message.
    if (answer == files::kBodyOk) files::answer_unsaved_project(app, std::move(d.name), std::move(d.send), d.choice);
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::DeleteProjects& d) {
    namespace pm = haldora_model::project_manager;
    const std::uint8_t answer =
        message_box(context, id_of<dialog::DeleteProjects>(), "", std::string(delete_projects_text(d.change)),
                    wf::MessageIcon::Question, wf::MessageButtons::YesNo);
    if (answer == kNone) return std::move(d);
    auto& manager = app.project_window.files.project_manager;
    // The project manager is looked up when the answer comes, not when the question was raised; if
    // there is none by then, Yes changes nothing.
    if (answer == kYes && manager) pm::apply_folder_change(*manager, d.change);
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::ImportFromLogger& d) {
    const std::uint8_t answer =
        message_box(context, id_of<dialog::ImportFromLogger>(), "", "Do you want to import Configuration from KOLVEN?",
                    wf::MessageIcon::Question, wf::MessageButtons::YesNo);
    if (answer == kNone) return std::move(d);
    if (answer == kYes) jobs::load_from_logger_when_free(app, std::move(d.link), handle());
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::LinkDatabase& d) {
    constexpr std::uint64_t id = id_of<dialog::LinkDatabase>();
    bool closed = false;
    const std::uint8_t answer = form_window(context, id, "", files::kLinkDatabaseSize, closed,
                                            [&](gui::DrawArea& area) { return files::link_database_body(d, area); });
    if (answer == files::kBodyNone && !closed) return std::move(d);
    closed_window(context, id);
    // The slot is empty after either answer, so ask_next_link can raise the next waiting question
    // in a later frame; several imported databases are thus asked about one after another.
    if (answer == files::kBodyOk) files::link_database(app, std::move(d));
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::Information& d) {
    // `shown`, when set, takes precedence over the plain `text`.
    const std::uint8_t answer = message_box(context, id_of<dialog::Information>(), "", d.shown ? d.shown->str() : d.text,
                                            wf::MessageIcon::Information, wf::MessageButtons::Ok);
    if (answer == kNone) return std::move(d);
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::ErrorMessage& d) {
    const std::uint8_t answer =
        message_box(context, id_of<dialog::ErrorMessage>(), "", d.text.str(), wf::MessageIcon::Error, wf::MessageButtons::Ok);
    if (answer == kNone) return std::move(d);
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::PasswordStorage& d) {
    constexpr std::uint64_t id = id_of<dialog::PasswordStorage>();
    // These numbers are the contract with password_storage_body, which must return one of them, or
    // kNone while nothing is chosen.
    constexpr std::uint8_t kDeclined = 1, kProtect = 2, kKeep = 3;
    bool closed = false;
    const auto& body = app.project_window.seams.password_storage_body;
    std::uint8_t answer = form_window(context, id, std::string(i18n::tr("Choose how HALDORA stores cloud passwords")),
                                      kPasswordStorageSize, closed, [&](gui::DrawArea& area) -> std::uint8_t {
                                        // Without a body the window stays empty and can only be
                                        // closed, which counts as kKeep.
                                        return body ? body(app, area) : kNone;
                                      });
    // Closing without a choice keeps the current format and asks again at
    // the next start.
    if (answer == kNone && closed) answer = kKeep;
    // Only an open window without a choice gets here as kNone. Had closing not been turned into
    // kKeep first, the dialog would go back into the slot and reappear in the next frame.
    if (answer == kNone) return d;
    closed_window(context, id);
    auto& store = app.project_window.account_store;
    if (answer == kProtect) {
      auto protected_ = haldora_model::accounts::protect_stored_secrets(store);
      if (!protected_) {
        set_status_error(app, i18n::Text::trf("The passwords were not protected: {}", i18n::Text::known(protected_.error().text())));
      } else {
        // The result lists the old files that were kept. The list must be checked for being empty
        // before front() is used to name their folder.
        if (protected_->empty()) {
          set_status_notice(app, i18n::Text::tr("Saved cloud passwords are protected."));
        } else {
          set_status_notice(app, i18n::Text::trf("Saved cloud passwords are protected. The old files are kept in {}.",
                                                 protected_->front().parent_path().string()));
        }
      }
    } else if (answer == kDeclined) {
      // Success is silent and only a failure to store the choice is reported. kKeep matches
      // neither branch, so nothing is written for it.
      if (auto marked = haldora_model::accounts::mark_protect_declined(store); !marked)
        set_status_error(app, i18n::Text::trf("Could not remember the choice: {}", i18n::Text::known(marked.error().text())));
    }
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::RunOnCloudReview& d) {
    constexpr std::uint64_t id = id_of<dialog::RunOnCloudReview>();
    bool closed = false;
    const auto& body = app.project_window.seams.run_on_cloud_review_body;
    // Built anew every frame: the check box and the open project show at once.
    const RunOnCloudSummary summary =
        d.plan ? build_run_on_cloud_summary(*d.plan, app.project_window.project) : RunOnCloudSummary{};
    // The height follows the summary, so the window resizes when a change in the plan or project
    // alters what is listed.
    const ImVec2 size{kReviewWidth, run_on_cloud_body_height(summary)};
    const ReviewAnswer answer =
        form_window(context, id, std::string(i18n::tr("Run on Cloud")), size, closed, [&](gui::DrawArea& area) {
          if (!body || !d.plan) return ReviewAnswer{};
          return body(app, *d.plan, summary, area);
        });
    if (answer.answer == files::kBodyNone && !closed) return std::move(d);
    closed_window(context, id);
    // Without a plan the body is never called and the window can only be closed, which ends as a
    // cancellation.
    if (answer.answer != files::kBodyOk || !d.plan) {
      set_status_info(app, i18n::Text::tr("Run on Cloud cancelled"));
      return std::nullopt;
    }
    // The order matters: the question about the secret comes first and carries goes_offline along,
    // so the offline question is not lost. With both flags set the path is review, secret
    // question, offline question, publish; with neither, publishing starts at once.
    if (answer.secret_in_clear) return dialog::RunOnCloudSecretConfirm{std::move(d.plan), answer.goes_offline};
    if (answer.goes_offline) return dialog::RunOnCloudConfirm{std::move(d.plan)};
    publish(*d.plan);
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::RunOnCloudSecretConfirm& d) {
    const std::string bucket = d.plan ? d.plan->publish.bucket : std::string();
    const std::uint8_t answer =
        message_box(context, id_of<dialog::RunOnCloudSecretConfirm>(), "Run on Cloud",
                    secret_in_clear_question(bucket), wf::MessageIcon::Warning, wf::MessageButtons::YesNo);
    if (answer == kNone) return std::move(d);
    // Yes without a plan is treated as a cancellation too, since there is nothing to publish.
    if (answer != kYes || !d.plan) {
      set_status_info(app, i18n::Text::tr("Run on Cloud cancelled"));
      return std::nullopt;
    }
    // Agreeing to the secret does not agree to going offline; that remains a question of its own.
    if (d.then_offline) return dialog::RunOnCloudConfirm{std::move(d.plan)};
    publish(*d.plan);
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::RunOnCloudConfirm& d) {
    // The text is rebuilt every frame, so a default target stands in when there is no plan to read
    // from.
    const RunOnCloudTarget target = d.plan ? d.plan->target : RunOnCloudTarget{};
    const std::uint8_t answer =
        message_box(context, id_of<dialog::RunOnCloudConfirm>(), "Run on Cloud",
                    run_on_cloud_confirm_text(target.logger_name, device::reach_hint(target.model)),
                    wf::MessageIcon::Warning, wf::MessageButtons::YesNo);
    if (answer == kNone) return std::move(d);
    if (answer == kYes && d.plan) publish(*d.plan);
    else set_status_info(app, i18n::Text::tr("Run on Cloud cancelled"));
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::CloudConflict& d) {
    const std::uint8_t answer = common::modal_choice_dialog(context, id_of<dialog::CloudConflict>(), d.spec);
    if (answer == kNone) return std::move(d);
    auto& seams = app.project_window.seams;
    // The cases are the answer numbers modal_choice_dialog returns for d.spec, so the choices in
    // the spec must keep the order expected here.
    switch (answer) {
      case 0:
      case 1:
        // Answers 0 and 1 start the same send and differ only in the flag, true for 0. With the
        // callback unset the plan is dropped without a message.
        if (seams.start_send_configuration) seams.start_send_configuration(app, std::move(d.plan), answer == 0);
        break;
      case 2:
      case 3:
        // Answer 2 becomes step 0 and answer 3 step 1; step 2 is used by the CloudOutcome dialog.
        // The spec travels with the plan into the step.
        jobs::continue_prepared_publication(
            app, handle(), CloudStep{std::uint8_t(answer == 2 ? 0 : 1), std::move(d.plan), std::move(d.spec)});
        break;
      default: set_status_info(app, i18n::Text::tr("Sending cancelled"));
    }
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::CloudOutcome& d) {
    const std::uint8_t answer = common::modal_choice_dialog(context, id_of<dialog::CloudOutcome>(), d.spec);
    if (answer == kNone) return std::move(d);
    auto& seams = app.project_window.seams;
    // Only answers 2 and 4 lead to more work; any other closes the dialog and leaves the status
    // line as it was.
    if (answer == 2) {
      jobs::continue_prepared_publication(app, handle(), CloudStep{2, std::move(d.plan), std::move(d.spec)});
    } else if (answer == 4) {
      if (seams.start_overwrite_cloud) seams.start_overwrite_cloud(app, std::move(d.plan));
    }
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::ImuMappingConflict& d) {
    const std::uint8_t answer = common::modal_choice_dialog(context, id_of<dialog::ImuMappingConflict>(), d.spec);
    if (answer == kNone) return std::move(d);
    auto& seams = app.project_window.seams;
    // Answer 0 hands the plan over to keep the logger's mapping, answer 1 goes on to the send, and
    // anything else cancels it.
    if (answer == 0) {
      if (seams.keep_logger_imu_mapping) seams.keep_logger_imu_mapping(app, std::move(d.plan));
    } else if (answer == 1) {
      if (seams.proceed_to_send) seams.proceed_to_send(app, std::move(d.plan));
    } else {
      set_status_info(app, i18n::Text::tr("Sending cancelled"));
    }
    return std::nullopt;
  }

  std::optional<ProjectDialog> operator()(dialog::NetworkSendWarning& d) {
    const std::uint8_t answer = message_box(context, id_of<dialog::NetworkSendWarning>(), "",
                                            d.plan ? network_send_question(*d.plan) : std::string(), wf::MessageIcon::Warning,
                                            wf::MessageButtons::YesNo);
    if (answer == kNone) return std::move(d);
    // The cloud replacement choice made earlier travels in the dialog and is passed on with the
    // plan.
    if (answer == kYes) start_confirmed_send(app, std::move(d.plan), d.replace_cloud);
    else set_status_info(app, i18n::Text::tr("Sending cancelled"));
    return std::nullopt;
  }

  // The publication writes the linked databases itself while the review's
  // box (`include_databases`) is ticked.
  void publish(const RunOnCloudPlan& plan) {
    // With no callback set, nothing is published and no status is shown.
    if (!app.project_window.seams.start_publish) return;
    app.project_window.seams.start_publish(app, plan.publish);
  }
};

}  // namespace

std::string_view delete_projects_text(const haldora_model::project_manager::FolderChange& change) {
  namespace pm = haldora_model::project_manager;
  // Any change other than DeleteFolderProjects gets the prompt for a single project.
  return std::holds_alternative<pm::folder_change::DeleteFolderProjects>(change) ? pm::kDeleteFolderPrompt
                                                                                 : pm::kDeleteProjectPrompt;
}

std::string run_on_cloud_confirm_text(std::string_view logger_name, std::string_view reach_hint) {
  // Both sentences are built here: the name and the hint sit inside them.
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return fmt::format("{} 将离线，之后只能通过直接连接配置 {}。\n\n是否继续？", logger_name, reach_hint);
  // The placeholders are filled by position, so both language versions must name the logger first
  // and the hint second.
  return fmt::format("{} will go offline and can then only be configured directly {}.\n\nAre you sure?", logger_name,
                     reach_hint);
}

// Meant to be called once per frame. shown_dialog holds the variant index of the dialog left
// waiting by the previous frame, which is how a replacement by another kind, or a removal, is
// noticed.
void show_project_dialog(app::App& app, gui::GuiContext& context) {
  ProjectWindowState& window = app.project_window;
  // A dialog replaced before it was answered leaves no position behind:
  // the next one of its kind opens centred again.
  if (window.shown_dialog && (!window.project_dialog || window.project_dialog->index() != *window.shown_dialog))
    wf::forget_window_position(context, project_dialog_id(*window.shown_dialog));
  window.shown_dialog.reset();
  // Runs before the slot is tested, so a question it raises is drawn in this same frame.
  jobs::ask_next_link(app);
  if (!window.project_dialog) return;
  // The slot is empty while the dialog is handled: a follow-up may raise
  // the next dialog, which then stays.
  ProjectDialog pending = std::move(*window.project_dialog);
  // Moving from the dialog leaves the optional filled, so only this reset makes the slot count as
  // empty for the test after the visit.
  window.project_dialog.reset();
  std::optional<ProjectDialog> kept = std::visit(Handler{app, context}, pending);
  // A dialog raised during the visit wins over the one handed back, which is then dropped.
  if (kept && !window.project_dialog) {
    // The index is that of the returned dialog, which may be a follow-up: when SaveAs returns
    // XmlDropsItems, the latter's index is stored, so the next frame does not take it for a
    // replacement.
    window.shown_dialog = kept->index();
    window.project_dialog = std::move(kept);
  }
}

}  // namespace haldora::project

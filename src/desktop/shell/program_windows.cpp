// The windows of the program at their places in the creation order (window_registry.h). Each
// area adds the line of its window here; windows without a line are skipped.
#include "desktop/dialogs/debug_details_form.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/dialogs/fqdn_editor_form.h"
#include "desktop/dialogs/import_filter_form.h"
#include "desktop/dialogs/metadata_editor_form.h"
#include "desktop/dialogs/rename_files_form.h"
#include "desktop/dialogs/select_task_form.h"
#include "desktop/dialogs/window_label_form.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/edit_interface_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/about_form.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/update/update_notification_form.h"

namespace vvd::desktop {
namespace {

// The summary reads and stores its display settings in the preferences window's file, found
// when they are read or stored (the preferences window is made after the summary's factory
// runs, and a test may run without it: then there is no colour table and nothing is stored).
ConversationListPreferences PreferencesWindowFunctions() {
  // Looks the window up afresh at each call and keeps no pointer, so a preferences window that is
  // created later or already destroyed leaves no stale one behind. The result is null without a
  // registry, before the window is created and after it is destroyed, so each function below tests
  // it.
  const auto preferences = []() -> TFormPreferences* {
    ProgramWindows* windows = ProgramWindows::Current();
    return windows != nullptr ? windows->Find<TFormPreferences>(WindowId::FormPreferences) : nullptr;
  };
  // Each function holds its own copy of the lookup lambda, which captures nothing, so the struct
  // can outlive this call without referring to its locals.
  return {.HasTCPColorTable =
              [preferences] {
                TFormPreferences* window = preferences();
                return window != nullptr && window->HasTCPColorTable();
              },
          .RetrieveConversationListSettings =
              [preferences] {
                TFormPreferences* window = preferences();
                // Without the window the caller still gets a full set of settings, the defaults,
                // and need not handle a missing answer.
                return window != nullptr ? window->RetrieveConversationListSettings() : DefaultConversationDialogSettings();
              },
          .StoreConversationListSettings =
              [preferences](const tConversationDialogSettings& settings) {
                // Without the window the settings are dropped and the caller is not told.
                if (TFormPreferences* window = preferences()) window->StoreConversationListSettings(settings);
              }};
}

}  // namespace

// Only hands factories to the registry; no window is made until CreateAll runs. CreateAll walks
// the ids in WindowId order, so the order of the lines here has no effect: FormTaskSeparation
// stands first here, yet FormSelectTask, with the lower id, is created before it. A second line
// for the same id would replace the first.
void RegisterProgramWindows(ProgramWindows& windows) {
  // As in the lines below, the main window becomes the Qt parent while the registry owns the
  // window through a unique_ptr. This works because DestroyAll frees the children first: a
  // destroyed child leaves its parent's list, so the main window does not delete it a second time.
  windows.Provide(WindowId::FormTaskSeparation,
                  [](TFormMain& main) { return std::make_unique<TFormTaskSeparation>(&main); });
  windows.Provide(WindowId::FormTaskEdit, [](TFormMain& main) { return std::make_unique<TFormTaskEdit>(&main); });
  windows.Provide(WindowId::FormTaskAnonymize,
                  [](TFormMain& main) { return std::make_unique<TFormTaskAnonymize>(&main); });
  windows.Provide(WindowId::FormSelectTask, [](TFormMain& main) { return std::make_unique<TFormSelectTask>(&main); });
  windows.Provide(WindowId::FormPreferences, [](TFormMain& main) { return std::make_unique<TFormPreferences>(&main); });
  windows.Provide(WindowId::FormTaskMerge, [](TFormMain& main) { return std::make_unique<TFormTaskMerge>(&main); });
  windows.Provide(WindowId::FormEditInterface,
                  [](TFormMain& main) { return std::make_unique<TFormEditInterface>(&main); });
  windows.Provide(WindowId::FormUpdateNotification,
                  [](TFormMain& main) { return std::make_unique<TFormUpdateNotification>(&main); });
  windows.Provide(WindowId::FormAbout, [](TFormMain& main) { return std::make_unique<TFormAbout>(&main); });
  windows.Provide(WindowId::FormEditFilter, [](TFormMain& main) { return std::make_unique<TFormEditFilter>(&main); });
  windows.Provide(WindowId::FormTaskExtract,
                  [](TFormMain& main) { return std::make_unique<TFormTaskExtract>(&main); });
  windows.Provide(WindowId::FormEditMetaData,
                  [](TFormMain& main) { return std::make_unique<TFormEditMetaData>(&main); });
  windows.Provide(WindowId::FormImportFilterFromFile,
                  [](TFormMain& main) { return std::make_unique<TFormImportFilterFromFile>(&main); });
  windows.Provide(WindowId::FormFQDNEditor, [](TFormMain& main) { return std::make_unique<TFormFQDNEditor>(&main); });
  windows.Provide(WindowId::FormRenameFiles, [](TFormMain& main) { return std::make_unique<TFormRenameFiles>(&main); });
  windows.Provide(WindowId::FormDebugDetails,
                  [](TFormMain& main) { return std::make_unique<TFormDebugDetails>(&main); });
  windows.Provide(WindowId::FormWindowLabel, [](TFormMain& main) { return std::make_unique<TFormWindowLabel>(&main); });
  windows.Provide(WindowId::FormConversationSummary, [](TFormMain& main) {
    auto summary = std::make_unique<TFormConversationSummary>(&main);
    // The functions are set before the registry receives the window, so code that finds the
    // summary there finds it already connected. At the end the summary goes before the preferences
    // window, whose id is lower, so settings stored while the summary is being destroyed still
    // find that window.
    summary->SetPreferences(PreferencesWindowFunctions());
    return summary;
  });
}

}  // namespace vvd::desktop

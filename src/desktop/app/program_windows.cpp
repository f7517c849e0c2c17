// The windows of the program at their places in the creation order (window_registry.h). Each
// area adds the line of its window here; windows without a line are skipped.
#include "desktop/app/program_windows.h"

#include "desktop/dialogs/about_form.h"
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
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/update/update_notification_form.h"

namespace vvd::desktop {
namespace {

// The summary reads and stores its display settings in the preferences window's file, found
// when they are read or stored (the preferences window is made after the summary's factory
// runs, and a test may run without it: then there is no colour table and nothing is stored).
ConversationListPreferences PreferencesWindowFunctions() {
  const auto preferences = []() -> TFormPreferences* {
    ProgramWindows* windows = ProgramWindows::Current();
    return windows != nullptr ? windows->Find<TFormPreferences>(WindowId::FormPreferences) : nullptr;
  };
  return {.HasTCPColorTable =
              [preferences] {
                TFormPreferences* window = preferences();
                return window != nullptr && window->HasTCPColorTable();
              },
          .RetrieveConversationListSettings =
              [preferences] {
                TFormPreferences* window = preferences();
                return window != nullptr ? window->RetrieveConversationListSettings() : DefaultConversationDialogSettings();
              },
          .StoreConversationListSettings =
              [preferences](const tConversationDialogSettings& settings) {
                if (TFormPreferences* window = preferences()) window->StoreConversationListSettings(settings);
              }};
}

// A window made with the main window as its parent, nothing more.
template <typename Form>
void ProvideForm(ProgramWindows& windows, WindowId id) {
  windows.Provide(id, [](QWidget& main) { return std::make_unique<Form>(&main); });
}

}  // namespace

void RegisterProgramWindows(ProgramWindows& windows) {
  ProvideForm<TFormTaskSeparation>(windows, WindowId::FormTaskSeparation);
  ProvideForm<TFormTaskEdit>(windows, WindowId::FormTaskEdit);
  ProvideForm<TFormTaskAnonymize>(windows, WindowId::FormTaskAnonymize);
  ProvideForm<TFormSelectTask>(windows, WindowId::FormSelectTask);
  ProvideForm<TFormPreferences>(windows, WindowId::FormPreferences);
  ProvideForm<TFormTaskMerge>(windows, WindowId::FormTaskMerge);
  ProvideForm<TFormEditInterface>(windows, WindowId::FormEditInterface);
  ProvideForm<TFormUpdateNotification>(windows, WindowId::FormUpdateNotification);
  ProvideForm<TFormAbout>(windows, WindowId::FormAbout);
  ProvideForm<TFormEditFilter>(windows, WindowId::FormEditFilter);
  ProvideForm<TFormTaskExtract>(windows, WindowId::FormTaskExtract);
  ProvideForm<TFormEditMetaData>(windows, WindowId::FormEditMetaData);
  ProvideForm<TFormImportFilterFromFile>(windows, WindowId::FormImportFilterFromFile);
  ProvideForm<TFormFQDNEditor>(windows, WindowId::FormFQDNEditor);
  ProvideForm<TFormRenameFiles>(windows, WindowId::FormRenameFiles);
  ProvideForm<TFormDebugDetails>(windows, WindowId::FormDebugDetails);
  ProvideForm<TFormWindowLabel>(windows, WindowId::FormWindowLabel);
  windows.Provide(WindowId::FormConversationSummary, [](QWidget& main) {
    auto summary = std::make_unique<TFormConversationSummary>(&main);
    summary->SetPreferences(PreferencesWindowFunctions());
    return summary;
  });
}

}  // namespace vvd::desktop

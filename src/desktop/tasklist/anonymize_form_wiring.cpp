#include "desktop/tasklist/anonymize_form_wiring.h"

#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/tasklist/anonymize_form_adapter.h"
#include "desktop/tasklist/task_list_controller.h"
#include "fileset/tracefile_set_loader.h"

namespace vvd::desktop {

void WireAnonymizeForm(TaskListController& list, tTracefileSetLoader& set, const std::string& defaultsPath,
                       TFormTaskAnonymize& form) {
  form.setPathToDefaultSettings(defaultsPath);
  // The dialog owns the adapter, so the list's run form lives exactly as long as its dialog.
  auto adapter = std::make_shared<AnonymizeFormAdapter<TFormTaskAnonymize>>(form);
  list.setAnonymizeForm(adapter.get(), [adapter, &set, &form](const std::string& defaultsFile,
                                                              const std::string& taskFile) {
    form.setConversationStore(&set.ConversationStore());
    form.setFileList(&set.FileList());
    // Without a default task (or with a vanished task file) the form starts from its designed
    // state; LoadSettings never creates the file it is given.
    const std::string source = defaultsFile.empty() ? taskFile : defaultsFile;
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error) || !form.LoadSettings(source)) form.ResetToDesignedState();
    return form.exec() == QDialog::Accepted && form.SaveSettings(taskFile);
  });
  QObject::connect(&form, &QObject::destroyed, &list, [&list] { list.setAnonymizeForm(nullptr, {}); });
}

}  // namespace vvd::desktop

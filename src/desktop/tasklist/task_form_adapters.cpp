/*
 * Passes the calls of the runner's form interfaces on to the borrowed forms and hands their
 * results back unchanged. The bodies stand here because they need the complete form classes, which
 * the header merely declares; code that includes the header does not depend on the forms' own
 * headers.
 */
#include "desktop/tasklist/task_form_adapters.h"

#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"

namespace vvd::desktop {

bool EditFormAdapter::LoadSettings(const std::string& taskFile) { return form_.LoadSettings(taskFile); }
tEditParameters EditFormAdapter::getParameters() { return form_.getParameters(); }
tOutputPageRecord EditFormAdapter::OutputPage() { return form_.OutputPage(); }

bool SeparateFormAdapter::LoadSettings(const std::string& taskFile) { return form_.LoadSettings(taskFile); }
tOutputPageRecord SeparateFormAdapter::OutputPage() { return form_.OutputPage(); }

// One interface call becomes two form calls; the pointers are passed on without a null check.
void ExtractFormAdapter::setSet(tConversationStorage* store, tTracefileList* files) {
  form_.setConversationStore(store);
  form_.setFileList(files);
}
bool ExtractFormAdapter::LoadSettings(const std::string& taskFile) { return form_.LoadSettings(taskFile); }
tExtractionRun ExtractFormAdapter::getParameters() { return form_.getParameters(); }

void MergeFormAdapter::PrepareMapper(tTracefileList& files) { form_.PrepareMapper(files); }
bool MergeFormAdapter::LoadSettings(const std::string& taskFile) { return form_.LoadSettings(taskFile); }
tMergeParameters MergeFormAdapter::getParameters() { return form_.getParameters(); }
void MergeFormAdapter::DiscardMapper() { form_.DiscardMapper(); }

}  // namespace vvd::desktop

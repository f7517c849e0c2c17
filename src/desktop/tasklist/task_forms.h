#pragma once
// What a task run takes from the task forms: one small interface per task type. The program's
// forms live for the whole program and the runner loads task after task into them; adapters
// over the real forms are in task_form_adapters.h, and tests give stub forms.
//
// Every LoadSettings resets what a task file may lack before it restores, so a form loaded with
// one task file never keeps another task's output folders. The runner checks that the task file
// exists before it loads it (a form's LoadSettings would create a missing file).
#include <string>

#include "anonymization/anonymize_parameters.h"
#include "desktop/forms/extract/extract_form_logic.h"
#include "desktop/forms/shared/output_page.h"
#include "tasks/edit_parameters.h"
#include "tasks/task_processor_merge.h"

namespace vvd {
class tConversationStorage;
class tTracefileList;
}  // namespace vvd

namespace vvd::desktop {

class AnonymizeTaskForm {
public:
  virtual ~AnonymizeTaskForm() = default;
  virtual bool LoadSettings(const std::string& taskFile) = 0;
  virtual tAnonymizeParameters getAnonymizationParameters() = 0;
  virtual tOutputPageRecord OutputPage() = 0;
};

class EditTaskForm {
public:
  virtual ~EditTaskForm() = default;
  virtual bool LoadSettings(const std::string& taskFile) = 0;
  virtual tEditParameters getParameters() = 0;
  virtual tOutputPageRecord OutputPage() = 0;
};

class SeparateTaskForm {
public:
  virtual ~SeparateTaskForm() = default;
  virtual bool LoadSettings(const std::string& taskFile) = 0;
  virtual tOutputPageRecord OutputPage() = 0;
};

class ExtractTaskForm {
public:
  virtual ~ExtractTaskForm() = default;
  // The set's storage and files, given before LoadSettings (the form's lists follow them).
  virtual void setSet(tConversationStorage* store, tTracefileList* files) = 0;
  virtual bool LoadSettings(const std::string& taskFile) = 0;
  // May throw (no capture file in the list, an invalid output schema).
  virtual tExtractionRun getParameters() = 0;
};

class MergeTaskForm {
public:
  virtual ~MergeTaskForm() = default;
  // The form holds an interface mapper over the files from PrepareMapper to DiscardMapper; the
  // parameters borrow it, so the runner frees the processor before DiscardMapper.
  virtual void PrepareMapper(tTracefileList& files) = 0;
  virtual bool LoadSettings(const std::string& taskFile) = 0;
  virtual tMergeParameters getParameters() = 0;
  virtual void DiscardMapper() = 0;
};

// The forms of a run; a type without a form fails its tasks with a message.
struct TaskForms {
  AnonymizeTaskForm* Anonymize = nullptr;
  EditTaskForm* Edit = nullptr;
  SeparateTaskForm* Separate = nullptr;
  ExtractTaskForm* Extract = nullptr;
  MergeTaskForm* Merge = nullptr;
};

}  // namespace vvd::desktop

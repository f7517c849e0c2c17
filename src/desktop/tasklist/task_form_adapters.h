/*
 * Four adapters let a run use the edit, separation, extraction and merge forms through narrow
 * interfaces. Each one holds a reference to its form and nothing else, so it is cheap to make
 * anew, and the form must outlive it.
 */
#pragma once
// The program's task forms behind the runner's interfaces (task_forms.h). Each adapter borrows
// its form, which lives for the program.
#include "desktop/tasklist/task_forms.h"

namespace vvd::desktop {

// Declarations are enough here, as the adapters merely hold references to these classes.
class TFormTaskEdit;
class TFormTaskExtract;
class TFormTaskMerge;
class TFormTaskSeparation;

class EditFormAdapter final : public EditTaskForm {
public:
  explicit EditFormAdapter(TFormTaskEdit& form) : form_(form) {}
  bool LoadSettings(const std::string& taskFile) override;
  tEditParameters getParameters() override;
  tOutputPageRecord OutputPage() override;

private:
  TFormTaskEdit& form_;
};

class SeparateFormAdapter final : public SeparateTaskForm {
public:
  explicit SeparateFormAdapter(TFormTaskSeparation& form) : form_(form) {}
  bool LoadSettings(const std::string& taskFile) override;
  tOutputPageRecord OutputPage() override;

private:
  TFormTaskSeparation& form_;
};

// The set must be given before the settings are loaded.
class ExtractFormAdapter final : public ExtractTaskForm {
public:
  explicit ExtractFormAdapter(TFormTaskExtract& form) : form_(form) {}
  void setSet(tConversationStorage* store, tTracefileList* files) override;
  bool LoadSettings(const std::string& taskFile) override;
  tExtractionRun getParameters() override;

private:
  TFormTaskExtract& form_;
};

// Parameters taken from this adapter must not be used after DiscardMapper, since they borrow the
// form's mapper.
class MergeFormAdapter final : public MergeTaskForm {
public:
  explicit MergeFormAdapter(TFormTaskMerge& form) : form_(form) {}
  void PrepareMapper(tTracefileList& files) override;
  bool LoadSettings(const std::string& taskFile) override;
  tMergeParameters getParameters() override;
  void DiscardMapper() override;

private:
  TFormTaskMerge& form_;
};

}  // namespace vvd::desktop

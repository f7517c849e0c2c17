#pragma once
// The anonymisation form behind the runner's interface. A template over the form's class, so
// that it is compiled where the program's form is known:
//
//   AnonymizeFormAdapter<TFormTaskAnonymize> anonymize(form);
//   forms.Anonymize = &anonymize;
//
// The form gives LoadSettings(file), getAnonymizationParameters() and OutputPage().
#include <string>

#include "desktop/tasklist/task_forms.h"

namespace vvd::desktop {

template <class Form>
class AnonymizeFormAdapter final : public AnonymizeTaskForm {
public:
  explicit AnonymizeFormAdapter(Form& form) : form_(form) {}
  bool LoadSettings(const std::string& taskFile) override { return form_.LoadSettings(taskFile); }
  tAnonymizeParameters getAnonymizationParameters() override { return form_.getAnonymizationParameters(); }
  tOutputPageRecord OutputPage() override { return form_.OutputPage(); }

private:
  Form& form_;
};

}  // namespace vvd::desktop

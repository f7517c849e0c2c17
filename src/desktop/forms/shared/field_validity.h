#pragma once
// Input checks of the settings forms as plain values: a check says per field "valid, or why
// not"; a disabled field is never invalid; OK is allowed only while no enabled field is
// invalid. The widget side (form_validity.h) paints and enables from these answers, and a
// task run asks the same checks of a loaded task before it runs (FirstFieldProblem).
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vvd::desktop {

// A field's verdict: valid, or the reason why not (shown as the field's tooltip).
struct tFieldVerdict {
  bool valid = true;
  std::string reason;

  static tFieldVerdict Valid() { return {}; }
  static tFieldVerdict Invalid(std::string reason) { return {false, std::move(reason)}; }
};

// A check of a field's text.
using tFieldCheck = std::function<tFieldVerdict(const std::string& text)>;

// One field as a form holds it: the control's name, whether it is enabled, its text, and its
// check.
struct tCheckedField {
  std::string name;
  bool enabled = true;
  std::string text;
  tFieldCheck check;
};

// The verdict that counts: a disabled field (or one without a check) is valid.
tFieldVerdict EffectiveVerdict(const tCheckedField& field);

// True while no field counts as invalid.
bool OkayAllowed(const std::vector<tCheckedField>& fields);

// The first field that counts as invalid: its name and reason.
struct tFieldProblem {
  std::string name;
  std::string reason;
};
std::optional<tFieldProblem> FirstFieldProblem(const std::vector<tCheckedField>& fields);

// The message of a loaded task that is not run because of a field:
// "Error: the task's setting <name> is invalid: <reason>".
std::string FieldProblemMessage(const tFieldProblem& problem);

}  // namespace vvd::desktop

#include "desktop/forms/shared/field_validity.h"

namespace vvd::desktop {

tFieldVerdict EffectiveVerdict(const tCheckedField& field) {
  if (!field.enabled || !field.check) return tFieldVerdict::Valid();
  return field.check(field.text);
}

bool OkayAllowed(const std::vector<tCheckedField>& fields) { return !FirstFieldProblem(fields).has_value(); }

std::optional<tFieldProblem> FirstFieldProblem(const std::vector<tCheckedField>& fields) {
  for (const tCheckedField& field : fields) {
    tFieldVerdict verdict = EffectiveVerdict(field);
    if (!verdict.valid) return tFieldProblem{field.name, std::move(verdict.reason)};
  }
  return std::nullopt;
}

std::string FieldProblemMessage(const tFieldProblem& problem) {
  return "Error: the task's setting " + problem.name + " is invalid: " + problem.reason;
}

}  // namespace vvd::desktop

#pragma once
// Hand-written anonymisation tasks and the records they stand for, field by field, shared by the
// tests of the form's state and of its window: the form as created (after its rules), every page
// on "Passthrough", and a task touching every list and mode.
#include "desktop/forms/anonymize/anon_form_state.h"

namespace vvd::desktop::anon::test {

// Every field, written out: the form as created, after its enabling rules.
tAnonymizeParameters CreatedFormRecord();
// Every field with every page on "Passthrough".
tAnonymizeParameters PassthroughRecord();
// The designed state after the rules.
AnonFormState CreatedForm();
// The user's click on a page's action button: the buttons and then the rules.
void ChooseAction(AnonFormState& state, const std::string& prefix, const std::string& passthrough, bool replace);
void AllPagesToPassthrough(AnonFormState& state);
// (c): a task touching every list and mode, set through the controls as a user would.
AnonFormState EveryListTask();
tAnonymizeParameters EveryListRecord();

}  // namespace vvd::desktop::anon::test

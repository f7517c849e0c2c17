#pragma once
// The anonymisation form's widgets and its state (anon_form_state.h) in step: the state is the
// truth; the window pushes it into its widgets after every rule run and pulls the widgets back
// after the user or the task-file store changed them. Widgets are found by their designed
// names; enabled and visible are the widgets' own flags, not what a hidden page reports.
#include <string>
#include <vector>

#include "desktop/forms/anonymize/anon_form_state.h"

class QWidget;

namespace vvd::desktop::anon {

// The state's controls the form lacks or holds as a widget of another kind (a "CheckBox..."
// that is no QCheckBox, an "UpDown..." that is no QSpinBox, ...), as "name" or "name: kind".
std::vector<std::string> ControlsNotInForm(const AnonFormState& state, const QWidget& form);

// Values, own enabled and visible flags and the VLAN removal ids into the widgets, without
// emitting their change signals (the state already holds the rules' result).
void PushStateToWidgets(const AnonFormState& state, QWidget& form);

// The widgets' values, own flags, list selections and VLAN removal ids into the state; the list
// rows and ICMPv4 checks stay (their models are synced by the window).
void PullStateFromWidgets(const QWidget& form, AnonFormState& state);

}  // namespace vvd::desktop::anon

#pragma once
// A field whose text is wrong is shown in red; otherwise in the system's text colour.
class QWidget;

namespace vvd::desktop {

void ShowTextInRed(QWidget& field, bool red);
// Whether the field's text colour is red now.
bool TextShownInRed(const QWidget& field);

}  // namespace vvd::desktop

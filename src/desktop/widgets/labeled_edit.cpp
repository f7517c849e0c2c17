/*
 * Stacks a label over an edit and passes the edit's text changes on as its own signal.
 */
#include "desktop/widgets/labeled_edit.h"

#include <QVBoxLayout>

namespace vvd::desktop {

LabeledEdit::LabeledEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);  // owned by this widget, like the two controls
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  label_ = new QLabel(this);
  edit_ = new QLineEdit(this);
  label_->setBuddy(edit_);
  layout->addWidget(label_);
  layout->addWidget(edit_);
  // Focus given to this widget goes to the edit.
  setFocusProxy(edit_);
  connect(edit_, &QLineEdit::textChanged, this, &LabeledEdit::textChanged);
}

}  // namespace vvd::desktop

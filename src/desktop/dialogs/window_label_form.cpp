/*
 * Shows a one-line text dialog that only the Okay button accepts; the text is read with Label.
 */
#include "desktop/dialogs/window_label_form.h"

#include "ui_window_label_form.h"

namespace vvd::desktop {

TFormWindowLabel::TFormWindowLabel(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormWindowLabel>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the generated Ui class is complete, as unique_ptr needs for deleting it.
TFormWindowLabel::~TFormWindowLabel() = default;

std::string TFormWindowLabel::Label() const { return ui_->EditWindowLabel->text().toStdString(); }

}  // namespace vvd::desktop

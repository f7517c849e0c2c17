/*
 * Builds the dialog and lets its two buttons end it as accepted or rejected.
 */
#include "desktop/dialogs/fqdn_editor_form.h"

#include "ui_fqdn_editor_form.h"

namespace vvd::desktop {

TFormFQDNEditor::TFormFQDNEditor(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormFQDNEditor>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui class to delete it.
TFormFQDNEditor::~TFormFQDNEditor() = default;

}  // namespace vvd::desktop

/*
 * Fills the update window from an outcome and maps its two buttons to the dialog's accepted and
 * rejected results.
 */
#include "desktop/update/update_notification_form.h"

#include "ui_update_notification_form.h"

namespace vvd::desktop {

TFormUpdateNotification::TFormUpdateNotification(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormUpdateNotification>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonDownload, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonIgnore, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui class to delete it.
TFormUpdateNotification::~TFormUpdateNotification() = default;

void TFormUpdateNotification::ShowOutcome(const UpdateOutcome& outcome) {
  ui_->LabelValueNewVersion->setText(QString::fromStdString(outcome.newVersion));
  ui_->LabelValueCurrentVersion->setText(QString::fromStdString(outcome.currentVersion));
  ui_->MemoChangeLog->setPlainText(QString::fromStdString(outcome.changeLog));
  // The window is reused, so the focus may still be on the other button.
  ui_->ButtonDownload->setFocus();
}

}  // namespace vvd::desktop

/*
 * Shows the version and build date, working out both labels at each showing. A program left
 * running past midnight therefore stops saying "Built today" the next time the box is opened.
 */
#include "desktop/dialogs/about_form.h"

#include <QCoreApplication>

#include "desktop/dialogs/about_texts.h"
#include "ui_about_form.h"

namespace vvd::desktop {

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormAbout>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the Ui class is complete, as unique_ptr needs.
TFormAbout::~TFormAbout() = default;

void TFormAbout::showEvent(QShowEvent* event) {
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  ui_->LabelHeadline->setText(QString::fromStdString(AboutHeadline(program)));
  ui_->LabelBuildDate->setText(QString::fromStdString(BuildDateText(BuildDate(), Today())));
  QDialog::showEvent(event);
}

}  // namespace vvd::desktop

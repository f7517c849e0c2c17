/*
 * Lists the lines of RecordSizeLines in a text box each time the window is shown. The box is
 * cleared first, because appendPlainText would otherwise add a second copy below the first.
 */
#include "desktop/dialogs/debug_details_form.h"

#include <QShowEvent>

#include "desktop/dialogs/record_sizes.h"
#include "ui_debug_details_form.h"

namespace vvd::desktop {

TFormDebugDetails::TFormDebugDetails(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormDebugDetails>()) {
  ui_->setupUi(this);
}

TFormDebugDetails::~TFormDebugDetails() = default;

void TFormDebugDetails::showEvent(QShowEvent* event) {
  ui_->MemoRecordSizes->clear();
  for (const std::string& line : RecordSizeLines()) ui_->MemoRecordSizes->appendPlainText(QString::fromStdString(line));
  QDialog::showEvent(event);
}

}  // namespace vvd::desktop

/*
 * Collects the folder, file-name pattern and optional truncation layer for an extraction that
 * writes several files. The widgets themselves hold the values, and the getters read them on
 * request, so nothing is copied when the dialog is accepted. Each edit of the pattern runs a check
 * that switches the OK button, while the folder text is taken unchecked.
 */
#include "desktop/summary/form_multi_file_extract_settings.h"

#include <QPalette>

#include "desktop/preferences/text_colour.h"
#include "desktop/shell/command_guard.h"
#include "desktop/summary/file_pattern.h"
#include "ui_form_multi_file_extract_settings.h"

namespace vvd::desktop {

// This text is for display alone: IsValidFilePattern decides what is accepted, so a change to the
// placeholders has to be made in both places.
std::string MultiFileOutputHint() {
  return "Directory and File Format fields will accept the following placeholders:\n"
         "<filename> - name of the source file of the first frame, without extension and path\n"
         "<timestamp> - time of the first packet\n"
         "<sourcemac> - Source Ethernet address\n"
         "<destinationmac> - Destination Ethernet address\n"
         "<sourceip> - Source IPv4 or IPv6 address\n"
         "<destinationip> - Destination IPv4 or IPv6 address\n"
         "<sourceport> - Source UDP or TCP port\n"
         "<destinationport> - Destination UDP or TCP port\n"
         "<count> - counter starting at 1, going up for each new file";
}

TFormMultiFileExtractSettings::TFormMultiFileExtractSettings(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormMultiFileExtractSettings>()) {
  ui_->setupUi(this);
  ui_->MemoOutputHint->setPlainText(QString::fromStdString(MultiFileOutputHint()));
  // The memo borrows the tooltip colours of its own palette, base and text together so that the
  // two stay readable against each other.
  QPalette hint = ui_->MemoOutputHint->palette();
  hint.setColor(QPalette::Base, hint.color(QPalette::ToolTipBase));
  hint.setColor(QPalette::Text, hint.color(QPalette::ToolTipText));
  ui_->MemoOutputHint->setPalette(hint);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->CheckBoxTruncateAfter, &QCheckBox::toggled, ui_->ComboBoxTruncateAfterLayer, &QWidget::setEnabled);
  connect(ui_->EditFileFormat, &QLineEdit::textChanged, this, [this] { CheckFileFormat(); });
  ConnectCommand(ui_->ButtonSelectDirectory, &QPushButton::clicked, this, [this] { SelectDirectory(); }, WhileBusy::Run);
  // toggled fires just on a change, so the initial state of the layer box has to be set by hand.
  // The pattern check below is run once for the same reason.
  ui_->ComboBoxTruncateAfterLayer->setEnabled(ui_->CheckBoxTruncateAfter->isChecked());
  CheckFileFormat();
}

TFormMultiFileExtractSettings::~TFormMultiFileExtractSettings() = default;

std::string TFormMultiFileExtractSettings::TargetDirectory() const { return ui_->EditTargetDirectory->text().toStdString(); }

// Stores the text as given; the trailing slash is added in SelectDirectory, so other callers
// supply their own.
void TFormMultiFileExtractSettings::SetTargetDirectory(const std::string& directory) {
  ui_->EditTargetDirectory->setText(QString::fromStdString(directory));
}

std::string TFormMultiFileExtractSettings::FileFormat() const { return ui_->EditFileFormat->text().toStdString(); }
bool TFormMultiFileExtractSettings::TruncateAfter() const { return ui_->CheckBoxTruncateAfter->isChecked(); }
// The index is kept while the check box is off, so it counts only when TruncateAfter() is true.
int TFormMultiFileExtractSettings::TruncateAfterLayer() const { return ui_->ComboBoxTruncateAfterLayer->currentIndex(); }

void TFormMultiFileExtractSettings::SelectDirectory() {
  const std::optional<std::string> folder = PickExistingFolder(picker_, TargetDirectory());
  if (!folder) return;
  std::string text = *folder;
  // "/data/out" becomes "/data/out/", while a folder already ending in a slash, such as the root
  // "/", is left as it is.
  if (text.empty() || text.back() != '/') text += '/';
  SetTargetDirectory(text);
}

void TFormMultiFileExtractSettings::CheckFileFormat() {
  const bool valid = IsValidFilePattern(FileFormat());
  ShowTextInRed(*ui_->EditFileFormat, !valid);
  ui_->ButtonOkay->setEnabled(valid);
}

}  // namespace vvd::desktop

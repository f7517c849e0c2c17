#include "desktop/dialogs/rename_files_form.h"

#include <QResizeEvent>
#include <QShowEvent>

#include "desktop/forms/shared/key_filter.h"
#include "desktop/preferences/text_colour.h"
#include "desktop/shell/command_guard.h"
#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "ui_rename_files_form.h"

namespace vvd::desktop {

TFormRenameFiles::TFormRenameFiles(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormRenameFiles>()) {
  ui_->setupUi(this);
  InstallKeyFilter(*ui_->EditNewNamePattern, kRenamePatternCharacters);
  // The increment does not change the first file's name, so it does not refresh the preview.
  connect(ui_->EditNewNamePattern, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(ui_->UpDownCounterStart, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  for (QComboBox* list : {ui_->ComboBoxCounterDigits, ui_->ComboBoxTimestampSource, ui_->ComboBoxTimestampFormat}) {
    connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });
  }
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormRenameFiles::~TFormRenameFiles() {
  // The controls go after the members: an edit losing the focus while it is destroyed must not
  // reach them through the window's own handlers.
  for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
}

RenameFormState TFormRenameFiles::State() const {
  RenameFormState state;
  state.pattern = ui_->EditNewNamePattern->text().toStdString();
  state.counterStart = ui_->UpDownCounterStart->value();
  state.counterIncrement = ui_->UpDownCounterIncrement->value();
  state.digitsIndex = ui_->ComboBoxCounterDigits->currentIndex();
  state.timestampSourceIndex = ui_->ComboBoxTimestampSource->currentIndex();
  state.timestampFormatIndex = ui_->ComboBoxTimestampFormat->currentIndex();
  return state;
}

tRenameParams TFormRenameFiles::getParams() const { return RenameParamsOf(State()); }

void TFormRenameFiles::UpdatePreview() {
  previewShown_ = priv_filelist != nullptr && priv_filelist->Count() > 0;
  if (previewShown_) {
    // Reading the first file's frame times may fail; the guard says so and the preview stays.
    RunGuarded([this] { priv_preview = priv_filelist->getFile(1).determineRenamedFilename(getParams()); });
  }
  ShowPreview();
  const bool usable = PreviewIsUsable(priv_preview);
  ShowTextInRed(*ui_->EditNewNamePattern, !usable);
  ui_->ButtonOkay->setEnabled(usable);
}

void TFormRenameFiles::ShowPreview() {
  if (!previewShown_) {
    ui_->LabelValueExamplePreview->setText(QStringLiteral("n/a"));
    return;
  }
  const int width = ui_->LabelValueExamplePreview->width();
  ui_->LabelValueExamplePreview->setText(QString::fromStdString(ShortenedPreview(priv_preview, width)));
}

void TFormRenameFiles::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  UpdatePreview();
}

void TFormRenameFiles::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ShowPreview();
}

}  // namespace vvd::desktop

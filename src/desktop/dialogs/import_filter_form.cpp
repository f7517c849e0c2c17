/*
 * Binds the widgets of the filter import dialog to an ImportFilterState, which makes the
 * decisions. Edits flow through ReadControls into the state; changes made by the state flow back
 * through ShowControls; both end in UpdateView, which sets the page, the enabled fields, the
 * example lines and the Okay button. The flag showingControls_ keeps the two directions apart.
 * File pickers and the name edit ask the state to classify the file first and redraw afterwards.
 */
#include "desktop/dialogs/import_filter_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "desktop/dialogs/field_marks.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "ui_import_filter_form.h"

namespace vvd::desktop {

namespace {

// An equal text is left alone, since setText would move the cursor to the end and drop the undo
// history.
void SetText(QLineEdit& edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (edit.text() != value) edit.setText(value);
}

// No newline follows the last line, so the result can be compared directly with the memo's
// toPlainText.
QString JoinedLines(const std::vector<std::string>& lines) {
  QStringList texts;
  for (const std::string& line : lines) texts << QString::fromStdString(line);
  return texts.join('\n');
}

}  // namespace

TFormImportFilterFromFile::TFormImportFilterFromFile(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormImportFilterFromFile>()) {
  ui_->setupUi(this);
  // One reader serves each of these signals: it ignores the signal's argument and reads the whole
  // set of controls again.
  const auto read = [this] { ReadControls(); };
  for (QLineEdit* edit : {ui_->EditFilename, ui_->LabeledEditFilterLabelTemplate, ui_->LabeledEditRuleFile,
                          ui_->EditCSVSeparator})
    ConnectCommand(edit, &QLineEdit::textChanged, this, read);
  for (QCheckBox* box : {ui_->CheckBoxBeaconIgnoreSYN, ui_->CheckBoxBeaconIgnoreICMP, ui_->CheckBoxSnortIgnoreSYN,
                         ui_->CheckBoxSnortIgnoreICMP, ui_->CheckBoxSnortAutoAddMetaData})
    ConnectCommand(box, &QCheckBox::toggled, this, read);
  ConnectCommand(ui_->ComboBoxCSVFormat, &QComboBox::currentIndexChanged, this, read);
  ConnectCommand(ui_->EditFilename, &QLineEdit::editingFinished, this, [this] { EditFilenameExit(); });
  ConnectCommand(ui_->ButtonSelectFile, &QPushButton::clicked, this, [this] { ButtonSelectFileClick(); });
  ConnectCommand(ui_->ButtonSelectSnortRuleFiles, &QPushButton::clicked, this,
                 [this] { ButtonSelectSnortRuleFilesClick(); });
  ConnectCommand(ui_->ButtonOkay, &QPushButton::clicked, this, [this] { ButtonOkayClick(); });
  ConnectCommand(ui_->ButtonCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Replaces the values from the form design with the state's defaults, so both sides agree from
  // the start.
  ShowControls();
}

TFormImportFilterFromFile::~TFormImportFilterFromFile() {
  // The controls go after the members: an edit losing the focus while it is destroyed must not
  // reach them through the window's own handlers.
  for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
}

// The option set is reset before the base class emits rejected, so a slot on that signal already
// finds the defaults.
void TFormImportFilterFromFile::reject() {
  state_.Cancel();
  QDialog::reject();
}

// The state is reset first because ShowControls copies it into the widgets; the other order would
// show the previous file.
void TFormImportFilterFromFile::showEvent(QShowEvent* event) {
  state_.Show();
  ShowControls();
  QDialog::showEvent(event);
}

void TFormImportFilterFromFile::ButtonSelectFileClick() {
  FileDialogRequest request;
  request.filter = std::string(kImportFileFilter);
  request.start = state_.Controls().FileName;
  const std::vector<std::string> files = Dialogs().OpenFiles(request);
  // An empty list means no choice: the current name and page stay, and front() is not called on an
  // empty vector.
  if (files.empty()) return;
  state_.ChooseFile(files.front());
  ShowControls();
}

void TFormImportFilterFromFile::ButtonSelectSnortRuleFilesClick() {
  FileDialogRequest request;
  request.filter = std::string(kSnortRuleFileFilter);
  request.multiple = true;
  // No check for an empty list is needed here, as ChooseRuleFiles ignores one.
  state_.ChooseRuleFiles(Dialogs().OpenFiles(request));
  ShowControls();
}

// editingFinished comes on Return as well as on leaving the edit; a name already classified
// answers false, so the repeat costs nothing.
void TFormImportFilterFromFile::EditFilenameExit() {
  if (state_.ClassifyTypedName()) ShowControls();
}

void TFormImportFilterFromFile::ButtonOkayClick() {
  // Okay fills the option set before accept ends the dialog, so the options are complete when the
  // caller reads them.
  if (state_.Okay()) {
    accept();
    return;
  }
  // The typed name turned out to be another kind of file: its page is shown first.
  ShowControls();
}

// Setting a widget emits its change signal at once. Without the flag, filling in the file name
// would run ReadControls, which would write the combo box's old index 0 over a freshly detected
// CSVFormat of 3 before that box had been updated.
void TFormImportFilterFromFile::ShowControls() {
  showingControls_ = true;
  const ImportFilterControls& c = state_.Controls();
  SetText(*ui_->EditFilename, c.FileName);
  ui_->CheckBoxBeaconIgnoreSYN->setChecked(c.BeaconIgnoreSYN);
  ui_->CheckBoxBeaconIgnoreICMP->setChecked(c.BeaconIgnoreICMP);
  ui_->CheckBoxSnortIgnoreSYN->setChecked(c.SnortIgnoreSYN);
  ui_->CheckBoxSnortIgnoreICMP->setChecked(c.SnortIgnoreICMP);
  ui_->CheckBoxSnortAutoAddMetaData->setChecked(c.SnortAutoAddMetaData);
  SetText(*ui_->LabeledEditFilterLabelTemplate, c.FilterLabelTemplate);
  SetText(*ui_->LabeledEditRuleFile, c.RuleFiles);
  ui_->ComboBoxCSVFormat->setCurrentIndex(c.CSVFormat);
  SetText(*ui_->EditCSVSeparator, c.CSVSeparator);
  showingControls_ = false;
  // Called explicitly because the signals raised above returned early from ReadControls and
  // refreshed nothing.
  UpdateView();
}

// Copies the file name without classifying it, so the page does not change with each typed
// character; that waits for EditFilenameExit or ButtonOkayClick.
void TFormImportFilterFromFile::ReadControls() {
  if (showingControls_) return;
  ImportFilterControls& c = state_.Controls();
  c.FileName = ui_->EditFilename->text().toStdString();
  c.BeaconIgnoreSYN = ui_->CheckBoxBeaconIgnoreSYN->isChecked();
  c.BeaconIgnoreICMP = ui_->CheckBoxBeaconIgnoreICMP->isChecked();
  c.SnortIgnoreSYN = ui_->CheckBoxSnortIgnoreSYN->isChecked();
  c.SnortIgnoreICMP = ui_->CheckBoxSnortIgnoreICMP->isChecked();
  c.SnortAutoAddMetaData = ui_->CheckBoxSnortAutoAddMetaData->isChecked();
  c.FilterLabelTemplate = ui_->LabeledEditFilterLabelTemplate->text().toStdString();
  c.RuleFiles = ui_->LabeledEditRuleFile->text().toStdString();
  c.CSVFormat = ui_->ComboBoxCSVFormat->currentIndex();
  c.CSVSeparator = ui_->EditCSVSeparator->text().toStdString();
  UpdateView();
}

// Changes none of the inputs that ReadControls listens to, so it can run outside the
// showingControls_ guard. The page index is the numeric value of ImportPage, so the order of the
// stacked pages must match that enum.
void TFormImportFilterFromFile::UpdateView() {
  ui_->PageControlFileType->setCurrentIndex(static_cast<int>(state_.Page()));
  const bool templateEnabled = state_.FilterLabelTemplateEnabled();
  ui_->LabelFilterLabelTemplate->setEnabled(templateEnabled);
  ui_->LabeledEditFilterLabelTemplate->setEnabled(templateEnabled);
  const bool separatorEnabled = state_.CSVSeparatorEnabled();
  ui_->LabelCSVSeparator->setEnabled(separatorEnabled);
  ui_->EditCSVSeparator->setEnabled(separatorEnabled);
  const QString examples = JoinedLines(state_.ExampleLines());
  // Rewriting an unchanged memo would reset its cursor and scroll position on each edit elsewhere
  // in the dialog.
  if (ui_->MemoCSVExamples->toPlainText() != examples) ui_->MemoCSVExamples->setPlainText(examples);

  const std::vector<FieldProblem> problems = state_.Validate();
  MarkFields({ui_->EditCSVSeparator}, problems);
  ui_->ButtonOkay->setEnabled(problems.empty());
}

}  // namespace vvd::desktop

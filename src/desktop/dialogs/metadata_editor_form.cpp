/*
 * Edits one metadata entry by keeping the widgets and a MetadataEditorState in step. Clear and
 * setDataEntry load the state and push it out through ShowControls; user edits come back through
 * ReadControls. Both paths end in UpdateFieldStates and then ValidateEntry, so enabled fields,
 * marks and the Okay button follow the current values. The caller loads the state before showing
 * the dialog and reads DataEntry afterwards.
 */
#include "desktop/dialogs/metadata_editor_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "desktop/dialogs/field_marks.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/shell/command_guard.h"
#include "ui_metadata_editor_form.h"

namespace vvd::desktop {

namespace {

// Skips equal text, because setText would move the cursor and clear the undo history.
void SetText(QLineEdit& edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (edit.text() != value) edit.setText(value);
}

}  // namespace

TFormEditMetaData::TFormEditMetaData(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormEditMetaData>()) {
  ui_->setupUi(this);
  // Must come before ShowControls: setValue clamps to the current range, and a QSpinBox ends at 99
  // by default.
  ui_->UpDownIPID->setRange(0, static_cast<int>(MetadataEditorState::kMaxIPID));
  const auto read = [this] { ReadControls(); };
  for (QLineEdit* edit : {ui_->EditSourceIP, ui_->EditSourcePort, ui_->EditDestinationIP, ui_->EditDestinationPort,
                          ui_->EditTCPSequence, ui_->EditFrameComment})
    ConnectCommand(edit, &QLineEdit::textChanged, this, read);
  for (QComboBox* list : {ui_->ComboBoxIPVersion, ui_->ComboBoxL4Protocol})
    ConnectCommand(list, &QComboBox::currentIndexChanged, this, read);
  ConnectCommand(ui_->UpDownIPID, &QSpinBox::valueChanged, this, read);
  ConnectCommand(ui_->ButtonOkay, &QPushButton::clicked, this, [this] {
    if (state_.OkayEnabled()) accept();
  });
  ConnectCommand(ui_->ButtonCancel, &QPushButton::clicked, this, [this] { reject(); });
  InstallKeyFilter(*ui_->EditSourceIP, kIPAddressCharacters);
  InstallKeyFilter(*ui_->EditDestinationIP, kIPAddressCharacters);
  ShowControls();
}

TFormEditMetaData::~TFormEditMetaData() = default;

void TFormEditMetaData::Clear() {
  state_.Clear();
  ShowControls();
}

void TFormEditMetaData::setDataEntry(const tMetaDataEntry& Entry) {
  state_.setDataEntry(Entry);
  ShowControls();
}

void TFormEditMetaData::showEvent(QShowEvent* event) {
  UpdateFieldStates();
  QDialog::showEvent(event);
  // The same dialog is shown again and again, so the focus is set each time instead of staying on
  // the field used last.
  ui_->EditSourceIP->setFocus();
}

// The reference c points into the state itself. Without the flag, changing the IP version would
// trigger ReadControls, which would put the previous entry's addresses into the state before the
// lines below had shown the new ones.
void TFormEditMetaData::ShowControls() {
  showingControls_ = true;
  const MetadataEditorControls& c = state_.Controls();
  ui_->ComboBoxIPVersion->setCurrentIndex(c.IPVersion);
  SetText(*ui_->EditSourceIP, c.SourceIP);
  SetText(*ui_->EditSourcePort, c.SourcePort);
  SetText(*ui_->EditDestinationIP, c.DestinationIP);
  SetText(*ui_->EditDestinationPort, c.DestinationPort);
  ui_->UpDownIPID->setValue(c.IPID);
  SetText(*ui_->EditTCPSequence, c.TCPSequence);
  ui_->ComboBoxL4Protocol->setCurrentIndex(c.L4Protocol);
  SetText(*ui_->EditFrameComment, c.FrameComment);
  showingControls_ = false;
  UpdateFieldStates();
}

// Collects the values in a fresh struct and replaces the state's controls in one call, so the
// state never holds a half-read entry.
void TFormEditMetaData::ReadControls() {
  if (showingControls_) return;
  MetadataEditorControls c;
  c.IPVersion = ui_->ComboBoxIPVersion->currentIndex();
  c.SourceIP = ui_->EditSourceIP->text().toStdString();
  c.SourcePort = ui_->EditSourcePort->text().toStdString();
  c.DestinationIP = ui_->EditDestinationIP->text().toStdString();
  c.DestinationPort = ui_->EditDestinationPort->text().toStdString();
  c.IPID = ui_->UpDownIPID->value();
  c.TCPSequence = ui_->EditTCPSequence->text().toStdString();
  c.L4Protocol = ui_->ComboBoxL4Protocol->currentIndex();
  c.FrameComment = ui_->EditFrameComment->text().toStdString();
  state_.setControls(std::move(c));
  UpdateFieldStates();
}

// Disabling a field does not erase its text, so switching the protocol away and back brings the
// typed ports or sequence number back into use.
void TFormEditMetaData::UpdateFieldStates() {
  const MetadataFieldStates states = state_.FieldStates();
  ui_->LabelIPID->setEnabled(states.IPID);
  ui_->UpDownIPID->setEnabled(states.IPID);
  // The casts give the list one element type; labels and edits are different pointer types, from
  // which the loop could not deduce one.
  for (QWidget* widget : {static_cast<QWidget*>(ui_->LabelSourcePort), static_cast<QWidget*>(ui_->EditSourcePort),
                          static_cast<QWidget*>(ui_->LabelDestinationPort),
                          static_cast<QWidget*>(ui_->EditDestinationPort)})
    widget->setEnabled(states.Ports);
  ui_->LabelTCPSequence->setEnabled(states.Sequence);
  ui_->EditTCPSequence->setEnabled(states.Sequence);
  ValidateEntry();
}

// Runs after each change as well as on showing, so the button already reflects the loaded entry
// before the user types.
void TFormEditMetaData::ValidateEntry() {
  const std::vector<FieldProblem> problems = state_.Validate();
  MarkFields({ui_->EditSourceIP, ui_->EditSourcePort, ui_->EditDestinationIP, ui_->EditDestinationPort,
              ui_->UpDownIPID, ui_->EditTCPSequence},
             problems);
  ui_->ButtonOkay->setEnabled(problems.empty());
}

}  // namespace vvd::desktop

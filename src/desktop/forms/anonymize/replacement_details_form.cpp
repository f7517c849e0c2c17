/*
 * Lets the user enter or change one replacement pair and offers the buttons only while both texts
 * fit the chosen kind. The kind set by setEditType() decides the accepted characters, the hints
 * and the checks. Each text change colours that edit and updates the buttons; leaving either edit
 * also compares the original with the store and may show a notice. In add mode a second button
 * hands the pair to a callback and keeps the dialog open for the next one.
 */
#include "desktop/forms/anonymize/replacement_details_form.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>

#include "desktop/forms/anonymize/replacement_details_rules.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/shell/command_guard.h"
#include "ui_replacement_details_form.h"

namespace vvd::desktop::anon {

TFormReplacementDetails::TFormReplacementDetails(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormReplacementDetails>()) {
  ui_->setupUi(this);
  // textChanged also fires when the program sets the text, so texts given through setTexts() are
  // checked like typed ones.
  connect(ui_->EditOriginal, &QLineEdit::textChanged, this, [this] { onTextChanged(*ui_->EditOriginal); });
  connect(ui_->EditReplacement, &QLineEdit::textChanged, this, [this] { onTextChanged(*ui_->EditReplacement); });
  ui_->EditOriginal->installEventFilter(this);
  ui_->EditReplacement->installEventFilter(this);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  ConnectCommand(ui_->ButtonAddAndNew, &QPushButton::clicked, this, [this] { ButtonAddAndNewClick(); });
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the generated
// header is included above.
TFormReplacementDetails::~TFormReplacementDetails() = default;

void TFormReplacementDetails::setEditType(tReplacementEditType kind) {
  editType_ = kind;
  // The filters of the former kind are removed before the new ones are installed, so that the two
  // sets do not act on the same edit. Texts already present are not checked here; the buttons
  // follow the new kind at the next text change or show.
  delete originalFilter_;
  delete replacementFilter_;
  originalFilter_ = &InstallKeyFilter(*ui_->EditOriginal, ReplacementCharacters(kind));
  replacementFilter_ = &InstallKeyFilter(*ui_->EditReplacement, ReplacementCharacters(kind));
}

void TFormReplacementDetails::setTexts(const std::string& original, const std::string& replacement) {
  ui_->EditOriginal->setText(QString::fromStdString(original));
  ui_->EditReplacement->setText(QString::fromStdString(replacement));
}

std::string TFormReplacementDetails::OriginalText() const { return ui_->EditOriginal->text().toStdString(); }
std::string TFormReplacementDetails::ReplacementText() const { return ui_->EditReplacement->text().toStdString(); }

void TFormReplacementDetails::showEvent(QShowEvent* event) {
  // Clears the colours and message left from an earlier use. A text that does not fit therefore
  // starts without a red mark, although UpdateButtons() below still disables the buttons.
  SetEditColour(*ui_->EditOriginal, nullptr);
  SetEditColour(*ui_->EditReplacement, nullptr);
  ui_->LabelMessage->clear();
  // The default button is the one Enter presses: Okay when editing, add-and-new when adding, so
  // several pairs can be entered from the keyboard.
  if (editMode_ == tEMEdit) {
    ui_->ButtonOkay->setText(QStringLiteral("&Okay"));
    ui_->ButtonAddAndNew->hide();
    ui_->ButtonAddAndNew->setDefault(false);
    ui_->ButtonOkay->setDefault(true);
  } else {
    ui_->ButtonOkay->setText(QStringLiteral("&Add"));
    ui_->ButtonAddAndNew->show();
    ui_->ButtonOkay->setDefault(false);
    ui_->ButtonAddAndNew->setDefault(true);
  }
  UpdateButtons();
  ui_->EditOriginal->setFocus();
  QDialog::showEvent(event);
}

bool TFormReplacementDetails::eventFilter(QObject* watched, QEvent* event) {
  const bool original = watched == ui_->EditOriginal;
  if (original || watched == ui_->EditReplacement) {
    if (event->type() == QEvent::FocusIn) {
      if (original)
        onEnterOriginal();
      else
        onEnterReplacement();
    } else if (event->type() == QEvent::FocusOut) {
      onExitEdit();
    }
  }
  // Focus events are observed and not taken: the edits still need them for their cursor and
  // selection.
  return QDialog::eventFilter(watched, event);
}

void TFormReplacementDetails::onEnterOriginal() { ShowHint(ReplacementHint(editType_, false)); }

void TFormReplacementDetails::onEnterReplacement() { ShowHint(ReplacementHint(editType_, true)); }

// Leaving the replacement also checks the original, as both edits share this handler.
void TFormReplacementDetails::onExitEdit() { ValidateReplacementDetails(); }

void TFormReplacementDetails::ShowHint(const std::string& hint) {
  // A kind without hints keeps the text there is.
  if (!hint.empty()) ui_->MemoActionHint->setPlainText(QString::fromStdString(hint));
}

// Typing replaces a grey mark by red or the normal colour at once; the notice text stays until an
// edit is left.
void TFormReplacementDetails::onTextChanged(QLineEdit& edit) {
  const bool valid = IsValidReplacementText(editType_, edit.text().toStdString());
  const QColor red(Qt::red);
  SetEditColour(edit, valid ? nullptr : &red);
  UpdateButtons();
}

void TFormReplacementDetails::UpdateButtons() {
  // Both texts count, so a change in one edit can enable or disable the buttons whatever the state
  // of the other.
  const bool valid = ReplacementDetailsValid(editType_, OriginalText(), ReplacementText());
  ui_->ButtonOkay->setEnabled(valid);
  ui_->ButtonAddAndNew->setEnabled(valid);
}

void TFormReplacementDetails::ValidateReplacementDetails() {
  const std::string notice = OriginalNotice(editType_, OriginalText(), store_);
  // A notice takes precedence over the red mark. It does not disable the buttons itself, since
  // UpdateButtons() asks ReplacementDetailsValid(), which is not given the store.
  if (!notice.empty()) {
    const QColor grey(Qt::gray);
    SetEditColour(*ui_->EditOriginal, &grey);
    ui_->LabelMessage->setText(QString::fromStdString(notice));
    ui_->LabelMessage->setStyleSheet(QStringLiteral("color: red;"));
  } else {
    ui_->LabelMessage->clear();
    const bool valid = IsValidReplacementText(editType_, OriginalText());
    const QColor red(Qt::red);
    SetEditColour(*ui_->EditOriginal, valid ? nullptr : &red);
  }
  UpdateButtons();
}

void TFormReplacementDetails::ButtonAddAndNewClick() {
  // The callback is optional; without one the click just prepares the next entry.
  if (onAddAndNew_) onAddAndNew_(editType_, OriginalText(), ReplacementText());
  // The old original stays but is selected, so the next key typed replaces it. The replacement is
  // kept for reuse.
  ui_->EditOriginal->selectAll();
  ui_->EditOriginal->setFocus();
}

void TFormReplacementDetails::SetEditColour(QLineEdit& edit, const QColor* colour) {
  QPalette palette = edit.palette();
  // For null the colour comes from the dialog's palette, because the edit's own may still hold the
  // red or grey set before.
  palette.setColor(QPalette::Text, colour != nullptr ? *colour : this->palette().color(QPalette::Text));
  edit.setPalette(palette);
}

}  // namespace vvd::desktop::anon

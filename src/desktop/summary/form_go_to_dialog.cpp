/*
 * Asks for a row number and hands it back as text, leaving conversion and range checks to the
 * caller. An event filter on the edit sees Enter and Escape before the edit and the dialog do, and
 * ends the dialog itself.
 */
#include "desktop/summary/form_go_to_dialog.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include "ui_form_go_to_dialog.h"

namespace vvd::desktop {

TFormGoToDialog::TFormGoToDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormGoToDialog>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Tool, true);
  // The pattern also matches an empty text and sets no length limit, so Text() can be empty or too
  // long for an integer.
  ui_->LabeledEditGoTo->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ui_->LabeledEditGoTo));
  ui_->LabeledEditGoTo->installEventFilter(this);
}

TFormGoToDialog::~TFormGoToDialog() = default;

std::string TFormGoToDialog::Text() const { return ui_->LabeledEditGoTo->text().toStdString(); }

bool TFormGoToDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->LabeledEditGoTo && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && key != Qt::Key_Escape) return QDialog::eventFilter(watched, event);
    // Holding a key down produces auto-repeat releases, which are swallowed here, so just the real
    // release closes the dialog.
    if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
      if (enter)
        accept();
      else
        reject();
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vvd::desktop

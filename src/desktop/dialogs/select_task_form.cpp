#include "desktop/dialogs/select_task_form.h"

#include <QShowEvent>

#include "desktop/forms/shared/key_filter.h"
#include "desktop/preferences/text_colour.h"
#include "ui_select_task_form.h"

namespace vvd::desktop {

TFormSelectTask::TFormSelectTask(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormSelectTask>()) {
  ui_->setupUi(this);
  InstallKeyFilter(*ui_->EditTaskname, kTaskNameCharacters);
  connect(ui_->ComboBoxSelectTask, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (showing_) return;
    model_.IndexChanged(index);
    ShowModel();
  });
  // textEdited: the user's typing and pasting; the window's own changes do not count.
  connect(ui_->EditTaskname, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.NameEdited(text.toStdString());
    ShowModel();
  });
  connect(ui_->EditTaskname, &QLineEdit::editingFinished, this, [this] {
    model_.NameLeft();
    ShowModel();
  });
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  ShowModel();
}

TFormSelectTask::~TFormSelectTask() {
  // The controls go after the members: an edit losing the focus while it is destroyed must not
  // reach them through the window's own handlers.
  for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
}

std::string TFormSelectTask::TaskName() const { return model_.Name(); }

void TFormSelectTask::ClearSelection() {
  model_.Clear();
  ShowModel();
}

void TFormSelectTask::showEvent(QShowEvent* event) {
  model_.Shown();
  ShowModel();
  QDialog::showEvent(event);
  ui_->EditTaskname->setFocus();
}

void TFormSelectTask::ShowModel() {
  showing_ = true;
  ui_->ComboBoxSelectTask->setCurrentIndex(model_.Index());
  ui_->MemoTaskInfo->setPlainText(QString::fromUtf8(model_.Info().data(), static_cast<qsizetype>(model_.Info().size())));
  const QString name = QString::fromStdString(model_.Name());
  // Only a changed text is set, so that the cursor stays where the user types.
  if (ui_->EditTaskname->text() != name) ui_->EditTaskname->setText(name);
  ShowTextInRed(*ui_->EditTaskname, model_.NameShownRed());
  ui_->ButtonOkay->setEnabled(model_.OkayEnabled());
  showing_ = false;
}

}  // namespace vvd::desktop

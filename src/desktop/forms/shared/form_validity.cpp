#include "desktop/forms/shared/form_validity.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>

namespace vvd::desktop {

tFormValidity::tFormValidity(QAbstractButton& okay) : QObject(&okay), okay_(&okay) {}

void tFormValidity::Register(QLineEdit& edit, tFieldCheck check) {
  entries_.push_back(Entry{&edit, std::move(check), edit.toolTip(), false});
  connect(&edit, &QLineEdit::textChanged, this, &tFormValidity::Refresh);
  edit.installEventFilter(this);
  Refresh();
}

std::vector<tCheckedField> tFormValidity::Fields() const {
  std::vector<tCheckedField> fields;
  for (const Entry& entry : entries_) {
    if (entry.edit == nullptr) continue;
    // Enabled as the user meets it: also disabled by a disabled group around it.
    fields.push_back({entry.edit->objectName().toStdString(), entry.edit->isEnabled(),
                      entry.edit->text().toStdString(), entry.check});
  }
  return fields;
}

void tFormValidity::Refresh() {
  // Painting changes no enabled state, but a palette change must not start another round.
  if (refreshing_) return;
  refreshing_ = true;
  bool allValid = true;
  for (Entry& entry : entries_) {
    if (entry.edit == nullptr) continue;
    const tFieldVerdict verdict = EffectiveVerdict(
        {entry.edit->objectName().toStdString(), entry.edit->isEnabled(), entry.edit->text().toStdString(), entry.check});
    Show(entry, verdict);
    allValid = allValid && verdict.valid;
  }
  if (okay_ != nullptr) okay_->setEnabled(allValid);
  refreshing_ = false;
}

void tFormValidity::Show(Entry& entry, const tFieldVerdict& verdict) {
  QLineEdit& edit = *entry.edit;
  if (!verdict.valid) {
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Text, InvalidTextColor(palette));
    edit.setPalette(palette);
    edit.setToolTip(QString::fromStdString(verdict.reason));
    entry.painted = true;
  } else if (entry.painted) {
    // An empty palette sets no role of its own: the edit takes its window's colours again.
    edit.setPalette(QPalette());
    edit.setToolTip(entry.hint);
    entry.painted = false;
  }
}

QColor tFormValidity::InvalidTextColor(const QPalette& palette) {
  const bool darkBase = palette.color(QPalette::Base).lightness() < 128;
  return darkBase ? QColor(255, 110, 110) : QColor(210, 0, 0);
}

bool tFormValidity::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange) Refresh();
  return QObject::eventFilter(watched, event);
}

}  // namespace vvd::desktop

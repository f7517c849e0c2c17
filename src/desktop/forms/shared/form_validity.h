#pragma once
// The widget side of the input checks (field_validity.h): a form registers its checked edits
// and its OK button; on every text change and every change of an edit's enabled state the
// helper checks each edit, draws the text of an invalid one in red (lighter red on a dark
// theme), shows the reason as its tooltip (the edit's own hint otherwise), and enables OK only
// while no enabled edit is invalid. Disabled edits are never invalid and keep their colour.
//
//   validity_ = std::make_unique<tFormValidity>(*ui_->ButtonOkay);
//   validity_->Register(*ui_->EditSLLMACAddress, CheckPseudoMACText);
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <vector>

#include "desktop/forms/shared/field_validity.h"

class QAbstractButton;
class QLineEdit;

namespace vvd::desktop {

class tFormValidity : public QObject {
  Q_OBJECT

public:
  explicit tFormValidity(QAbstractButton& okay);

  // Checks edit from now on (and at once); the edit's tooltip at this moment is its hint.
  void Register(QLineEdit& edit, tFieldCheck check);
  // Checks every registered edit again and sets colours, tooltips and OK.
  void Refresh();

  // The registered edits as plain fields (name, enabled, text, check), in registration order.
  std::vector<tCheckedField> Fields() const;
  bool AllValid() const { return OkayAllowed(Fields()); }

  // The colour of an invalid text on a palette: red, or a lighter red where the edit's base is
  // dark, so that it stays readable in every theme.
  static QColor InvalidTextColor(const QPalette& palette);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Entry {
    QPointer<QLineEdit> edit;
    tFieldCheck check;
    QString hint;
    bool painted = false;
  };
  void Show(Entry& entry, const tFieldVerdict& verdict);

  QPointer<QAbstractButton> okay_;
  std::vector<Entry> entries_;
  bool refreshing_ = false;
};

}  // namespace vvd::desktop

#pragma once
// A one-line edit with its label above it. The form settings store keeps no labelled edit:
// a value that must be kept in a settings file belongs in a plain QLineEdit. The label and the
// edit inside carry no object names, so that no walk over a window's named controls sees them.
// Usable from .ui files as a promoted QWidget (header "desktop/widgets/labeled_edit.h"), set
// through the "labelText" and "text" properties.
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace vvd::desktop {

class LabeledEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)

public:
  explicit LabeledEdit(QWidget* parent = nullptr);

  QString labelText() const { return label_->text(); }
  void setLabelText(const QString& text) { label_->setText(text); }
  QString text() const { return edit_->text(); }
  void setText(const QString& text) { edit_->setText(text); }

  QLabel& label() const { return *label_; }
  QLineEdit& lineEdit() const { return *edit_; }

signals:
  void textChanged(const QString& text);

private:
  QLabel* label_;    // children of this widget
  QLineEdit* edit_;
};

}  // namespace vvd::desktop

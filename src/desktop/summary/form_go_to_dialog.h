#pragma once
// TFormGoToDialog ("Go To"): asks for a row number; digits only, typed or pasted. Releasing
// Enter in the edit closes with OK (even when empty), releasing Escape with Cancel; both keys
// are consumed, their presses too.
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TFormGoToDialog;
}

namespace vvd::desktop {

class TFormGoToDialog : public QDialog {
  Q_OBJECT
public:
  explicit TFormGoToDialog(QWidget* parent = nullptr);
  ~TFormGoToDialog() override;

  std::string Text() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::unique_ptr<Ui::TFormGoToDialog> ui_;
};

}  // namespace vvd::desktop

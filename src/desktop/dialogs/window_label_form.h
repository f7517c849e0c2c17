#pragma once
// TFormWindowLabel ("Set Window Label"): one line of text that the main window shows in its
// caption. Only "&Okay"; closing the window (or Escape) cancels. The text stays between
// showings.
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TFormWindowLabel;
}

namespace vvd::desktop {

class TFormWindowLabel : public QDialog {
  Q_OBJECT
public:
  explicit TFormWindowLabel(QWidget* parent = nullptr);
  ~TFormWindowLabel() override;

  std::string Label() const;

private:
  std::unique_ptr<Ui::TFormWindowLabel> ui_;
};

}  // namespace vvd::desktop

#pragma once
// TFormDebugDetails ("Debug"): the in-memory sizes of the statistics records (Help "Record
// Size Table"), listed anew each time the window is shown.
#include <QDialog>
#include <memory>

namespace Ui {
class TFormDebugDetails;
}

namespace vvd::desktop {

class TFormDebugDetails : public QDialog {
  Q_OBJECT
public:
  explicit TFormDebugDetails(QWidget* parent = nullptr);
  ~TFormDebugDetails() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::unique_ptr<Ui::TFormDebugDetails> ui_;
};

}  // namespace vvd::desktop

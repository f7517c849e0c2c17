#pragma once
// The About box: program version, build date and the beta note.
#include <QDialog>
#include <memory>

namespace Ui {
class TFormAbout;
}

namespace vvd::desktop {

class TFormAbout : public QDialog {
  Q_OBJECT
public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::unique_ptr<Ui::TFormAbout> ui_;
};

}  // namespace vvd::desktop

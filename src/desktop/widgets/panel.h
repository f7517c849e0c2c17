#pragma once
// A raised frame that shows a caption in its middle and may hold other controls: the panel
// whose caption the form settings store keeps (with a tag above 0). Usable from .ui files as a
// promoted QFrame (header "desktop/widgets/panel.h"), the caption set through the "caption"
// property.
#include <QFrame>
#include <QString>

namespace vvd::desktop {

class Panel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
  explicit Panel(QWidget* parent = nullptr);

  const QString& caption() const noexcept { return caption_; }
  void setCaption(const QString& caption);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString caption_;
};

}  // namespace vvd::desktop

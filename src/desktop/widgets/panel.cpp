#include "desktop/widgets/panel.h"

#include <QPainter>

namespace vvd::desktop {

Panel::Panel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::Panel | QFrame::Raised); }

void Panel::setCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  updateGeometry();
  update();
}

QSize Panel::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, caption_);
  const int frame = 2 * frameWidth();
  // Room for the caption and a little air around it, never smaller than what the layout inside
  // asks for.
  const QSize own(text.width() + frame + 2 * fontMetrics().averageCharWidth(), text.height() + frame + 4);
  return own.expandedTo(QFrame::sizeHint());
}

void Panel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

}  // namespace vvd::desktop

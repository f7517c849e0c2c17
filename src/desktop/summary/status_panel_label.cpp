/*
 * Keeps the full text in the QLabel and works out the shortened form from the current width at
 * each paint. setTextParts stores both the joined text and its parts; ShownText uses the parts
 * only while they still join to the current text, so a later plain setText needs no reset of them.
 */
#include "desktop/summary/status_panel_label.h"

#include <QPainter>

#include "desktop/summary/summary_texts.h"

namespace vvd::desktop {

namespace {

const QString kPartSeparator = QStringLiteral(" - ");

}  // namespace

// A minimum width of zero lets a layout make the panel narrower than its text, which is when
// ShownText has to shorten it.
QSize StatusPanelLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void StatusPanelLabel::setTextParts(const std::vector<std::string>& parts) {
  QStringList texts;
  for (const std::string& part : parts) texts.push_back(QString::fromStdString(part));
  setText(texts.join(kPartSeparator));
  parts_ = std::move(texts);
}

QString StatusPanelLabel::ShownText() const {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  const QString whole = text();
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  // Parts of an earlier text are not this one's.
  if (parts_.size() < 2 || parts_.join(kPartSeparator) != whole) return metrics.elidedText(whole, Qt::ElideMiddle, width);
  std::vector<int> wanted;
  for (const QString& part : parts_) wanted.push_back(metrics.horizontalAdvance(part));
  const std::vector<int> shares = SharedPartWidths(wanted, metrics.horizontalAdvance(kPartSeparator), width);
  QStringList shown;
  for (qsizetype i = 0; i < parts_.size(); ++i)
    shown.push_back(metrics.elidedText(parts_[i], Qt::ElideMiddle, shares[static_cast<std::size_t>(i)]));
  return shown.join(kPartSeparator);
}

void StatusPanelLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawText(contentsRect(), static_cast<int>(alignment()), ShownText());
}

}  // namespace vvd::desktop

#pragma once
// A panel of the summary window's status bar. A text too long for it is shown with "..." in the
// middle, so that the start of a message and the end of a path (the file name) stay readable. A
// text set in parts (what an extraction did, the frames it could not extract, the damage of its
// input) has each part shortened on its own within its share of the room (SharedPartWidths):
// shortened as a whole, the middle would take the end of the first part and the start of the
// next, the output's name and which input is damaged.
#include <QLabel>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vvd::desktop {

class StatusPanelLabel final : public QLabel {
public:
  explicit StatusPanelLabel(QWidget* parent) : QLabel(parent) {}
  QSize minimumSizeHint() const override;

  // The text made of parts joined by " - " (text() is the whole, as a tool tip or the log shows
  // it); a text set later with setText is one part again.
  void setTextParts(const std::vector<std::string>& parts);
  // What the panel shows at its present width.
  QString ShownText() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QStringList parts_;
};

}  // namespace vvd::desktop

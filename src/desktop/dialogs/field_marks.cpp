/*
 * Turns validation results into colours and tool tips: MarkFields finds the reason for each
 * widget, and MarkField applies or removes the mark.
 */
#include "desktop/dialogs/field_marks.h"

namespace vvd::desktop {

QColor InvalidFieldTextColor(const QPalette& palette) {
  const bool darkBase = palette.color(QPalette::Base).lightness() < 128;
  return darkBase ? QColor(255, 110, 110) : QColor(210, 0, 0);
}

void MarkField(QWidget& widget, const std::string& problem) {
  const QString reason = QString::fromStdString(problem);
  // The tool tip doubles as the record of the current mark, so an unchanged reason leaves the
  // palette alone. A marked widget must therefore get no tool tip from elsewhere.
  if (widget.toolTip() == reason) return;
  if (problem.empty()) {
    // An empty palette sets no role of its own: the widget takes its window's colours again.
    widget.setPalette(QPalette());
  } else {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Text, InvalidFieldTextColor(palette));
    palette.setColor(QPalette::ButtonText, InvalidFieldTextColor(palette));
    widget.setPalette(palette);
  }
  widget.setToolTip(reason);
}

void MarkFields(const std::vector<QWidget*>& widgets, const std::vector<FieldProblem>& problems) {
  for (QWidget* widget : widgets) {
    std::string reason;
    const std::string name = widget->objectName().toStdString();
    for (const FieldProblem& problem : problems) {
      // The first problem listed for a control wins; a widget without one gets an empty reason,
      // which clears its mark.
      if (problem.Control == name) {
        reason = problem.Reason;
        break;
      }
    }
    MarkField(*widget, reason);
  }
}

}  // namespace vvd::desktop

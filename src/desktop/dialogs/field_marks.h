#pragma once
// How the dialogs show an invalid field: its text in red (a lighter red on a dark base, so that
// it stays readable) and the reason as its tool tip; a valid field takes its window's colours
// again and has no tool tip.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "desktop/dialogs/filter_editor_state.h"

namespace vvd::desktop {

QColor InvalidFieldTextColor(const QPalette& palette);

// Marks widget by problem (empty: valid).
void MarkField(QWidget& widget, const std::string& problem);

// Marks every widget of the list by its problem in problems (by object name).
void MarkFields(const std::vector<QWidget*>& widgets, const std::vector<FieldProblem>& problems);

}  // namespace vvd::desktop

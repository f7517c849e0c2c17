/*
 * Edits a private copy of the summary's display settings and hands it back as one value. Fill
 * loads the copy and the controls, and Settings reads them out again; in between, a double click
 * changes only the colour table and the clicked row. A row's number in the list is its index in
 * that table, so the rows must stay in the order of the session states.
 */
#include "desktop/summary/form_configure_conversation_display.h"

#include <QColorDialog>
#include <QListWidget>

#include "base/conversation_attributes.h"
#include "desktop/shell/command_guard.h"
#include "desktop/summary/stored_colours.h"
#include "desktop/summary/summary_settings.h"
#include "ui_form_configure_conversation_display.h"

namespace vvd::desktop {
namespace {

// The states with a row in the colour list; 9 to 11 are carried in the table unchanged.
constexpr int kListedStates = 9;
// Fill shows page 0 for a stored page outside 0 to 7.
constexpr int kPageCount = 8;

// DontUseNativeDialog brings up Qt's own dialog in place of the platform's; the empty title leaves
// Qt's default.
QColor PickWithColorDialog(const QColor& initial, QWidget* parent) {
  return QColorDialog::getColor(initial, parent, QString(), QColorDialog::DontUseNativeDialog);
}

}  // namespace

TFormConfigureConversationDisplay::TFormConfigureConversationDisplay(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFormConfigureConversationDisplay>()),
      colorTable_(DefaultConversationDialogSettings().TCPColors),
      picker_(PickWithColorDialog) {
  ui_->setupUi(this);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  ConnectCommand(ui_->VSTTCPListColors, &QListWidget::itemDoubleClicked, this, [this] { ChangeSelectedColor(); },
                 WhileBusy::Run);
  RebuildColorList();
}

TFormConfigureConversationDisplay::~TFormConfigureConversationDisplay() = default;

void TFormConfigureConversationDisplay::SetColorTable(const tTCPColorTable& table) {
  colorTable_ = table;
  RebuildColorList();
}

void TFormConfigureConversationDisplay::Fill(const tConversationDialogSettings& settings) {
  SetColorTable(settings.TCPColors);
  ui_->ComboBoxInitialPage->setCurrentIndex(settings.InitialPage >= 0 && settings.InitialPage < kPageCount ? settings.InitialPage
                                                                                                          : 0);
  ui_->CheckBoxGoToPageEveryTime->setChecked(settings.RememberPage);
  ui_->CheckboxClearFilterOnPageChange->setChecked(settings.ClearFilterOnChange);
  ui_->PageControlSettings->setCurrentIndex(0);
}

// Starts from a default-built value, so a setting added to the type must be copied here and in
// Fill, or it falls back to its default after the dialog.
tConversationDialogSettings TFormConfigureConversationDisplay::Settings() const {
  tConversationDialogSettings settings;
  settings.TCPColors = colorTable_;
  settings.InitialPage = ui_->ComboBoxInitialPage->currentIndex();
  settings.RememberPage = ui_->CheckBoxGoToPageEveryTime->isChecked();
  settings.ClearFilterOnChange = ui_->CheckboxClearFilterOnPageChange->isChecked();
  return settings;
}

void TFormConfigureConversationDisplay::RebuildColorList() {
  QListWidget& list = *ui_->VSTTCPListColors;
  list.clear();
  for (int state = 0; state < kListedStates; ++state) {
    const std::string_view text = TCPSessionStatusText(static_cast<std::uint32_t>(state));
    // Passing the list as parent appends the item and gives the list ownership; clear() above
    // deleted the earlier items.
    auto* item = new QListWidgetItem(QString::fromUtf8(text.data(), static_cast<int>(text.size())), &list);
    item->setForeground(PaintColorOf(colorTable_[static_cast<std::size_t>(state)], list.palette()));
  }
}

void TFormConfigureConversationDisplay::ChangeSelectedColor() {
  QListWidget& list = *ui_->VSTTCPListColors;
  const QList<QListWidgetItem*> selected = list.selectedItems();
  // SetColorPicker may have stored an empty function, and calling that would throw.
  if (selected.isEmpty() || !picker_) return;
  QListWidgetItem* item = selected.front();
  const auto state = static_cast<std::size_t>(list.row(item));
  const QColor picked = picker_(PaintColorOf(colorTable_[state], list.palette()), this);
  if (!picked.isValid()) return;
  colorTable_[state] = StoredColorOf(picked);
  // Painted from the stored value and not from the picked one, so the row shows what the table
  // holds.
  item->setForeground(PaintColorOf(colorTable_[state], list.palette()));
}

}  // namespace vvd::desktop

#pragma once
// TFormConfigureConversationDisplay: the summary's display settings (initial page, going to it
// at every showing, clearing the filter on page change, the colours of TCP session states 0 to
// 8). The summary fills it before each showing and takes its values back after "&Okay" only;
// a colour picked and then cancelled leaves the summary's colours as they were.
//
//   dialog.Fill(summarySettings);
//   if (dialog.exec() == QDialog::Accepted) summarySettings = dialog.Settings();
//
// The colour picker is a replaceable function so that tests need no real colour dialog.
#include <QColor>
#include <QDialog>
#include <functional>
#include <memory>

#include "base/base_enums.h"

class QListWidgetItem;

namespace Ui {
class TFormConfigureConversationDisplay;
}

namespace vvd::desktop {

// Shows a colour dialog preset to the colour; an invalid colour when cancelled.
using tColorPicker = std::function<QColor(const QColor& initial, QWidget* parent)>;

class TFormConfigureConversationDisplay : public QDialog {
  Q_OBJECT
public:
  explicit TFormConfigureConversationDisplay(QWidget* parent = nullptr);
  ~TFormConfigureConversationDisplay() override;

  const tTCPColorTable& ColorTable() const noexcept { return colorTable_; }
  // Rebuilds the colour list from the table.
  void SetColorTable(const tTCPColorTable& table);
  // Table, page, the two boxes; "General Settings" becomes the active page.
  void Fill(const tConversationDialogSettings& settings);
  tConversationDialogSettings Settings() const;
  void SetColorPicker(tColorPicker picker) { picker_ = std::move(picker); }

  // A double click on the colour list: with a row selected, the picker preset to its colour;
  // a confirmed colour goes into the table and the row.
  void ChangeSelectedColor();

private:
  void RebuildColorList();

  std::unique_ptr<Ui::TFormConfigureConversationDisplay> ui_;
  tTCPColorTable colorTable_{};
  tColorPicker picker_;
};

}  // namespace vvd::desktop

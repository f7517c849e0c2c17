#pragma once
// The address picker: choose MAC, IPv4 or IPv6 addresses seen in the scanned files (or IPv4 or
// IPv6 conversations) and give each a replacement. "&Okay" is enabled only while every chosen
// row's replacement passes the kind's check; an empty choice adds nothing.
//
//   picker.setWindowTitle("Select IPv4 Addresses");
//   picker.PrepareValues(store.GetIPv4EndpointsList());
//   if (picker.exec() == QDialog::Accepted) for (auto& [original, replacement] : picker.getReplacementPairs()) ...
#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/base_enums.h"
#include "base/conversation_records.h"

class QLabel;
namespace Ui {
class TFormSelectAddresses;
}

namespace vvd::desktop::anon {

class tPickerTextModel;

class TFormSelectAddresses : public QDialog {
  Q_OBJECT
public:
  explicit TFormSelectAddresses(QWidget* parent = nullptr);
  ~TFormSelectAddresses() override;

  void PrepareValues(const tMACEndpointList& list);
  void PrepareValues(const tIPv4EndpointList& list);
  void PrepareValues(const tIPv6EndpointList& list);
  void PrepareValues(const tIPv4ConversationList& list);
  void PrepareValues(const tIPv6ConversationList& list);
  tReplacementEditType ReplacementEditType() const noexcept { return kind_; }

  // The chosen rows (original, replacement) in grid order.
  std::vector<std::pair<std::string, std::string>> getReplacementPairs() const;

  // Fills the list as showing does (tests and benchmarks call it directly).
  void FillList();
  QTimer& TimerClearSearchStatus() noexcept { return timerClearSearchStatus_; }
  // The search timer's tick: stops it and empties the search status.
  void onTimeClearSearchStatus();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ButtonAddClick();
  void AddRow(const std::string& text);
  void UpdateOkay();
  void UpdateValueColours();
  // Add follows the selection; a double click adds the address; typing searches the list.
  void onChangeVSTAddressList();
  void onDblClickVSTAddressList();
  void onVSTAddressListIncrementalSearch(const QString& search);

  std::unique_ptr<Ui::TFormSelectAddresses> ui_;
  tPickerTextModel* texts_ = nullptr;
  QLabel* statusPanel1_ = nullptr;
  QLabel* statusPanel2_ = nullptr;
  QTimer timerClearSearchStatus_;
  tReplacementEditType kind_ = tETGeneric;
  std::vector<std::string> prepared_;
};

}  // namespace vvd::desktop::anon

#pragma once
// The twelve replacement list models of the anonymisation form in one place, with what works
// across them: the rows for the task file and back, and "&Add && New" of the replacement
// dialog, which adds to the list of the dialog's kind.
#include <QObject>
#include <optional>
#include <string>

#include "desktop/forms/anonymize/anon_task_tables.h"
#include "desktop/forms/anonymize/replacement_list_model.h"

namespace vvd::desktop::anon {

class tAnonListSet {
public:
  // The models are children of parent.
  explicit tAnonListSet(QObject* parent);

  tMACListModel& MAC;
  tNumberListModel& VLAN;
  tIPv4ListModel& IPv4Address;
  tIPv4SubnetListModel& IPv4Subnet;
  tIPv6ListModel& IPv6Address;
  tIPv6SubnetListModel& IPv6Subnet;
  tNumberListModel& TCPPort;
  tSocketListModel& TCPSocket;
  tNumberListModel& UDPPort;
  tSocketListModel& UDPSocket;
  tStringListModel& Payload;
  tStringListModel& SSID;

  // Whether some row of the address list has this original.
  bool isMACAddressListed(const tMACAddress& original) const { return MAC.Rows().HasOriginal({original, {}, false}); }
  bool isIPv4AddressListed(const tIPv4Address& original) const {
    return IPv4Address.Rows().HasOriginal({original, {}, false});
  }
  bool isIPv6AddressListed(const tIPv6Address& original) const {
    return IPv6Address.Rows().HasOriginal({original, {}, false});
  }

  // The model of a list, for views and menus that only show it.
  tAnonListModelBase& Model(tAnonList list);

  tAnonListRows Rows() const;
  // One reset per model.
  void Load(tAnonListRows rows);

  // A row appended to a list.
  struct tAppendedRow {
    tAnonList list;
    int row;
  };
  // "&Add && New": the pair goes to the list of the kind, refused with the repeat message when
  // an address list holds its original already. The row appended, for the form to focus it.
  std::optional<tAppendedRow> AddReplacementFromDialog(tReplacementEditType kind, const std::string& original,
                                                       const std::string& replacement,
                                                       const tConversationStorage* store);
};

}  // namespace vvd::desktop::anon

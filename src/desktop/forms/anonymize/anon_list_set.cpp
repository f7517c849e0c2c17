/*
 * Creates the models of the twelve replacement lists and treats them as one set. Rows and Load
 * move the contents of all lists out and in as a single value, while Model picks one list by its
 * enumerator. Texts from the add dialog are turned into a row, appended to the list that fits
 * their kind, and answered with the place of the new row.
 */
#include "desktop/forms/anonymize/anon_list_set.h"

#include "desktop/forms/anonymize/replacement_list_actions.h"

namespace vvd::desktop::anon {

// The members are references to heap objects created here with the given parent, so the set must
// not be used after those models are destroyed. Several lists share a model class, for instance
// VLAN, TCPPort and UDPPort; the enumerator passed in is what tells them apart later through
// List().
tAnonListSet::tAnonListSet(QObject* parent)
    : MAC(*new tMACListModel(tAnonList::MAC, parent)),
      VLAN(*new tNumberListModel(tAnonList::VLAN, parent)),
      IPv4Address(*new tIPv4ListModel(tAnonList::IPv4Address, parent)),
      IPv4Subnet(*new tIPv4SubnetListModel(tAnonList::IPv4Subnet, parent)),
      IPv6Address(*new tIPv6ListModel(tAnonList::IPv6Address, parent)),
      IPv6Subnet(*new tIPv6SubnetListModel(tAnonList::IPv6Subnet, parent)),
      TCPPort(*new tNumberListModel(tAnonList::TCPPort, parent)),
      TCPSocket(*new tSocketListModel(tAnonList::TCPSocket, parent)),
      UDPPort(*new tNumberListModel(tAnonList::UDPPort, parent)),
      UDPSocket(*new tSocketListModel(tAnonList::UDPSocket, parent)),
      Payload(*new tStringListModel(tAnonList::Payload, parent)),
      SSID(*new tStringListModel(tAnonList::SSID, parent)) {}

// Has no default case, so a compiler that checks switches over enumerations can point out a list
// added without a line here.
tAnonListModelBase& tAnonListSet::Model(tAnonList list) {
  switch (list) {
    case tAnonList::MAC: return MAC;
    case tAnonList::VLAN: return VLAN;
    case tAnonList::IPv4Address: return IPv4Address;
    case tAnonList::IPv4Subnet: return IPv4Subnet;
    case tAnonList::IPv6Address: return IPv6Address;
    case tAnonList::IPv6Subnet: return IPv6Subnet;
    case tAnonList::TCPPort: return TCPPort;
    case tAnonList::TCPSocket: return TCPSocket;
    case tAnonList::UDPPort: return UDPPort;
    case tAnonList::UDPSocket: return UDPSocket;
    case tAnonList::Payload: return Payload;
    case tAnonList::SSID: return SSID;
  }
  // Reached only for a value that matches none of the cases; a reference has to be returned even
  // then.
  return MAC;
}

tAnonListRows tAnonListSet::Rows() const {
  // Filled by position, so the order must match the members of tAnonListRows. Swapping two lists
  // with the same row type, such as TCPPort and UDPPort, would still compile and exchange their
  // contents.
  return {MAC.Rows().Rows(),        VLAN.Rows().Rows(),       IPv4Address.Rows().Rows(),
          IPv4Subnet.Rows().Rows(), IPv6Address.Rows().Rows(), IPv6Subnet.Rows().Rows(),
          TCPPort.Rows().Rows(),    TCPSocket.Rows().Rows(),  UDPPort.Rows().Rows(),
          UDPSocket.Rows().Rows(),  Payload.Rows().Rows(),    SSID.Rows().Rows()};
}

// Takes the rows by value and moves each list on, so a caller that no longer needs them can move
// them in. Lists left empty in the argument are loaded as empty too.
void tAnonListSet::Load(tAnonListRows rows) {
  MAC.Load(std::move(rows.MAC));
  VLAN.Load(std::move(rows.VLAN));
  IPv4Address.Load(std::move(rows.IPv4Address));
  IPv4Subnet.Load(std::move(rows.IPv4Subnet));
  IPv6Address.Load(std::move(rows.IPv6Address));
  IPv6Subnet.Load(std::move(rows.IPv6Subnet));
  TCPPort.Load(std::move(rows.TCPPort));
  TCPSocket.Load(std::move(rows.TCPSocket));
  UDPPort.Load(std::move(rows.UDPPort));
  UDPSocket.Load(std::move(rows.UDPSocket));
  Payload.Load(std::move(rows.Payload));
  SSID.Load(std::move(rows.SSID));
}

namespace {

// Row is deduced from the model and selects the matching text conversion, so one body serves all
// the dialog's lists. When the append is refused, the result is empty.
template <typename Row>
std::optional<tAnonListSet::tAppendedRow> AddFromTexts(tReplacementListModel<Row>& model, const std::string& original,
                                                       const std::string& replacement,
                                                       const tConversationStorage* store) {
  if (!AppendUnlessListed(model, RowFromDialogTexts<Row>(model.List(), original, replacement, store), nullptr)) {
    return std::nullopt;
  }
  // The new row is taken to be the last one, so its index is the row count less one: the first row
  // added to an empty list is row 0.
  return tAnonListSet::tAppendedRow{model.List(), model.rowCount() - 1};
}

}  // namespace

std::optional<tAnonListSet::tAppendedRow> tAnonListSet::AddReplacementFromDialog(tReplacementEditType kind,
                                                                                 const std::string& original,
                                                                                 const std::string& replacement,
                                                                                 const tConversationStorage* store) {
  switch (kind) {
    case tETMACAddress: return AddFromTexts(MAC, original, replacement, store);
    case tETVLANID: return AddFromTexts(VLAN, original, replacement, store);
    case tETIPv4Address: return AddFromTexts(IPv4Address, original, replacement, store);
    case tETIPv4Subnet: return AddFromTexts(IPv4Subnet, original, replacement, store);
    case tETIPv6Address: return AddFromTexts(IPv6Address, original, replacement, store);
    case tETIPv6Subnet: return AddFromTexts(IPv6Subnet, original, replacement, store);
    case tETTCPPort: return AddFromTexts(TCPPort, original, replacement, store);
    case tETUDPPort: return AddFromTexts(UDPPort, original, replacement, store);
    case tETTCPSocketPort: return AddFromTexts(TCPSocket, original, replacement, store);
    case tETUDPSocketPort: return AddFromTexts(UDPSocket, original, replacement, store);
    // Other kinds add nothing. The caller gets the same empty result as for a refused row and
    // cannot tell the two apart.
    default: return std::nullopt;
  }
}

}  // namespace vvd::desktop::anon

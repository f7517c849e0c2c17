/*
 * Turns the endpoints of a conversation store into rows of the MAC, IPv4 and IPv6 replacement
 * lists. One template runs the picker and converts the chosen pairs; the public lookup functions
 * supply it with the endpoint list, the kind and the row reader of their family. The auto-fill
 * functions go round the picker and give the endpoints and the current rows to a row builder. The
 * other functions decide from endpoint and row counts what the menus offer and whether auto mode
 * fills a list.
 */
#include "desktop/forms/anonymize/address_list_lookup.h"

#include "desktop/forms/anonymize/auto_fill.h"
#include "desktop/forms/anonymize/list_texts.h"
#include "desktop/forms/anonymize/replacement_details_rules.h"

namespace vvd::desktop::anon {
namespace {

// The type of endpoints selects the PrepareValues overload and with it the picker's own kind, so
// kind and read must belong to the same family. The dialog call is passed in as run, which lets a
// caller replace it.
template <typename Row, typename List, typename Read>
void Lookup(tReplacementListModel<Row>& model, TFormSelectAddresses& picker, const List& endpoints,
            const char* caption, tReplacementEditType kind, Read read, const tRunPicker& run) {
  picker.setWindowTitle(QString::fromUtf8(caption));
  // Must come before run, because the picker fills its list from the prepared values when it is
  // shown.
  picker.PrepareValues(endpoints);
  // Leaving the picker without accepting keeps the model as it was.
  if (!run(picker)) return;
  std::vector<Row> rows;
  for (const auto& [original, replacement] : picker.getReplacementPairs()) {
    // The picker lets only valid replacements through; a key is an address it listed.
    if (!IsValidReplacementText(kind, original) || !IsValidReplacementText(kind, replacement)) continue;
    rows.push_back(read(original, replacement));
  }
  model.AppendRows(rows);
}

}  // namespace

bool ExecPicker(TFormSelectAddresses& picker) { return picker.exec() == QDialog::Accepted; }

void LookupMACAddresses(tMACListModel& model, TFormSelectAddresses& picker, const tConversationStorage& store,
                        const tRunPicker& run) {
  Lookup(model, picker, store.GetMACEndpointList(), "Select Ethernet Addresses", tETMACAddress, ReadMACRow, run);
}

void LookupIPv4Addresses(tIPv4ListModel& model, TFormSelectAddresses& picker, const tConversationStorage& store,
                         const tRunPicker& run) {
  Lookup(model, picker, store.GetIPv4EndpointsList(), "Select IPv4 Addresses", tETIPv4Address, ReadIPv4Row, run);
}

void LookupIPv6Addresses(tIPv6ListModel& model, TFormSelectAddresses& picker, const tConversationStorage& store,
                         const tRunPicker& run) {
  Lookup(model, picker, store.GetIPv6EndpointsList(), "Select IPv6 Addresses", tETIPv6Address, ReadIPv6Row, run);
}

void AutoFillMACAddressList(tMACListModel& model, const tConversationStorage& store) {
  // The current rows are passed too, so the builder can take into account what is already listed.
  model.AppendRows(AutoFillMACRows(store.GetMACEndpointList(), model.Rows()));
}

void AutoFillIPv4AddressList(tIPv4ListModel& model, const tConversationStorage& store) {
  model.AppendRows(AutoFillIPv4Rows(store.GetIPv4EndpointsList(), model.Rows()));
}

void AutoFillIPv6AddressList(tIPv6ListModel& model, const tConversationStorage& store) {
  model.AppendRows(AutoFillIPv6Rows(store.GetIPv6EndpointsList(), model.Rows()));
}

// Without a store, or for a list that holds no addresses, the defaults stand and only import is
// offered.
tAddMenuEnabling AddMenuEnabling(tAnonList list, const tConversationStorage* store) {
  tAddMenuEnabling enabling;
  if (store == nullptr) return enabling;
  std::int32_t count = 0;
  switch (list) {
    case tAnonList::MAC: count = store->GetMACEndpointCount(); break;
    case tAnonList::IPv4Address: count = store->GetIPv4EndpointCount(); break;
    case tAnonList::IPv6Address: count = store->GetIPv6EndpointCount(); break;
    default: return enabling;
  }
  // One endpoint allows lookup only, two allow lookup and auto-fill, three allow lookup only
  // again.
  enabling.lookup = count >= 1;
  enabling.autoFill = count == 2;
  return enabling;
}

tListMenuEnabling ListMenuEnabling(tAnonList list, int rowCount, const tConversationStorage* store) {
  tListMenuEnabling enabling;
  enabling.clear = enabling.exportList = rowCount > 0;
  // Reuses the lookup rule, so both menus agree on when the store has something to offer.
  enabling.importFromConversationStore = AddMenuEnabling(list, store).lookup;
  return enabling;
}

void RunAutoMode(bool ipv4AutoMode, bool ipv6AutoMode, const tConversationStorage& store, tIPv4ListModel& ipv4,
                 tIPv6ListModel& ipv6) {
  // The count is tested here because the auto-fill functions do not test it themselves. The two
  // families are independent: one may be filled while the other is left alone.
  if (ipv4AutoMode && store.GetIPv4EndpointCount() == 2) AutoFillIPv4AddressList(ipv4, store);
  if (ipv6AutoMode && store.GetIPv6EndpointCount() == 2) AutoFillIPv6AddressList(ipv6, store);
}

}  // namespace vvd::desktop::anon

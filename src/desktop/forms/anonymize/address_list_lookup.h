#pragma once
// Filling the MAC, IPv4 and IPv6 address lists from the scanned files: Lookup (the address
// picker over the store's endpoints; the chosen pairs become rows, repeats skipped) and Auto
// (auto_fill.h), and the enabling of the Add button's menu items.
#include <functional>

#include "desktop/forms/anonymize/address_picker_form.h"
#include "desktop/forms/anonymize/replacement_list_model.h"
#include "storage/conversation_storage.h"

namespace vvd::desktop::anon {

// Shows the picker modally; true when it closed with OK.
using tRunPicker = std::function<bool(TFormSelectAddresses&)>;
bool ExecPicker(TFormSelectAddresses& picker);

// "Select Ethernet Addresses", "Select IPv4 Addresses", "Select IPv6 Addresses".
void LookupMACAddresses(tMACListModel& model, TFormSelectAddresses& picker, const tConversationStorage& store,
                        const tRunPicker& run = ExecPicker);
void LookupIPv4Addresses(tIPv4ListModel& model, TFormSelectAddresses& picker, const tConversationStorage& store,
                         const tRunPicker& run = ExecPicker);
void LookupIPv6Addresses(tIPv6ListModel& model, TFormSelectAddresses& picker, const tConversationStorage& store,
                         const tRunPicker& run = ExecPicker);

void AutoFillMACAddressList(tMACListModel& model, const tConversationStorage& store);
void AutoFillIPv4AddressList(tIPv4ListModel& model, const tConversationStorage& store);
void AutoFillIPv6AddressList(tIPv6ListModel& model, const tConversationStorage& store);

// Lookup with at least one endpoint of the list's family, Auto with exactly two.
struct tAddMenuEnabling {
  bool lookup = false;
  bool import = true;
  bool autoFill = false;
};
tAddMenuEnabling AddMenuEnabling(tAnonList list, const tConversationStorage* store);

}  // namespace vvd::desktop::anon

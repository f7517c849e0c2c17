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

// The list menu ("&Clear", "from &File", "from &Conversation Store", "E&xport") as it opens on
// a list with rowCount rows: Clear and Export need a row; the conversation store is offered for
// the three address lists only, when the store holds an endpoint of their family.
struct tListMenuEnabling {
  bool clear = false;
  bool importFromFile = true;
  bool importFromConversationStore = false;
  bool exportList = false;
};
tListMenuEnabling ListMenuEnabling(tAnonList list, int rowCount, const tConversationStorage* store);

// The form's auto mode, half a second after it is shown: each address list whose "Auto Mode"
// box is enabled and checked is filled when the store holds exactly two endpoints of its family.
inline constexpr int kAutoModeDelayMilliseconds = 500;
void RunAutoMode(bool ipv4AutoMode, bool ipv6AutoMode, const tConversationStorage& store, tIPv4ListModel& ipv4,
                 tIPv6ListModel& ipv6);

}  // namespace vvd::desktop::anon

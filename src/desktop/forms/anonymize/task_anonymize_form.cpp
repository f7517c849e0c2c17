/*
 * Runs the dialog that edits an anonymization task and loads and saves it as a task file. Control
 * settings live in an AnonFormState, while list rows and ICMPv4 types live in their own models;
 * State() joins the three and setState() spreads them again. A change in a control leads to
 * Refresh, which reads the widgets, applies the rules, writes the result back and updates hints,
 * marks and the Okay button. While restoring_ is set, Refresh does nothing, so a load must end
 * with one. The functions at the end use a form that is not shown to read and write task files.
 */
#include "desktop/forms/anonymize/task_anonymize_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/errors.h"
#include "desktop/forms/anonymize/address_list_lookup.h"
#include "desktop/forms/anonymize/address_picker_form.h"
#include "desktop/forms/anonymize/anon_form_hints.h"
#include "desktop/forms/anonymize/anon_form_sync.h"
#include "desktop/forms/anonymize/anon_form_tools.h"
#include "desktop/forms/anonymize/anon_key_filters.h"
#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/anon_navigation_model.h"
#include "desktop/forms/anonymize/anon_task_storage.h"
#include "desktop/forms/anonymize/icmpv4_type_model.h"
#include "desktop/forms/anonymize/property_edit_link.h"
#include "desktop/forms/anonymize/replacement_list_view.h"
#include "desktop/forms/anonymize/vlan_id_form.h"
#include "desktop/forms/shared/output_page_controls.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "fileset/tracefile_list.h"
#include "platform/file_replace.h"
#include "storage/conversation_storage.h"
#include "ui_task_anonymize_form.h"

namespace vvd::desktop {

namespace anon {

// The commands of the ten lists with buttons.
struct tAnonFormLists {
  // Each entry pairs a list with the view that displays it. Both arguments must name the same
  // list, because commands such as RemoveSelected join the selection of the one with the rows of
  // the other.
  tAnonFormLists(tAnonListSet& lists, const Ui::TFormTaskAnonymize& ui, tAnonListContext& context)
      : MAC(lists.MAC, *ui.VSTMACAddressList, context),
        VLAN(lists.VLAN, *ui.VSTVLANIDList, context),
        IPv4Address(lists.IPv4Address, *ui.VSTIPv4AddressList, context),
        IPv4Subnet(lists.IPv4Subnet, *ui.VSTIPv4SubnetList, context),
        IPv6Address(lists.IPv6Address, *ui.VSTIPv6AddressList, context),
        IPv6Subnet(lists.IPv6Subnet, *ui.VSTIPv6SubnetList, context),
        TCPPort(lists.TCPPort, *ui.VSTTCPPortList, context),
        TCPSocket(lists.TCPSocket, *ui.VSTTCPSocketList, context),
        UDPPort(lists.UDPPort, *ui.VSTUDPPortList, context),
        UDPSocket(lists.UDPSocket, *ui.VSTUDPSocketList, context) {}

  // The members are different instantiations without a common type here, so code that picks a list
  // at run time goes through With.
  tReplacementListActions<tMACReplacementNode> MAC;
  tReplacementListActions<tWordPair> VLAN;
  tReplacementListActions<tIPv4ReplacementNode> IPv4Address;
  tReplacementListActions<tIPv4SubnetReplacementNode> IPv4Subnet;
  tReplacementListActions<tIPv6ReplacementNode> IPv6Address;
  tReplacementListActions<tIPv6SubnetReplacementNode> IPv6Subnet;
  tReplacementListActions<tWordPair> TCPPort;
  tReplacementListActions<tSocketReplacementNode> TCPSocket;
  tReplacementListActions<tWordPair> UDPPort;
  tReplacementListActions<tSocketReplacementNode> UDPSocket;

  // Calls action with the commands of a list with buttons; false for the two string lists.
  template <typename Action>
  bool With(tAnonList list, Action&& action) {
    // The action must be generic, for example a lambda taking auto&, because it is compiled once
    // for every case. There is no default label, so a compiler can warn when a new tAnonList value
    // is not handled.
    switch (list) {
      case tAnonList::MAC: action(MAC); return true;
      case tAnonList::VLAN: action(VLAN); return true;
      case tAnonList::IPv4Address: action(IPv4Address); return true;
      case tAnonList::IPv4Subnet: action(IPv4Subnet); return true;
      case tAnonList::IPv6Address: action(IPv6Address); return true;
      case tAnonList::IPv6Subnet: action(IPv6Subnet); return true;
      case tAnonList::TCPPort: action(TCPPort); return true;
      case tAnonList::TCPSocket: action(TCPSocket); return true;
      case tAnonList::UDPPort: action(UDPPort); return true;
      case tAnonList::UDPSocket: action(UDPSocket); return true;
      case tAnonList::Payload:
      case tAnonList::SSID: return false;
    }
    return false;
  }
};

}  // namespace anon

namespace {

using namespace anon;

// The memo of each page's hint, in page order.
constexpr std::array<const char*, kAnonPageCount> kHintMemos = {
    "MemoPayloadHint", "MemoPCAPngHint", "Memo802dot11Hint", "MemoEthernetHint", "MemoVLANHint", "MemoTunnelHint",
    "MemoIPv4Hint",    "MemoIPv6Hint",   "MemoICMPv4Hint",   "MemoICMPv6Hint",   "MemoTCPHint",  "MemoUDPHint",
    "MemoDHCPv4Hint",  "MemoRTPSHint",   "MemoOutputHint",   "MemoSettingsHint"};

// The designed state after its rules, made once: every reset and every new form starts here.
const AnonFormState& DesignedStateAfterRules() {
  // A function-local static is initialised at the first call, and just once even with several
  // threads. Callers get a const reference and copy it before changing anything.
  static const AnonFormState state = [] {
    AnonFormState designed = DesignedAnonFormState();
    applyRules(designed);
    return designed;
  }();
  return state;
}

tReplacementListView& ViewOf(const Ui::TFormTaskAnonymize& ui, tAnonList list) {
  switch (list) {
    case tAnonList::MAC: return *ui.VSTMACAddressList;
    case tAnonList::VLAN: return *ui.VSTVLANIDList;
    case tAnonList::IPv4Address: return *ui.VSTIPv4AddressList;
    case tAnonList::IPv4Subnet: return *ui.VSTIPv4SubnetList;
    case tAnonList::IPv6Address: return *ui.VSTIPv6AddressList;
    case tAnonList::IPv6Subnet: return *ui.VSTIPv6SubnetList;
    case tAnonList::TCPPort: return *ui.VSTTCPPortList;
    case tAnonList::TCPSocket: return *ui.VSTTCPSocketList;
    case tAnonList::UDPPort: return *ui.VSTUDPPortList;
    case tAnonList::UDPSocket: return *ui.VSTUDPSocketList;
    case tAnonList::Payload: return *ui.VSTPayloadReplacementStrings;
    case tAnonList::SSID: return *ui.VST802dot11SSIDReplacementList;
  }
  // Reached only by a value outside the enumerators; it gives the function a return on every path.
  return *ui.VSTMACAddressList;
}

// Lists whose Remove deletes several rows, and which select several rows.
bool SelectsSeveralRows(tAnonList list) {
  // MountLists turns the answer into the selection mode: the four lists named here get single
  // selection, the remaining ones extended selection.
  return list != tAnonList::VLAN && list != tAnonList::IPv6Subnet && list != tAnonList::Payload &&
         list != tAnonList::SSID;
}

// The address list of the page shown (the Add buttons' menu follows it).
std::optional<tAnonList> AddressListOfPage(int page) {
  // The page number is the tab index, so the enumerators must follow the tab order. A page such as
  // TCP gives nullopt, and the Add menu's commands then do nothing.
  switch (static_cast<tAnonPage>(page)) {
    case tAnonPage::Ethernet: return tAnonList::MAC;
    case tAnonPage::IPv4: return tAnonList::IPv4Address;
    case tAnonPage::IPv6: return tAnonList::IPv6Address;
    default: return std::nullopt;
  }
}

QAction* AddMenuAction(QMenu& menu, const char* name, const char* text) {
  QAction* action = menu.addAction(QString::fromUtf8(text));
  // The object name is the key by which the popup handlers find the action again with findChild.
  // They use the result without a null check, so a name changed here must be changed there too.
  action->setObjectName(QString::fromUtf8(name));
  return action;
}

void SetTextColour(QLineEdit& edit, bool red) {
  QPalette palette = edit.palette();
  // The normal colour comes from the style's standard palette and not from the edit itself, whose
  // palette may still hold the red of an earlier call.
  palette.setColor(QPalette::Text, red ? QColor(Qt::red) : edit.style()->standardPalette().color(QPalette::Text));
  edit.setPalette(palette);
}

}  // namespace

// The order matters: setupUi makes the widgets, then come the models, dialogs and timers, then the
// Mount and Connect steps that use them, and last the first state. Objects made with new get this
// form as parent, which deletes them.
TFormTaskAnonymize::TFormTaskAnonymize(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormTaskAnonymize>()), probes_(SystemFileProbes()) {
  ui_->setupUi(this);
  // Pages are addressed by number throughout, in kHintMemos and in the casts to tAnonPage, so a
  // form with another tab count would show hints and marks on the wrong pages. It is refused
  // before anything else is built.
  if (ui_->PageControlAnonymizeSettings->count() != kAnonPageCount) {
    throw Error("TabCount mismatch (TFormTaskAnonymize.onCreate)");
  }
  lists_ = std::make_unique<tAnonListSet>(this);
  icmpv4Types_ = new tICMPv4TypeModel(this);
  navigation_ = new tAnonNavigationModel(this);
  picker_ = new TFormSelectAddresses(this);
  vlanDialog_ = new TFormEditVLANID(this);
  // Set before MountLists, which hands listContext_ to the list commands.
  listContext_.dialog = new TFormReplacementDetails(this);
  // The dialog is run through a replaceable function that answers whether it was accepted; the
  // default opens it modally.
  runVLANDialog_ = [](TFormEditVLANID& dialog) { return dialog.exec() == QDialog::Accepted; };
  autoModeTimer_ = new QTimer(this);
  autoModeTimer_->setObjectName(QStringLiteral("TimerAutoMode"));
  // Single shot: each start gives one automatic fill, and showEvent is what starts it.
  autoModeTimer_->setSingleShot(true);
  autoModeTimer_->setInterval(kAutoModeDelayMilliseconds);
  okayCheckTimer_ = new QTimer(this);
  okayCheckTimer_->setSingleShot(true);
  okayCheckTimer_->setInterval(250);

  // The model has to be set before ConnectControls, which connects to the selection model that
  // setModel creates.
  ui_->VSTNavigation->setModel(navigation_);
  ui_->VSTNavigation->expandAll();
  ui_->VSTICMPv4RemoveMessages->setModel(icmpv4Types_);
  ui_->VSTICMPv4RemoveMessages->expandAll();
  // A task load resets the model; its groups stay open.
  connect(icmpv4Types_, &QAbstractItemModel::modelReset, ui_->VSTICMPv4RemoveMessages, &QTreeView::expandAll);
  ui_->VSTICMPv4RemoveMessages->header()->resizeSection(0, 70);
  ui_->VSTICMPv4RemoveMessages->header()->resizeSection(1, 50);
  ShowOutputPlaceholderHint(*ui_->MemoOutputHint, true);
  onKeyPressNumbersAllowedOnly(*ui_->ComboBoxGeneralPacketSlicingLayer);
  onKeyPressHexAndColonsOnly(*ui_->VSTMACAddressList);
  // The lists come first because MountMenus reads their views and ConnectControls collects the
  // finished controls.
  MountLists();
  MountMenus();
  ConnectControls();

  // The designed state is the state after the rules: a record or a task file taken from a form
  // never shown is the one the shown form stands for.
  state_ = DesignedStateAfterRules();
  // state_ is filled before the push because ControlsState starts from it whenever the widgets are
  // read.
  PushStateToWidgets(state_, *this);
  Refresh();
}

// Defaulted here and not in the header, because destroying the owned tAnonFormLists needs its full
// definition, which exists only in this source file.
TFormTaskAnonymize::~TFormTaskAnonymize() = default;

// Gives the twelve views their models, then wires the ten lists with buttons from one table, and
// last the box of VLAN ids to remove. The two string lists have no buttons and are edited in
// place.
void TFormTaskAnonymize::MountLists() {
  for (tAnonList list : kAllAnonLists) {
    tReplacementListView& view = ViewOf(*ui_, list);
    // setModel creates the selection model, so it must come before the two connections to
    // selectionModel() below.
    view.setModel(&lists_->Model(list));
    view.setSeveralRowsSelectable(SelectsSeveralRows(list));
    // The last column is left out because the header stretches it over the remaining width. With
    // three columns, 0 and 1 get 170 pixels; with a single column the loop does not run.
    for (int column = 0; column + 1 < view.model()->columnCount(); ++column) view.header()->resizeSection(column, 170);
    connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { Refresh(); });
    connect(view.selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { Refresh(); });
    // A refused in-place edit says why (the model reports it once the editor has closed).
    ConnectCommand(&lists_->Model(list), &tAnonListModelBase::editRefused, this,
                   [](const QString& message, bool invalidFormat) {
                     ShowBox(invalidFormat ? BoxKind::Error : BoxKind::Information, message.toStdString());
                   });
  }
  ui_->VSTMACAddressList->setTypedCharacters("0123456789ABCDEFabcdef:");
  for (tReplacementListView* strings : {ui_->VSTPayloadReplacementStrings, ui_->VST802dot11SSIDReplacementList}) {
    // With list keys off, Enter, Left, Right and Delete go on to the tree view's own handling.
    // Double click is an edit trigger here because these two lists have no Edit button for it to
    // press.
    strings->setListKeys(false);
    strings->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::DoubleClicked);
  }
  // Both editors are kept as members because focusNextPrevChild asks them whether Tab belongs to
  // them.
  payloadEditor_ = new TPropertyEditLink(lists_->Payload, *ui_->VSTPayloadReplacementStrings);
  ui_->VSTPayloadReplacementStrings->setItemDelegate(payloadEditor_);
  ssidEditor_ = new TPropertyEditLink(lists_->SSID, *ui_->VST802dot11SSIDReplacementList);
  ui_->VST802dot11SSIDReplacementList->setItemDelegate(ssidEditor_);

  // The commands receive listContext_ by reference. setConversationStore and
  // setReplacementDialogRunner change that same object later on, so it is not to be replaced by a
  // temporary here.
  listCommands_ = std::make_unique<tAnonFormLists>(*lists_, *ui_, listContext_);
  using Click = void (TFormTaskAnonymize::*)();
  // One row of the wiring table: a list, its three buttons and the member function behind each
  // button.
  struct ListButtons {
    tAnonList list;
    QAbstractButton* add;
    Click addClick;
    QAbstractButton* edit;
    Click editClick;
    QAbstractButton* remove;
    Click removeClick;
  };
  // The order of the rows has no meaning, since each names its own list. A new list with buttons
  // needs a row here, a member in tAnonFormLists and cases in With and ViewOf.
  const ListButtons buttons[] = {
      {tAnonList::MAC, ui_->ButtonEthernetMACListAdd, &TFormTaskAnonymize::ButtonEthernetMACListAddClick,
       ui_->ButtonEthernetMACListEdit, &TFormTaskAnonymize::ButtonEthernetMACListEditClick,
       ui_->ButtonEthernetMACListRemove, &TFormTaskAnonymize::ButtonEthernetMACListRemoveClick},
      {tAnonList::VLAN, ui_->ButtonVLANListAdd, &TFormTaskAnonymize::ButtonVLANListAddClick, ui_->ButtonVLANListEdit,
       &TFormTaskAnonymize::ButtonVLANListEditClick, ui_->ButtonVLANListRemove,
       &TFormTaskAnonymize::ButtonVLANListRemoveClick},
      {tAnonList::IPv4Address, ui_->ButtonIPv4AddressListAdd, &TFormTaskAnonymize::ButtonIPv4AddressListAddClick,
       ui_->ButtonIPv4AddressListEdit, &TFormTaskAnonymize::ButtonIPv4AddressListEditClick,
       ui_->ButtonIPv4AddressListRemove, &TFormTaskAnonymize::ButtonIPv4AddressListRemoveClick},
      {tAnonList::IPv4Subnet, ui_->ButtonIPv4SubnetListAdd, &TFormTaskAnonymize::ButtonIPv4SubnetListAddClick,
       ui_->ButtonIPv4SubnetListEdit, &TFormTaskAnonymize::ButtonIPv4SubnetListEditClick,
       ui_->ButtonIPv4SubnetListRemove, &TFormTaskAnonymize::ButtonIPv4SubnetListRemoveClick},
      {tAnonList::IPv6Address, ui_->ButtonIPv6AddressListAdd, &TFormTaskAnonymize::ButtonIPv6AddressListAddClick,
       ui_->ButtonIPv6AddressListEdit, &TFormTaskAnonymize::ButtonIPv6AddressListEditClick,
       ui_->ButtonIPv6AddressListRemove, &TFormTaskAnonymize::ButtonIPv6AddressListRemoveClick},
      {tAnonList::IPv6Subnet, ui_->ButtonIPv6SubnetListAdd, &TFormTaskAnonymize::ButtonIPv6SubnetListAddClick,
       ui_->ButtonIPv6SubnetListEdit, &TFormTaskAnonymize::ButtonIPv6SubnetListEditClick,
       ui_->ButtonIPv6SubnetListRemove, &TFormTaskAnonymize::ButtonIPv6SubnetListRemoveClick},
      {tAnonList::TCPPort, ui_->ButtonTCPPortListAdd, &TFormTaskAnonymize::ButtonTCPPortListAddClick,
       ui_->ButtonTCPPortListEdit, &TFormTaskAnonymize::ButtonTCPPortListEditClick, ui_->ButtonTCPPortListRemove,
       &TFormTaskAnonymize::ButtonTCPPortListRemoveClick},
      {tAnonList::TCPSocket, ui_->ButtonTCPSocketListAdd, &TFormTaskAnonymize::ButtonTCPSocketListAddClick,
       ui_->ButtonTCPSocketListEdit, &TFormTaskAnonymize::ButtonTCPSocketListEditClick,
       ui_->ButtonTCPSocketListRemove, &TFormTaskAnonymize::ButtonTCPSocketListRemoveClick},
      {tAnonList::UDPPort, ui_->ButtonUDPPortListAdd, &TFormTaskAnonymize::ButtonUDPPortListAddClick,
       ui_->ButtonUDPPortListEdit, &TFormTaskAnonymize::ButtonUDPPortListEditClick, ui_->ButtonUDPPortListRemove,
       &TFormTaskAnonymize::ButtonUDPPortListRemoveClick},
      {tAnonList::UDPSocket, ui_->ButtonUDPSocketListAdd, &TFormTaskAnonymize::ButtonUDPSocketListAddClick,
       ui_->ButtonUDPSocketListEdit, &TFormTaskAnonymize::ButtonUDPSocketListEditClick,
       ui_->ButtonUDPSocketListRemove, &TFormTaskAnonymize::ButtonUDPSocketListRemoveClick},
  };
  for (const ListButtons& list : buttons) {
    // The member pointer is copied into the lambda. Capturing list by reference would leave it
    // dangling, as the table is local and gone when a button is clicked.
    ConnectCommand(list.add, &QAbstractButton::clicked, this, [this, click = list.addClick] { (this->*click)(); });
    ConnectCommand(list.edit, &QAbstractButton::clicked, this, [this, click = list.editClick] { (this->*click)(); });
    ConnectCommand(list.remove, &QAbstractButton::clicked, this,
                   [this, click = list.removeClick] { (this->*click)(); });
    tReplacementListView& view = ViewOf(*ui_, list.list);
    // The Delete key runs RemoveSelected directly, while the Remove button goes through
    // RemoveClick. The list is captured by value for the same lifetime reason as the clicks above.
    ConnectCommand(&view, &tReplacementListView::deleteSelectedRequested, this, [this, which = list.list] {
      OnList(which, [](auto& commands) { commands.RemoveSelected(); });
      Refresh();
    });
    // A double click acts as the list's Edit button.
    if (list.list == tAnonList::MAC) {
      ConnectCommand(&view, &QAbstractItemView::doubleClicked, this, [this] { onVSTMACAddressListDblClick(); });
    } else {
      // Only the button pointer is captured; the button belongs to the form and outlives the table
      // row it was read from.
      ConnectCommand(&view, &QAbstractItemView::doubleClicked, this, [edit = list.edit] {
        if (edit->isEnabled()) edit->click();
      });
    }
  }

  // The VLAN removal ids.
  ConnectCommand(ui_->ButtonListBoxVLANActionRemoveVLANIDsAdd, &QPushButton::clicked, this,
                 [this] { ButtonListBoxVLANActionRemoveVLANIDsAddClick(); });
  ConnectCommand(ui_->ButtonListBoxVLANActionRemoveVLANIDsRemove, &QPushButton::clicked, this,
                 [this] { ButtonListBoxVLANActionRemoveVLANIDsRemoveClick(); });
  ConnectCommand(ui_->ButtonListBoxVLANActionRemoveVLANIDsClear, &QPushButton::clicked, this,
                 [this] { ButtonListBoxVLANActionRemoveVLANIDsClearClick(); });
  // A new selection in this box alters no state by itself, but the rules may depend on it, so it
  // leads to a Refresh like the other controls.
  connect(ui_->ListBoxVLANActionRemoveVLANIDs, &QListWidget::itemSelectionChanged, this, [this] { Refresh(); });
}

template <typename Command>
void TFormTaskAnonymize::OnList(tAnonList list, Command command) {
  // The result of With is dropped on purpose: for the two string lists the command is simply not
  // run, and callers need no check of their own.
  listCommands_->With(list, command);
}

// The thirty handlers below follow one pattern. Add and Edit just pass the click to the commands
// of their list; Remove also calls Refresh, so that rules, hints and marks are worked out again
// after the rows have gone.
void TFormTaskAnonymize::ButtonEthernetMACListAddClick() { listCommands_->MAC.AddClick(); }
void TFormTaskAnonymize::ButtonEthernetMACListEditClick() { listCommands_->MAC.EditClick(); }
void TFormTaskAnonymize::ButtonEthernetMACListRemoveClick() {
  listCommands_->MAC.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonVLANListAddClick() { listCommands_->VLAN.AddClick(); }
void TFormTaskAnonymize::ButtonVLANListEditClick() { listCommands_->VLAN.EditClick(); }
void TFormTaskAnonymize::ButtonVLANListRemoveClick() {
  listCommands_->VLAN.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonIPv4AddressListAddClick() { listCommands_->IPv4Address.AddClick(); }
void TFormTaskAnonymize::ButtonIPv4AddressListEditClick() { listCommands_->IPv4Address.EditClick(); }
void TFormTaskAnonymize::ButtonIPv4AddressListRemoveClick() {
  listCommands_->IPv4Address.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonIPv4SubnetListAddClick() { listCommands_->IPv4Subnet.AddClick(); }
void TFormTaskAnonymize::ButtonIPv4SubnetListEditClick() { listCommands_->IPv4Subnet.EditClick(); }
void TFormTaskAnonymize::ButtonIPv4SubnetListRemoveClick() {
  listCommands_->IPv4Subnet.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonIPv6AddressListAddClick() { listCommands_->IPv6Address.AddClick(); }
void TFormTaskAnonymize::ButtonIPv6AddressListEditClick() { listCommands_->IPv6Address.EditClick(); }
void TFormTaskAnonymize::ButtonIPv6AddressListRemoveClick() {
  listCommands_->IPv6Address.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonIPv6SubnetListAddClick() { listCommands_->IPv6Subnet.AddClick(); }
void TFormTaskAnonymize::ButtonIPv6SubnetListEditClick() { listCommands_->IPv6Subnet.EditClick(); }
void TFormTaskAnonymize::ButtonIPv6SubnetListRemoveClick() {
  listCommands_->IPv6Subnet.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonTCPPortListAddClick() { listCommands_->TCPPort.AddClick(); }
void TFormTaskAnonymize::ButtonTCPPortListEditClick() { listCommands_->TCPPort.EditClick(); }
void TFormTaskAnonymize::ButtonTCPPortListRemoveClick() {
  listCommands_->TCPPort.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonTCPSocketListAddClick() { listCommands_->TCPSocket.AddClick(); }
void TFormTaskAnonymize::ButtonTCPSocketListEditClick() { listCommands_->TCPSocket.EditClick(); }
void TFormTaskAnonymize::ButtonTCPSocketListRemoveClick() {
  listCommands_->TCPSocket.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonUDPPortListAddClick() { listCommands_->UDPPort.AddClick(); }
void TFormTaskAnonymize::ButtonUDPPortListEditClick() { listCommands_->UDPPort.EditClick(); }
void TFormTaskAnonymize::ButtonUDPPortListRemoveClick() {
  listCommands_->UDPPort.RemoveClick();
  Refresh();
}
void TFormTaskAnonymize::ButtonUDPSocketListAddClick() { listCommands_->UDPSocket.AddClick(); }
void TFormTaskAnonymize::ButtonUDPSocketListEditClick() { listCommands_->UDPSocket.EditClick(); }
void TFormTaskAnonymize::ButtonUDPSocketListRemoveClick() {
  listCommands_->UDPSocket.RemoveClick();
  Refresh();
}

void TFormTaskAnonymize::onVSTMACAddressListDblClick() {
  // The view still reports double clicks while Edit is disabled, for example without a suitable
  // selection, so the button's state decides.
  if (ui_->ButtonEthernetMACListEdit->isEnabled()) ButtonEthernetMACListEditClick();
}

void TFormTaskAnonymize::ButtonListBoxVLANActionRemoveVLANIDsAddClick() {
  // Cancelling leaves the box and the state untouched.
  if (!runVLANDialog_(*vlanDialog_)) return;
  // The dialog belongs to the form and still exists after it closes, so its text can be read here.
  AddVLANIDToRemovalList(*ui_->ListBoxVLANActionRemoveVLANIDs, vlanDialog_->VLANIDText());
  Refresh();
}

void TFormTaskAnonymize::ButtonListBoxVLANActionRemoveVLANIDsClearClick() {
  // Clearing resets the list's model, which emits no selection change, so the Refresh below has to
  // be called explicitly.
  ui_->ListBoxVLANActionRemoveVLANIDs->clear();
  Refresh();
}

void TFormTaskAnonymize::ButtonListBoxVLANActionRemoveVLANIDsRemoveClick() {
  RemoveSelectedVLANID(*ui_->ListBoxVLANActionRemoveVLANIDs);
  Refresh();
}

// Builds the four popup menus and connects their actions. Commands whose availability depends on
// the page, the store or the rows are enabled just before the menu appears, not when those things
// change.
void TFormTaskAnonymize::MountMenus() {
  // The split Add buttons of the three address lists share one menu that follows the page shown.
  addButtonsMenu_ = new QMenu(this);
  addButtonsMenu_->setObjectName(QStringLiteral("PopupMenuAddButtons"));
  QAction* lookup = AddMenuAction(*addButtonsMenu_, "PopUpMenuAddButtonLookup", "&Lookup");
  QAction* import = AddMenuAction(*addButtonsMenu_, "PopUpMenuAddButtonImport", "&Import");
  QAction* autoFill = AddMenuAction(*addButtonsMenu_, "PopUpMenuAddButtonAuto", "&Auto");
  for (QToolButton* add : {ui_->ButtonEthernetMACListAdd, ui_->ButtonIPv4AddressListAdd, ui_->ButtonIPv6AddressListAdd}) {
    // setMenu does not take ownership, which is what lets three buttons share one menu that the
    // form owns.
    add->setMenu(addButtonsMenu_);
    add->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(add, &QWidget::customContextMenuRequested, this, [this, add](const QPoint& at) {
      // A right click opens the same menu as the button's arrow, at the pointer.
      if (add->isEnabled()) addButtonsMenu_->popup(add->mapToGlobal(at));
    });
  }
  // The page and the conversation store can change between two openings, so the enabling is worked
  // out at each opening.
  connect(addButtonsMenu_, &QMenu::aboutToShow, this, [this] { PrepareAddButtonsMenu(); });
  ConnectCommand(lookup, &QAction::triggered, this, [this] { PopUpMenuAddButtonLookupClick(); });
  ConnectCommand(import, &QAction::triggered, this, [this] { onPopUpAddButtonImport(); });
  ConnectCommand(autoFill, &QAction::triggered, this, [this] { PopUpMenuAddButtonAutoClick(); });

  // The list menu of the ten lists with buttons.
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(QStringLiteral("PopupMenuVirtualStringTrees"));
  QAction* clear = AddMenuAction(*listMenu_, "PopUpMenuClear", "&Clear");
  QMenu* importMenu = listMenu_->addMenu(QStringLiteral("&Import"));
  importMenu->setObjectName(QStringLiteral("PopUpMenuImport"));
  QAction* fromFile = AddMenuAction(*importMenu, "PopUpMenuImportFromFile", "from &File");
  QAction* fromStore = AddMenuAction(*importMenu, "PopUpMenuImportFromConversationStore", "from &Conversation Store");
  QAction* exportList = AddMenuAction(*listMenu_, "PopUpMenuExport", "E&xport");
  ConnectCommand(clear, &QAction::triggered, this, [this] { PopUpMenuClearClick(); });
  ConnectCommand(fromFile, &QAction::triggered, this, [this] { PopUpMenuImportFromFileClick(); });
  ConnectCommand(fromStore, &QAction::triggered, this, [this] { PopUpMenuImportFromConversationStoreClick(); });
  ConnectCommand(exportList, &QAction::triggered, this, [this] { PopUpMenuExportClick(); });
  for (tAnonList list : kAllAnonLists) {
    // The payload strings get a menu of their own further down, and the SSID list gets none here.
    if (list == tAnonList::Payload || list == tAnonList::SSID) continue;
    tReplacementListView& view = ViewOf(*ui_, list);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    // view is a reference to a widget owned by the form, so capturing it stays valid after the
    // loop. The position comes in viewport coordinates, as for any scroll area, and must be mapped
    // by the viewport; mapping by the view itself would shift the menu by the header's height.
    connect(&view, &QWidget::customContextMenuRequested, this, [this, list, &view](const QPoint& at) {
      onPopUpPopupMenuVirtualStringTrees(list, view.viewport()->mapToGlobal(at));
    });
  }

  // The payload strings' own menu.
  stringsMenu_ = new QMenu(this);
  stringsMenu_->setObjectName(QStringLiteral("PopupMenuReplacementStrings"));
  QAction* importStrings = AddMenuAction(*stringsMenu_, "MenuImportReplacementStrings", "&Import");
  QAction* exportStrings = AddMenuAction(*stringsMenu_, "MenuExportReplacementStrings", "E&xport");
  connect(stringsMenu_, &QMenu::aboutToShow, this, [this] { onPopUpReplacementStrings(); });
  ConnectCommand(importStrings, &QAction::triggered, this, [this] { MenuImportReplacementStringsClick(); });
  ConnectCommand(exportStrings, &QAction::triggered, this, [this] { MenuExportReplacementStringsClick(); });

  // Tools.
  toolsMenu_ = new QMenu(this);
  toolsMenu_->setObjectName(QStringLiteral("PopupMenuTools"));
  ConnectCommand(AddMenuAction(*toolsMenu_, "PopupMenuToolsClearAllSettings", "&Clear All Settings"), &QAction::triggered,
                 this, [this] { ClearAllSettings(); });
  ConnectCommand(AddMenuAction(*toolsMenu_, "PopupMenuToolsResetSettingsToFactory", "Restore &Factory Settings"),
                 &QAction::triggered, this, [this] { RestoreFactorySettings(); });
  ConnectCommand(AddMenuAction(*toolsMenu_, "PopupMenuToolsSetAsDefault", "&Set as Default Profile"),
                 &QAction::triggered, this, [this] { SetAsDefaultProfile(); });
  toolsMenu_->addSeparator();
  // Designed hidden and disabled; its one command does nothing.
  QMenu* special = toolsMenu_->addMenu(QStringLiteral("S&pecial Helpers"));
  special->setObjectName(QStringLiteral("PopupMenuToolsSpecial"));
  QAction* swap = AddMenuAction(*special, "PopupMenuToolsSpecialSwapConversationAddresses", "&Swap Conversation Addresses");
  swap->setVisible(false);
  swap->setEnabled(false);
  // Hiding the action alone would still show an empty submenu entry, so the submenu's own action
  // is hidden as well.
  special->menuAction()->setVisible(false);
  special->menuAction()->setEnabled(false);
  connect(toolsMenu_, &QMenu::aboutToShow, this, [this] { onPopUpTools(); });
  ConnectCommand(ui_->ButtonTools, &QToolButton::clicked, this, [this] { ButtonToolsClick(); });
  ui_->VSTPayloadReplacementStrings->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui_->VSTPayloadReplacementStrings, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The list can be disabled by the rules, and then no menu opens.
    if (ui_->VSTPayloadReplacementStrings->isEnabled()) {
      stringsMenu_->popup(ui_->VSTPayloadReplacementStrings->viewport()->mapToGlobal(at));
    }
  });
}

// Opens the list menu for one of the ten lists with buttons and returns whether it did. A disabled
// view or a string list gives false and leaves the remembered target as it was.
bool TFormTaskAnonymize::onPopUpPopupMenuVirtualStringTrees(tAnonList list, const QPoint& globalPosition) {
  const tReplacementListView& view = ViewOf(*ui_, list);
  if (!view.isEnabled() || list == tAnonList::Payload || list == tAnonList::SSID) return false;
  // popup() returns at once and the command is triggered later, so the list clicked is remembered
  // here for the PopUpMenu handlers that follow.
  listMenuTarget_ = list;
  const tListMenuEnabling enabling = ListMenuEnabling(list, lists_->Model(list).rowCount(), store_);
  listMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuClear"))->setEnabled(enabling.clear);
  listMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuImportFromFile"))->setEnabled(enabling.importFromFile);
  // This action sits in the Import submenu; findChild searches recursively and therefore finds it
  // from listMenu_.
  listMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuImportFromConversationStore"))
      ->setEnabled(enabling.importFromConversationStore);
  listMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuExport"))->setEnabled(enabling.exportList);
  listMenu_->popup(globalPosition);
  return true;
}

void TFormTaskAnonymize::PopUpMenuClearClick() {
  // Works on the list last clicked with the right button, not on the page shown or the view with
  // the focus.
  OnList(listMenuTarget_, [](auto& commands) { commands.ClearClick(); });
  Refresh();
}

void TFormTaskAnonymize::PopUpMenuExportClick() {
  OnList(listMenuTarget_, [](auto& commands) { commands.ExportClick(); });
}

void TFormTaskAnonymize::PopUpMenuImportFromFileClick() {
  OnList(listMenuTarget_, [](auto& commands) { commands.ImportFromFileClick(); });
}

void TFormTaskAnonymize::PopUpMenuImportFromConversationStoreClick() {
  // The store can be null, while the lookups below take a reference to it.
  if (store_ == nullptr) return;
  // Only the three address lists can be filled from the store. With another target, such as
  // TCPPort, none of the conditions holds and nothing happens.
  if (listMenuTarget_ == tAnonList::MAC) LookupMACAddresses(lists_->MAC, *picker_, *store_);
  if (listMenuTarget_ == tAnonList::IPv4Address) LookupIPv4Addresses(lists_->IPv4Address, *picker_, *store_);
  if (listMenuTarget_ == tAnonList::IPv6Address) LookupIPv6Addresses(lists_->IPv6Address, *picker_, *store_);
}

void TFormTaskAnonymize::PrepareAddButtonsMenu() {
  const auto list = AddressListOfPage(ui_->PageControlAnonymizeSettings->currentIndex());
  // On a page without an address list all three commands are switched off; otherwise the list and
  // the store decide.
  const tAddMenuEnabling enabling = list ? AddMenuEnabling(*list, store_) : tAddMenuEnabling{false, false, false};
  addButtonsMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuAddButtonLookup"))->setEnabled(enabling.lookup);
  addButtonsMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuAddButtonImport"))->setEnabled(enabling.import);
  addButtonsMenu_->findChild<QAction*>(QStringLiteral("PopUpMenuAddButtonAuto"))->setEnabled(enabling.autoFill);
}

void TFormTaskAnonymize::PopUpMenuAddButtonLookupClick() {
  // The list is taken from the page shown, because the three Add buttons share this menu and
  // nothing records which one opened it.
  const auto list = AddressListOfPage(ui_->PageControlAnonymizeSettings->currentIndex());
  if (!list || store_ == nullptr) return;
  if (*list == tAnonList::MAC) LookupMACAddresses(lists_->MAC, *picker_, *store_);
  if (*list == tAnonList::IPv4Address) LookupIPv4Addresses(lists_->IPv4Address, *picker_, *store_);
  if (*list == tAnonList::IPv6Address) LookupIPv6Addresses(lists_->IPv6Address, *picker_, *store_);
}

void TFormTaskAnonymize::onPopUpAddButtonImport() {
  // Needs no conversation store, unlike Lookup and Auto, since the rows come from a file.
  if (const auto list = AddressListOfPage(ui_->PageControlAnonymizeSettings->currentIndex())) {
    OnList(*list, [](auto& commands) { commands.ImportFromFileClick(); });
  }
}

void TFormTaskAnonymize::PopUpMenuAddButtonAutoClick() {
  const auto list = AddressListOfPage(ui_->PageControlAnonymizeSettings->currentIndex());
  // Checked again although the menu was prepared before it opened: a triggered action must not
  // reach the dereferences of the store below with a null pointer.
  if (!list || store_ == nullptr) return;
  if (*list == tAnonList::MAC) AutoFillMACAddressList(lists_->MAC, *store_);
  if (*list == tAnonList::IPv4Address) AutoFillIPv4AddressList(lists_->IPv4Address, *store_);
  if (*list == tAnonList::IPv6Address) AutoFillIPv6AddressList(lists_->IPv6Address, *store_);
}

void TFormTaskAnonymize::onPopUpReplacementStrings() {
  // Import keeps its state, since an empty list can be filled too; Export needs at least one row.
  stringsMenu_->findChild<QAction*>(QStringLiteral("MenuExportReplacementStrings"))
      ->setEnabled(lists_->Payload.rowCount() > 0);
}

void TFormTaskAnonymize::MenuImportReplacementStringsClick() {
  ImportReplacementStrings(lists_->Payload);
  // Gives an enabled list its blank last row again after the imported strings were added.
  Refresh();
}

void TFormTaskAnonymize::MenuExportReplacementStringsClick() { ExportReplacementStrings(lists_->Payload); }

void TFormTaskAnonymize::ButtonToolsClick() {
  toolsMenu_->popup(ui_->ButtonTools->mapToGlobal(ui_->ButtonTools->rect().center()));
}

void TFormTaskAnonymize::onPopUpTools() {
  // The store is tested first, so the conversation count is not asked of a null pointer. Only the
  // enabled flag changes here; the action stays invisible.
  toolsMenu_->findChild<QAction*>(QStringLiteral("PopupMenuToolsSpecialSwapConversationAddresses"))
      ->setEnabled(store_ != nullptr && store_->GetTCPConversationCount() > 0);
}

// The folder commands pass the object name of a line edit, which must match the name in the form's
// design.
void TFormTaskAnonymize::ButtonSelectDBPathClick() { SelectFolderInto("EditReplacementDBPath"); }

void TFormTaskAnonymize::ButtonSelectOutputDirectoryClick() { SelectFolderInto("LabeledEditOutputToDirectory"); }

// Connects the controls to Refresh, the folder edits to the delayed check, and the timers, the
// navigation and the dialog buttons to their handlers. The controls are collected once, so one
// created later would not be followed.
void TFormTaskAnonymize::ConnectControls() {
  // The rules follow the controls' states, not clicks: code that sets them is followed too. The
  // dialogs the form owns are windows of their own and do not count.
  const auto ownControls = [this]<typename Control>(Control*) {
    QList<Control*> controls = findChildren<Control*>();
    controls.removeIf([this](const Control* control) { return control->window() != this; });
    return controls;
  };
  for (QCheckBox* box : ownControls(static_cast<QCheckBox*>(nullptr))) {
    connect(box, &QCheckBox::toggled, this, [this] { Refresh(); });
  }
  for (QRadioButton* radio : ownControls(static_cast<QRadioButton*>(nullptr))) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      // Moving a choice within a group makes two toggled signals, one for the button going off and
      // one for the button going on. Reacting to the second alone gives a single Refresh, run when
      // the group is consistent again.
      if (checked) Refresh();
    });
  }
  for (QComboBox* combo : ownControls(static_cast<QComboBox*>(nullptr))) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  }
  for (QSpinBox* spin : ownControls(static_cast<QSpinBox*>(nullptr))) {
    connect(spin, &QSpinBox::valueChanged, this, [this] { Refresh(); });
  }
  // Typing a folder asks the file system at most every 250 ms.
  for (QLineEdit* folder : {ui_->LabeledEditOutputToDirectory, ui_->EditReplacementDBPath}) {
    connect(folder, &QLineEdit::textChanged, this, [this] {
      // start() on a running timer begins the wait anew: with keystrokes at 0, 100 and 200 ms the
      // check runs at 450 ms. During a restore the timer stays idle, because the Refresh at its
      // end runs the check.
      if (!restoring_) okayCheckTimer_->start();
    });
  }
  connect(okayCheckTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { RunOkayCheck(); }); });
  connect(autoModeTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { RunAutoModeTick(); }); });
  connect(ui_->VSTNavigation->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const int page = navigation_->pageOf(current);
            // A negative number means that the entry stands for no page; the page shown then
            // stays.
            if (page >= 0) ui_->PageControlAnonymizeSettings->setCurrentIndex(page);
          });
  ConnectCommand(ui_->ButtonSelectOutputDirectory, &QPushButton::clicked, this,
                 [this] { ButtonSelectOutputDirectoryClick(); });
  ConnectCommand(ui_->ButtonSelectReplacementDBPath, &QPushButton::clicked, this, [this] { ButtonSelectDBPathClick(); });
  ConnectCommand(ui_->ButtonOkay, &QPushButton::clicked, this, [this] { ButtonOkayClick(); });
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Starts from state_ and lays the current widget values over it, so what PullStateFromWidgets does
// not read keeps its last known value. The list rows are not included; State() adds them.
AnonFormState TFormTaskAnonymize::ControlsState() const {
  AnonFormState state = state_;
  PullStateFromWidgets(*this, state);
  return state;
}

// Brings the form back in line with its rules: read the widgets, apply the rules, write the result
// back, then update everything derived from it.
void TFormTaskAnonymize::Refresh() {
  // Halfway through a load the controls mix old and new values. Applying the rules to that mix
  // could overwrite settings still to come, so the loader calls Refresh once it is done.
  if (restoring_) return;
  AnonFormState state = ControlsState();
  applyRules(state);
  PushStateToWidgets(state, *this);
  // The rules give the string lists their blank last row while the lists are enabled.
  if (state.at("VSTPayloadReplacementStrings").Enabled) EnsureEmptyLastRow(lists_->Payload);
  if (state.at("VST802dot11SSIDReplacementList").Enabled) EnsureEmptyLastRow(lists_->SSID);
  // The rows belong to the models in lists_. Keeping the copy in state_ empty prevents an outdated
  // set of rows from travelling along with the control values.
  state.Lists = {};
  state_ = std::move(state);
  ShowHints(state_);
  ShowMarks(state_);
  // While the timer runs, someone is typing a folder and the check follows at the timeout. Running
  // it here too would ask the file system at each change and cancel the wait.
  if (!okayCheckTimer_->isActive()) RunOkayCheck();
}

void TFormTaskAnonymize::ShowHints(const AnonFormState& state) {
  for (int page = 0; page < kAnonPageCount; ++page) {
    const auto text = hintText(state, static_cast<tAnonPage>(page));
    // No text means that the page's memo keeps what it shows, as with the output page, whose hint
    // is set by ShowOutputPlaceholderHint in the constructor.
    if (!text) continue;
    auto* memo = findChild<QPlainTextEdit*>(QString::fromUtf8(kHintMemos[static_cast<std::size_t>(page)]));
    const QString shown = QString::fromStdString(*text);
    // setPlainText resets the cursor and the scroll position, so an unchanged hint is left alone.
    // Refresh runs often enough for a reader to notice.
    if (memo != nullptr && memo->toPlainText() != shown) memo->setPlainText(shown);
  }
}

void TFormTaskAnonymize::ShowMarks(const AnonFormState& state) {
  // Bold only while the window shows.
  const bool shown = isVisible();
  for (int page = 0; page < kAnonPageCount; ++page) {
    const auto which = static_cast<tAnonPage>(page);
    // With the window hidden, shown is false and each page's bold mark is removed, whatever
    // pageMark would say.
    navigation_->setMark(which, tAnonNavigationModel::kMarkBold, shown && pageMark(state, which));
  }
}

// Decides whether the task can be accepted, shows the verdict and returns it. It has to be cheap
// enough for every Refresh, yet it may ask the file system.
bool TFormTaskAnonymize::RunOkayCheck() {
  // A check that was waiting is covered by this one.
  okayCheckTimer_->stop();
  // Stays empty without a file list, which lets okayCheck tell "not known" from "not writable".
  std::optional<bool> fileListWritable;
  if (fileList_ != nullptr) fileListWritable = fileList_->AllDirectoriesAreWriteable();
  // During a restore the widgets are partly filled, so the last complete state is judged instead.
  const AnonFormState state = restoring_ ? state_ : ControlsState();
  const tAnonOkayVerdict verdict = okayCheck(state, probes_, fileListWritable);
  ShowOkayVerdict(verdict);
  return verdict.OkayEnabled;
}

void TFormTaskAnonymize::ShowOkayVerdict(const tAnonOkayVerdict& verdict) {
  ui_->ButtonOkay->setEnabled(verdict.OkayEnabled);
  SetTextColour(*ui_->EditReplacementDBPath, verdict.DatabasePathRed);
  SetTextColour(*ui_->LabeledEditOutputToDirectory, verdict.OutputDirectoryRed);
  // Label text, visibility and the red mark on the Output page all follow the one optional
  // warning. Without a warning the label is emptied and hidden, so no old text remains behind.
  ui_->LabelDirectoryWarning->setText(QString::fromStdString(verdict.OutputWarning.value_or(std::string())));
  ui_->LabelDirectoryWarning->setStyleSheet(QStringLiteral("color: red;"));
  ui_->LabelDirectoryWarning->setVisible(verdict.OutputWarning.has_value());
  navigation_->setMark(tAnonPage::Output, tAnonNavigationModel::kMarkRed, verdict.OutputWarning.has_value());
}

void TFormTaskAnonymize::ButtonOkayClick() {
  // A verdict that fails now keeps the window open.
  if (RunOkayCheck()) accept();
}

void TFormTaskAnonymize::SelectFolderInto(const char* editName) {
  // The name must belong to a line edit of this form, as the result is used without a null check.
  auto* edit = findChild<QLineEdit*>(QString::fromUtf8(editName));
  if (const auto folder = PickExistingFolder(folderPicker_, edit->text().toStdString())) {
    edit->setText(QString::fromStdString(*folder));
    // setText has just started the 250 ms timer through textChanged. Checking now stops it and
    // shows the verdict for the chosen folder at once; cancelling the picker skips both.
    RunOkayCheck();
  }
}

void TFormTaskAnonymize::ClearAllSettings() {
  AnonFormState state = State();
  // Qualified because the member function of the same name would otherwise be found first. The
  // work is done on a copy that includes the rows, and setState then applies the rules to it.
  anon::ClearAllSettings(state);
  setState(std::move(state));
}

// Loads the factory task file. A missing file and an unreadable one each end with a message box,
// and the page shown changes only after a successful load.
void TFormTaskAnonymize::RestoreFactorySettings() {
  const auto file = FactoryTaskFile(pathToDefaultSettings_);
  std::error_code error;
  // The overload with an error code returns false on a file system error instead of throwing, so
  // such an error counts as a missing file.
  if (!file || !std::filesystem::is_regular_file(*file, error)) {
    ShowBox(BoxKind::Error, kNoFactoryFileText);
    return;
  }
  if (!LoadSettings(*file)) {
    ShowBox(BoxKind::Error, lastError_);
    return;
  }
  if (isVisible()) ShowFirstPage();
}

void TFormTaskAnonymize::SetAsDefaultProfile() {
  const auto file = DefaultTaskFile(pathToDefaultSettings_);
  if (!file) {
    ShowBox(BoxKind::Error, kNoDefaultFileText);
    return;
  }
  // The result can be ignored because SaveSettings reports a failure in a box itself.
  SaveSettings(*file);
}

std::string TFormTaskAnonymize::GetTaskDescription() const { return TaskDescription(ControlsState()); }

void TFormTaskAnonymize::ShowFirstPage() {
  // Selecting the entry switches the page through currentChanged only if the entry was not current
  // yet, so the page is also set directly below.
  ui_->VSTNavigation->setCurrentIndex(navigation_->index(0, 0));
  ui_->VSTNavigation->setFocus();
  ui_->PageControlAnonymizeSettings->setCurrentIndex(0);
}

// Prepares the form each time it is opened: store check, callback for new replacements, Refresh,
// first page, and the start of the automatic fill.
void TFormTaskAnonymize::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. Without this return the user would be sent back to the first page and might see the
  // box again.
  if (event->spontaneous()) return;
  if (store_ == nullptr) {
    // The window still opens without a store; the commands that need one return early.
    ShowBox(BoxKind::Error, "Error: cannot access Conversationstore (TFormTaskAnonymize.RunPlausibilityChecks)");
  } else {
    listCommands_->TCPSocket.RunPlausibilityChecks();
  }
  listContext_.dialog->setEventOnAddAndNew(
      [this](tReplacementEditType kind, const std::string& original, const std::string& replacement) {
        // The row appended gets the focus, as one added with Add does.
        if (const auto added = lists_->AddReplacementFromDialog(kind, original, replacement, store_)) {
          tReplacementListView& view = ViewOf(*ui_, added->list);
          view.setCurrentIndex(view.model()->index(added->row, 0));
        }
      });
  // Needed even if no control has changed, because the bold marks appear only once the window is
  // visible.
  Refresh();
  ShowFirstPage();
  listContext_.dialog->setConversationStore(store_);
  // Started last, so the automatic fill comes after the form has been set up and shown.
  autoModeTimer_->start();
}

void TFormTaskAnonymize::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // A form closed before the delay ends gets no automatic fill.
  autoModeTimer_->stop();
  ShowMarks(state_);  // bold marks only while shown
}

// Qt calls this for Tab and Shift+Tab. Returning false keeps the focus in place while one of the
// two string editors claims the keys.
bool TFormTaskAnonymize::focusNextPrevChild(bool next) {
  if (payloadEditor_->CatchKeys() || ssidEditor_->CatchKeys()) return false;
  return QDialog::focusNextPrevChild(next);
}

void TFormTaskAnonymize::RunAutoModeTick() {
  autoModeTimer_->stop();
  if (store_ == nullptr) return;
  const AnonFormState state = ControlsState();
  // A box can stay checked while the rules have disabled it. Both flags are required, so such a
  // box does not start the automatic fill.
  const auto on = [&state](const char* name) { return state.at(name).Enabled && state.at(name).Checked; };
  RunAutoMode(on("CheckBoxReplaceIPv4AddressesAutoMode"), on("CheckBoxReplaceIPv6AddressesAutoMode"), *store_,
              lists_->IPv4Address, lists_->IPv6Address);
}

// Only the pointer is kept, so the list must outlive its use by RunOkayCheck or be replaced by
// null first. The Okay button takes the new list into account at the next check.
void TFormTaskAnonymize::setFileList(const tTracefileList* fileList) { fileList_ = fileList; }

void TFormTaskAnonymize::setConversationStore(const tConversationStorage* store) {
  store_ = store;
  // The list commands see the store through listContext_ while the form uses store_, so the two
  // are set together. The replacement dialog receives it at the next showEvent.
  listContext_.store = store;
}

void TFormTaskAnonymize::setFileProbes(tAnonFileProbes probes) {
  probes_ = std::move(probes);
  // The new probes can give another verdict for the same folders, so the button is updated at
  // once.
  RunOkayCheck();
}

void TFormTaskAnonymize::setReplacementDialogRunner(tRunDialog run) { listContext_.runDialog = std::move(run); }

// The complete state: control values, the rows of the lists and the checked ICMPv4 types. It is
// what gets saved to a record or passed to a run, and setState takes the same shape back.
AnonFormState TFormTaskAnonymize::State() const {
  AnonFormState state = ControlsState();
  state.Lists = lists_->Rows();
  state.ICMPv4Checked = icmpv4Types_->CheckedTypeCodes();
  return state;
}

void TFormTaskAnonymize::setState(AnonFormState state) {
  // Applied to the incoming state first, while it still has its rows, so the widgets are not first
  // filled with values that break the rules.
  applyRules(state);
  // Loading the models and pushing values emit change signals. The flag keeps their Refresh calls
  // from reading a half-filled form and storing it in state_.
  restoring_ = true;
  lists_->Load(std::move(state.Lists));
  icmpv4Types_->LoadChecked(state.ICMPv4Checked);
  // The rows were moved into the models above; the member is reset to a defined empty value before
  // state_ takes over the rest.
  state.Lists = {};
  state_ = std::move(state);
  PushStateToWidgets(state_, *this);
  restoring_ = false;
  // Makes up for the calls suppressed above, and runs only after the flag is cleared, since it
  // would otherwise return at once.
  Refresh();
}

void TFormTaskAnonymize::ResetToDesignedState() { setState(DesignedStateAfterRules()); }

tAnonymizeParameters TFormTaskAnonymize::getAnonymizationParameters() const { return readRecord(State()); }

void TFormTaskAnonymize::setAnonymizationParameters(const tAnonymizeParameters& record) {
  // Starts from the present state so that whatever writeRecord does not touch keeps its value.
  AnonFormState state = State();
  writeRecord(record, state);
  setState(std::move(state));
}

// Works from the controls alone, without copying the list rows that RunSettings needs.
tOutputPageRecord TFormTaskAnonymize::OutputPage() const { return outputPage(ControlsState()); }

tAnonRunSettings TFormTaskAnonymize::RunSettings() const { return runSettings(State()); }

// Returns false and fills lastError_ when the file is missing or cannot be read; exceptions from
// the storage are passed on to the caller.
bool TFormTaskAnonymize::LoadSettings(const std::string& filename) {
  lastError_.clear();
  std::error_code error;
  // Tested before the reset, so a wrong file name leaves the form's present contents alone. After
  // this point they are gone, even when reading fails.
  if (!std::filesystem::is_regular_file(filename, error)) {
    lastError_ = "Error: task file \"" + filename + "\" does not exist";
    return false;
  }
  // Nothing of the task loaded before stays: controls absent from the file keep their designed
  // state, the output folders included.
  ResetToDesignedState();
  bool read = false;
  // Set after ResetToDesignedState, because setState clears the flag at its end.
  restoring_ = true;
  try {
    tAnonTaskFormStorageManager store(*this, *lists_, *icmpv4Types_);
    read = store.retrieveFormFromDB(filename);
  } catch (...) {
    // Without this the flag would stay set after an exception, and no later change would be
    // followed by the rules. The Refresh brings whatever was restored so far into a consistent
    // state.
    restoring_ = false;
    Refresh();
    throw;
  }
  restoring_ = false;
  if (!read) lastError_ = "Error: cannot read task settings from file \"" + filename + "\"";
  // The restore set values and flags control by control; the rules now have the last word.
  Refresh();
  return read;
}

// Stores the form in a temporary file beside the target and then puts it in place, so a failure
// while storing leaves an existing target as it was. Returns an empty string on success and the
// reason otherwise, without a message box.
std::string TFormTaskAnonymize::SaveTo(const std::string& filename) {
  // If creation fails without setting a code, EIO is reported below, because strerror(0) describes
  // no failure.
  int error = 0;
  const std::string temporary = platform::CreateTemporarySibling(filename, &error);
  // The system's reason: the folder is missing, not writable, ...
  if (temporary.empty()) return std::strerror(error != 0 ? error : EIO);
  // The new, empty file gets the schema of a new task file; it stays held (its lock) until it is
  // put in place or removed.
  std::string failure;
  try {
    tAnonTaskFormStorageManager store(*this, *lists_, *icmpv4Types_);
    if (!store.storeFormToDB(temporary, "TaskAnonymize"))
      failure = store.OpenRefusal().empty() ? "the file could not be opened" : store.OpenRefusal();
    // Closed inside the try block, so an error that appears only on closing counts as a failure
    // and prevents the replacement. The file is also no longer open in the database when it is
    // moved.
    store.closeDatabase();
  } catch (const db::DatabaseError& exception) {
    // SQLite's message with the system's reason (a full disk, a file-size limit).
    failure = exception.message();
  } catch (const std::exception& exception) {
    failure = exception.what();
  }
  if (failure.empty()) {
    // Reached only when storing and closing both succeeded.
    error = platform::ReplaceFileWith(temporary, filename);
    if (error != 0) failure = std::strerror(error);
  }
  // After a successful replacement the temporary name is used up; after a failure in storing or
  // replacing, the leftover is removed here.
  if (!failure.empty()) platform::RemoveFile(temporary);
  return failure;
}

bool TFormTaskAnonymize::SaveSettings(const std::string& filename) {
  // SaveTo gives the bare reason; the file name is added here for the user. lastError_ is emptied
  // on success, so it does not keep the text of an earlier failure.
  const std::string reason = SaveTo(filename);
  lastError_ = reason.empty() ? std::string() : TaskSettingsStoreErrorText(filename, reason);
  if (lastError_.empty()) return true;
  ShowBox(BoxKind::Error, lastError_);
  return false;
}

// Reads a task through a form that is never shown, so files opened in the dialog and files read by
// code follow the same rules. As the form is a widget, a QApplication must exist.
AnonFormState LoadAnonTaskState(const std::string& filename) {
  TFormTaskAnonymize form;
  // Without a window the failure becomes an exception carrying the text LoadSettings left behind.
  if (!form.LoadSettings(filename)) throw IOError(form.LastError());
  return form.State();
}

tAnonRunSettings LoadAnonTaskRunSettings(const std::string& filename) {
  return runSettings(LoadAnonTaskState(filename));
}

void SaveAnonTaskState(const AnonFormState& state, const std::string& filename) {
  TFormTaskAnonymize form;
  // setState applies the rules, so the file holds the state after them, which can differ from the
  // state passed in.
  form.setState(state);
  // The form's SaveSettings would show a box; a caller without a window gets the reason.
  const std::string failure = form.SaveTo(filename);
  if (!failure.empty()) throw IOError(TaskSettingsStoreErrorText(filename, failure));
}

}  // namespace vvd::desktop

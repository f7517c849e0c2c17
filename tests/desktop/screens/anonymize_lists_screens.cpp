// Pictures of the anonymisation form's lists and dialogs: the replacement details dialog in Add
// mode with an invalid original, the address picker with a choice, a filled list of each shape,
// the ICMPv4 message tree, the VLAN id dialog and the conversation picker.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/forms/anonymize/address_picker_form.h"
#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/conversation_picker_form.h"
#include "desktop/forms/anonymize/icmpv4_type_model.h"
#include "desktop/forms/anonymize/list_texts.h"
#include "desktop/forms/anonymize/replacement_details_form.h"
#include "desktop/forms/anonymize/replacement_list_view.h"
#include "desktop/forms/anonymize/vlan_id_form.h"
#include "desktop/support/screen_registry.h"
#include "desktop/widgets/value_list_editor.h"

using namespace vvd::desktop::anon;

VVD_SCREEN(ReplacementDetails) {
  TFormReplacementDetails dialog;
  dialog.setEditMode(vvd::tEMAdd);
  dialog.setEditType(vvd::tETIPv4Subnet);
  dialog.setTexts({}, {});
  dialog.show();
  // Three octets before the prefix length make this original invalid, while the replacement below
  // is a complete subnet.
  dialog.findChild<QLineEdit*>("EditOriginal")->setText("10.0.0/8");
  dialog.findChild<QLineEdit*>("EditReplacement")->setText("192.168.0.0/16");
  // Moving the focus to the replacement and back makes the original lose it once, and the picture
  // is taken with the original focused.
  dialog.findChild<QLineEdit*>("EditReplacement")->setFocus();
  dialog.findChild<QLineEdit*>("EditOriginal")->setFocus();
  screen.Save(dialog, "add-invalid-original");
  // The same dialog is reused: it is hidden while mode, type and texts change, then shown again as
  // an edit of a socket pair.
  dialog.hide();
  dialog.setEditMode(vvd::tEMEdit);
  dialog.setEditType(vvd::tETTCPSocketPort);
  // The brackets separate the IPv6 address from its port; without them the last colon would be
  // ambiguous. The pair also mixes an IPv6 original with an IPv4 replacement.
  dialog.setTexts("[2001:db8:1234::1]:80", "192.168.0.1:8080");
  dialog.show();
  screen.Save(dialog, "edit-socket");
}

VVD_SCREEN(AddressPicker) {
  vvd::tIPv4EndpointList endpoints;
  for (int i = 1; i <= 40; ++i) {
    vvd::tIPv4Endpoint endpoint;
    endpoint.IPv4Address.setValueFromString("10.0." + std::to_string(i % 3) + "." + std::to_string(i), 32);
    endpoints.push_back(endpoint);
  }
  TFormSelectAddresses picker;
  picker.setWindowTitle("Select IPv4 Addresses");
  picker.PrepareValues(endpoints);
  picker.show();
  auto* grid = picker.findChild<vvd::desktop::ValueListEditor*>("ValueListEditorReplacementList");
  grid->appendRow("10.0.1.1", "192.168.0.1");
  // The replacement lacks its last octet, so the picture has an incomplete row beside a complete
  // one.
  grid->appendRow("10.0.2.5", "192.168.0");
  auto* list = picker.findChild<QListView*>("VSTAddressList");
  list->setFocus();
  // Types ahead in the address list, to a prefix shared by the addresses whose i leaves remainder
  // 2 when divided by 3.
  list->keyboardSearch("10.0.2");
  screen.Save(picker, "chosen");
}

namespace {

// A list view over a model, in a window named for the list.
struct ListWindow {
  // Only refers to the model, which has to outlive this window. The layout and the view belong to
  // the window through their parent and need no deletion of their own.
  ListWindow(tAnonListModelBase& model, const char* name) {
    window.setObjectName(name);
    window.setMinimumSize(620, 160);
    auto* layout = new QVBoxLayout(&window);
    view = new tReplacementListView(&window);
    view->setModel(&model);
    layout->addWidget(view);
    // Stops before the last column, which keeps the width the view gives it.
    for (int column = 0; column + 1 < model.columnCount(); ++column) view->header()->resizeSection(column, 150);
  }
  QWidget window;
  tReplacementListView* view;
};

}  // namespace

VVD_SCREEN(AnonymizeLists) {
  QObject owner;
  tAnonListSet lists(&owner);
  lists.IPv4Address.Load({ReadIPv4Row("10.0.0.5", "192.168.0.1"), ReadIPv4Row("10.0.1.9", "192.168.0.101")});
  // ReadIPv4Row takes only the two texts, so the flag is set after loading. Only the second row
  // gets it, which puts both states side by side in one picture; the socket list does the same
  // with its first row.
  lists.IPv4Address.UpdateRow(1, [](tIPv4ReplacementNode& row) { row.DefinedBy = true; });
  lists.TCPSocket.Load({ReadSocketRow("10.0.0.1:80", "10.0.0.2:8080"), ReadSocketRow("[2001:db8:1234::1]:443", "[::1]:8443")});
  lists.TCPSocket.UpdateRow(0, [](tSocketReplacementNode& row) { row.SeenInCapture = true; });
  // The second original ends in the single byte 0xE9, which is not valid UTF-8 on its own, so the
  // picture shows how the list draws payload bytes outside ASCII. The last row is empty on both
  // sides.
  lists.Payload.Load({MakeStringRow("password", "********"), MakeStringRow("caf\xE9", "tea"), MakeStringRow("", "")});
  ListWindow ipv4(lists.IPv4Address, "VSTIPv4AddressList");
  screen.Save(ipv4.window);
  ListWindow sockets(lists.TCPSocket, "VSTTCPSocketList");
  screen.Save(sockets.window);
  ListWindow payload(lists.Payload, "VSTPayloadReplacementStrings");
  screen.Save(payload.window);
}

VVD_SCREEN(ICMPv4TypeTree) {
  QWidget window;
  window.setObjectName("VSTICMPv4RemoveMessages");
  window.setMinimumSize(520, 760);
  auto* layout = new QVBoxLayout(&window);
  tICMPv4TypeModel model;
  auto* view = new QTreeView(&window);
  view->setModel(&model);
  view->setUniformRowHeights(true);
  // Has to come after setModel, since it expands the rows the model has at that moment.
  view->expandAll();
  view->header()->resizeSection(0, 90);
  view->header()->resizeSection(1, 60);
  layout->addWidget(view);
  // Checks the fourth top-level row through the model, as a click on its box would, so the tree
  // shows a checked entry among unchecked ones.
  model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole);
  screen.Save(window);
}

VVD_SCREEN(EditVLANID) {
  TFormEditVLANID dialog;
  dialog.show();
  screen.Save(dialog);
}

VVD_SCREEN(SelectAnonConversations) {
  vvd::tIPv4ConversationList conversations(4);
  for (std::size_t i = 0; i < conversations.size(); ++i) {
    conversations[i].IPv4AddressPair.Source.setValueFromString("10.0.0." + std::to_string(i + 1), 32);
    conversations[i].IPv4AddressPair.Destination.setValueFromString("192.168.1." + std::to_string(i + 10), 32);
  }
  TFormSelectAnonConversations picker;
  picker.prepareConversationlist(conversations);
  picker.show();
  // Selects the second row. The Rows flag extends the selection from column 0 over the whole row.
  picker.ConversationList().selectionModel()->select(picker.ConversationList().model()->index(1, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  screen.Save(picker);
}

/*
 * Connects the filter dialog's widgets to state_, which holds the values and judges them. Loading
 * goes from state_ to the widgets through ShowControls, and a user's change goes back through
 * ReadControls, which reads the whole dialog each time. Both end in UpdateView, which sets the
 * enabling, the marks, the notes and the Okay button from state_. showingControls_ keeps the two
 * directions apart, so that filling the widgets is not taken for an edit.
 */
#include "desktop/dialogs/filter_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <initializer_list>
#include <utility>

#include "desktop/dialogs/field_marks.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/shell/command_guard.h"
#include "ui_filter_editor_form.h"

namespace vvd::desktop {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }
std::string ToStd(const QString& text) { return text.toStdString(); }

// Equal text is left alone, because setText would move the cursor to the end and drop the undo
// history.
void SetText(QLineEdit& edit, const std::string& text) {
  if (edit.text() != ToQt(text)) edit.setText(ToQt(text));
}

// The prefix lists show lengths 128 down to 1; a length they do not hold selects nothing.
void SetPrefix(QComboBox& list, int length) { list.setCurrentIndex(MaskItemOfPrefixLength(length)); }
// With nothing selected, currentIndex is -1, and that is what gets converted.
int PrefixOf(const QComboBox& list) { return PrefixLengthOfMaskItem(list.currentIndex()); }

// The flag boxes in the order of the dialog, with their flags.
std::array<std::pair<QCheckBox*, tTCPFlags>, 8> FlagBoxes(const Ui::TFormEditFilter& ui) {
  // ShowControls and ReadControls both go through these pairs, so a flag is shown and read by the
  // same box. A new box also needs its place in the constructor's list of toggled connections.
  return {{{ui.CheckBoxFlagSYN, tcpSYN},
           {ui.CheckBoxFlagACK, tcpACK},
           {ui.CheckBoxFlagPSH, tcpPSH},
           {ui.CheckBoxFlagRST, tcpRST},
           {ui.CheckBoxFlagFIN, tcpFIN},
           {ui.CheckBoxFlagURG, tcpURG},
           {ui.CheckBoxFlagECN, tcpECN},
           {ui.CheckBoxFlagCWR, tcpCWR}}};
}

}  // namespace

TFormEditFilter::TFormEditFilter(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormEditFilter>()) {
  ui_->setupUi(this);
  for (QComboBox* list : {ui_->ComboBoxIPMaskBits, ui_->ComboBoxSourceIPMaskBits, ui_->ComboBoxDestinationIPMaskBits}) {
    QStringList lengths;
    // Item 0 is length 128 and item 127 is length 1, so length 24 stands at item 104. The lists
    // are filled before the signals are connected, so the selection that addItems makes does not
    // reach ReadControls.
    for (int length = 128; length >= 1; --length) lengths << QString::number(length);
    list->addItems(lengths);
  }
  // The box is never offered to the user, but its value still goes through ShowControls and
  // ReadControls, so a loaded filter keeps its TCPHandshake setting when other fields are edited.
  ui_->CheckBoxTCPHandshake->setVisible(false);
  ui_->CheckBoxTCPHandshake->setEnabled(false);

  // One handler serves every control. A new control must be connected here as well as handled in
  // ShowControls and ReadControls, or its edits reach state_ only when some other control changes.
  const auto read = [this] { ReadControls(); };
  for (QLineEdit* edit : {ui_->EditMAC, ui_->EditSourceMAC, ui_->EditDestinationMAC, ui_->EditIPAddress,
                          ui_->EditSourceIPAddress, ui_->EditDestinationIPAddress, ui_->EditPort, ui_->EditSourcePort,
                          ui_->EditDestinationPort, ui_->EditICMPType, ui_->EditFilterLabel})
    ConnectCommand(edit, &QLineEdit::textChanged, this, read);
  for (QComboBox* list : {ui_->ComboBoxEthernetMatchOn, ui_->ComboBoxIPMatchOn, ui_->ComboBoxPortsMatchOn,
                          ui_->ComboBoxIPMaskBits, ui_->ComboBoxSourceIPMaskBits, ui_->ComboBoxDestinationIPMaskBits,
                          ui_->ComboBoxPortProtocol, ui_->ComboBoxMatchICMP})
    ConnectCommand(list, &QComboBox::currentIndexChanged, this, read);
  for (QCheckBox* box : {ui_->CheckBoxFlagSYN, ui_->CheckBoxFlagACK, ui_->CheckBoxFlagPSH, ui_->CheckBoxFlagRST,
                         ui_->CheckBoxFlagFIN, ui_->CheckBoxFlagURG, ui_->CheckBoxFlagECN, ui_->CheckBoxFlagCWR,
                         ui_->CheckBoxTCPHandshake})
    ConnectCommand(box, &QCheckBox::toggled, this, read);
  ConnectCommand(ui_->ButtonOkay, &QPushButton::clicked, this, [this] {
    // Asks state_ at the moment of the click instead of relying on the button's enabling alone.
    if (state_.OkayEnabled()) accept();
  });
  ConnectCommand(ui_->ButtonCancel, &QPushButton::clicked, this, [this] { reject(); });
  for (QLineEdit* edit : {ui_->EditMAC, ui_->EditSourceMAC, ui_->EditDestinationMAC})
    InstallKeyFilter(*edit, kMACAddressCharacters);
  for (QLineEdit* edit : {ui_->EditIPAddress, ui_->EditSourceIPAddress, ui_->EditDestinationIPAddress})
    InstallKeyFilter(*edit, kIPAddressCharacters);
  // The ICMP type shares the character set of the ports.
  for (QLineEdit* edit : {ui_->EditPort, ui_->EditSourcePort, ui_->EditDestinationPort, ui_->EditICMPType})
    InstallKeyFilter(*edit, kPortCharacters);
  InstallKeyFilter(*ui_->EditFilterLabel, kFilterLabelCharacters);
  // Comes last, when the prefix lists are filled. It brings widgets and state_ into agreement
  // before the first edit, which matters because ReadControls takes over every field and not just
  // the changed one.
  clear();
}

TFormEditFilter::~TFormEditFilter() = default;

void TFormEditFilter::clear() {
  state_.clear();
  ShowControls();
}

void TFormEditFilter::PresetFilterSettings(std::uint8_t Mode) {
  state_.PresetFilterSettings(Mode);
  ShowControls();
}

// Like clear and PresetFilterSettings, this changes state_ first and then shows it, replacing
// whatever the dialog held before.
void TFormEditFilter::PrepareForm(const tFrameFilter& Filter) {
  state_.PrepareForm(Filter);
  ShowControls();
}

// Refreshes only the view. The contents from the last use are still there, so a caller who wants
// others must call clear, PresetFilterSettings or PrepareForm before showing the dialog.
void TFormEditFilter::showEvent(QShowEvent* event) {
  UpdateView();
  QDialog::showEvent(event);
}

void TFormEditFilter::ShowControls() {
  // The setters below raise the same signals as a user's edit. Without this flag, loading a filter
  // with a new MAC and port 80 would go wrong: setting the MAC would make ReadControls store the
  // old port text in state_ before EditPort had received the 80.
  showingControls_ = true;
  const FilterEditorControls& c = state_.Controls();
  ui_->ComboBoxEthernetMatchOn->setCurrentIndex(c.EthernetMatchOn);
  SetText(*ui_->EditMAC, c.MAC);
  SetText(*ui_->EditSourceMAC, c.SourceMAC);
  SetText(*ui_->EditDestinationMAC, c.DestinationMAC);

  ui_->ComboBoxIPMatchOn->setCurrentIndex(c.IPMatchOn);
  SetText(*ui_->EditIPAddress, c.IPAddress);
  SetText(*ui_->EditSourceIPAddress, c.SourceIPAddress);
  SetText(*ui_->EditDestinationIPAddress, c.DestinationIPAddress);
  SetPrefix(*ui_->ComboBoxIPMaskBits, c.IPPrefixLength);
  SetPrefix(*ui_->ComboBoxSourceIPMaskBits, c.SourceIPPrefixLength);
  SetPrefix(*ui_->ComboBoxDestinationIPMaskBits, c.DestinationIPPrefixLength);

  ui_->ComboBoxPortsMatchOn->setCurrentIndex(c.PortsMatchOn);
  SetText(*ui_->EditPort, c.Port);
  SetText(*ui_->EditSourcePort, c.SourcePort);
  SetText(*ui_->EditDestinationPort, c.DestinationPort);
  // The items come from state_, so the list is rebuilt at each showing. The index has to be set
  // after that, since clear drops the selection and the first item added becomes the current one.
  ui_->ComboBoxPortProtocol->clear();
  for (const std::string& item : state_.ProtocolItems()) ui_->ComboBoxPortProtocol->addItem(ToQt(item));
  ui_->ComboBoxPortProtocol->setCurrentIndex(c.PortProtocol);
  for (const auto& [box, flag] : FlagBoxes(*ui_)) box->setChecked(c.Flags.contains(flag));
  ui_->CheckBoxTCPHandshake->setChecked(c.TCPHandshake);

  ui_->ComboBoxMatchICMP->setCurrentIndex(c.MatchICMP);
  SetText(*ui_->EditICMPType, c.ICMPType);
  SetText(*ui_->EditFilterLabel, c.FilterLabel);
  // Reset before UpdateView, which changes no field's contents and so needs no guard.
  showingControls_ = false;
  UpdateView();
}

void TFormEditFilter::ReadControls() {
  if (showingControls_) return;
  // Starts from a copy of the current values, so whatever has no widget here is carried over
  // unchanged.
  FilterEditorControls c = state_.Controls();
  c.EthernetMatchOn = ui_->ComboBoxEthernetMatchOn->currentIndex();
  c.MAC = ToStd(ui_->EditMAC->text());
  c.SourceMAC = ToStd(ui_->EditSourceMAC->text());
  c.DestinationMAC = ToStd(ui_->EditDestinationMAC->text());

  c.IPMatchOn = ui_->ComboBoxIPMatchOn->currentIndex();
  c.IPAddress = ToStd(ui_->EditIPAddress->text());
  c.SourceIPAddress = ToStd(ui_->EditSourceIPAddress->text());
  c.DestinationIPAddress = ToStd(ui_->EditDestinationIPAddress->text());
  // Fields that are disabled at the moment are read too, so their contents survive a change of the
  // match choice and back.
  c.IPPrefixLength = PrefixOf(*ui_->ComboBoxIPMaskBits);
  c.SourceIPPrefixLength = PrefixOf(*ui_->ComboBoxSourceIPMaskBits);
  c.DestinationIPPrefixLength = PrefixOf(*ui_->ComboBoxDestinationIPMaskBits);

  c.PortsMatchOn = ui_->ComboBoxPortsMatchOn->currentIndex();
  c.Port = ToStd(ui_->EditPort->text());
  c.SourcePort = ToStd(ui_->EditSourcePort->text());
  c.DestinationPort = ToStd(ui_->EditDestinationPort->text());
  c.PortProtocol = ui_->ComboBoxPortProtocol->currentIndex();
  // Flags without a box (a filter from elsewhere may hold them) stay as they are.
  for (const auto& [box, flag] : FlagBoxes(*ui_)) {
    if (box->isChecked())
      c.Flags.include(flag);
    else
      c.Flags.exclude(flag);
  }
  c.TCPHandshake = ui_->CheckBoxTCPHandshake->isChecked();

  c.MatchICMP = ui_->ComboBoxMatchICMP->currentIndex();
  c.ICMPType = ToStd(ui_->EditICMPType->text());
  c.FilterLabel = ToStd(ui_->EditFilterLabel->text());
  // Nothing is written back to the widgets after this, so the cursor stays put while the user
  // types. If setControls altered a value, the dialog would go on showing the typed one until the
  // next ShowControls.
  state_.setControls(std::move(c));
  UpdateView();
}

void TFormEditFilter::UpdateView() {
  UpdateMatchControls();
  // Validate judges state_, not the widgets, so state_ must be up to date before UpdateView is
  // called.
  const std::vector<FieldProblem> problems = state_.Validate();
  // Valid fields belong in this list too, because passing them with no problem is what removes an
  // old mark. Problems are matched by object name. One for a widget not listed here would disable
  // Okay without showing the user why, so a new check needs its widget added.
  MarkFields({ui_->EditMAC, ui_->EditSourceMAC, ui_->EditDestinationMAC, ui_->EditIPAddress, ui_->ComboBoxIPMaskBits,
              ui_->EditSourceIPAddress, ui_->ComboBoxSourceIPMaskBits, ui_->EditDestinationIPAddress,
              ui_->ComboBoxDestinationIPMaskBits, ui_->EditPort, ui_->EditSourcePort, ui_->EditDestinationPort,
              ui_->EditICMPType},
             problems);
  ui_->ButtonOkay->setEnabled(problems.empty());

  const std::array<std::pair<QLabel*, FilterEditorGroup>, 4> notes{{{ui_->LabelEthernetKeptPart, FilterEditorGroup::Ethernet},
                                                                    {ui_->LabelIPKeptPart, FilterEditorGroup::IP},
                                                                    {ui_->LabelPortsKeptPart, FilterEditorGroup::Ports},
                                                                    {ui_->LabelICMPKeptPart, FilterEditorGroup::ICMP}}};
  // A group without a note hides its label instead of leaving an empty line.
  for (const auto& [label, group] : notes) {
    const std::string note = state_.KeptPartNote(group);
    label->setText(ToQt(note));
    label->setVisible(!note.empty());
  }
}

void TFormEditFilter::UpdateMatchControls() {
  const FilterEditorControls& c = state_.Controls();
  // The three lists stand for the single address or port, the source and the destination, in that
  // order. Labels and prefix lists are switched together with the field they belong to.
  const auto enable = [](const GroupEnabling& enabling, std::initializer_list<QWidget*> single,
                         std::initializer_list<QWidget*> source, std::initializer_list<QWidget*> destination) {
    for (QWidget* widget : single) widget->setEnabled(enabling.Single);
    for (QWidget* widget : source) widget->setEnabled(enabling.Source);
    for (QWidget* widget : destination) widget->setEnabled(enabling.Destination);
  };
  // Enabling follows the values in state_, so ReadControls must store a new match choice before
  // this runs.
  enable(EnablingOfMatchOn(c.EthernetMatchOn), {ui_->LabelMAC, ui_->EditMAC}, {ui_->LabelSourceMAC, ui_->EditSourceMAC},
         {ui_->LabelDestinationMAC, ui_->EditDestinationMAC});
  enable(EnablingOfMatchOn(c.IPMatchOn), {ui_->LabelIPAddress, ui_->EditIPAddress, ui_->ComboBoxIPMaskBits},
         {ui_->LabelSourceIPAddress, ui_->EditSourceIPAddress, ui_->ComboBoxSourceIPMaskBits},
         {ui_->LabelDestinationIPAddress, ui_->EditDestinationIPAddress, ui_->ComboBoxDestinationIPMaskBits});
  enable(EnablingOfMatchOn(c.PortsMatchOn), {ui_->LabelPort, ui_->EditPort}, {ui_->LabelSourcePort, ui_->EditSourcePort},
         {ui_->LabelDestinationPort, ui_->EditDestinationPort});
}

}  // namespace vvd::desktop

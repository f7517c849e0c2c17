/*
 * Runs the summary window: one list per page over a model fed from a borrowed conversation
 * storage. Showing the window hands the storage to the models and starts a short timer, whose tick
 * fetches and rebuilds the lists; hiding takes the storage away again. Commands work on the flat
 * rows of the selection, and an extraction first turns those rows into filterList_ and
 * interfaceMapList_. Long steps pump the event queue, so rebuilding_, pumping_ and working_ guard
 * against re-entry, and closing is refused or postponed while a command or a rebuild is at work.
 */
#include "desktop/summary/form_conversation_summary.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QShowEvent>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <optional>

#include "base/log.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_label.h"
#include "desktop/summary/form_configure_conversation_display.h"
#include "desktop/summary/form_go_to_dialog.h"
#include "desktop/summary/form_multi_file_extract_settings.h"
#include "desktop/summary/status_panel_label.h"
#include "desktop/summary/extract_runner.h"
#include "desktop/summary/summary_csv_export.h"
#include "desktop/summary/summary_texts.h"
#include "base/general_helpers.h"
#include "desktop/summary/tcp_list_keys.h"
#include "desktop/summary/tcp_marks.h"
#include "ui_form_conversation_summary.h"

namespace vvd::desktop {
namespace {

// Time between the show event and the building of the lists, which gives the event loop a chance
// to draw the window first.
constexpr int kDisplayDelayMs = 100;
// A key release in the filter box restarts this interval, so the filter is applied once typing has
// paused for a second.
constexpr int kFilterDelayMs = 1000;

// Sets a flag for a scope (a rebuild, a pump, a command at work) and restores it however the scope ends.
class FlagScope {
public:
  // Remembers the value it found, so nested scopes leave the flag set until the outermost one
  // ends: a scope opened on a true flag restores true.
  explicit FlagScope(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = outer_; }
  // A copy would restore the flag a second time, at the wrong moment.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

private:
  bool& flag_;
  bool outer_;
};

// A first width for a column: its header with room for the sort arrow, wider for addresses,
// times and status texts.
int InitialColumnWidth(const QTreeView& list, std::string_view header, bool ipv6) {
  // The rules run in order, and the later ones replace or raise the earlier width. A header text
  // of 30 pixels gives max(58, 70) = 70, but 60 for "Index" and 100 when the header contains
  // "Bytes". Addresses, names, times and status get fixed widths, whatever the header measures.
  const int text = list.header()->fontMetrics().horizontalAdvance(QString::fromUtf8(header.data(), static_cast<int>(header.size())));
  int width = std::max(text + 28, 70);
  if (header.find("Bytes") != std::string_view::npos) width = std::max(width, 100);
  if (header == "Index") width = std::max(text + 28, 60);
  if (header.starts_with("Address")) width = ipv6 ? 250 : 130;
  if (header == "FQDN") width = 250;
  if (header == "Duration" || header == "First Seen") width = 150;
  if (header == "Status") width = 220;
  return width;
}

// The width that shows the column's texts whole, never narrower than its header: measured on
// the first 1,000 rows, as Qt measures a column for its contents, so that a list of a million
// rows is not read through. Addresses are the column whose texts vary most (an IPv6 address is
// two to forty characters long).
int ContentColumnWidth(const QTreeView& list, int column) {
  const QAbstractItemModel& model = *list.model();
  constexpr int kMeasuredRows = 1000;
  // The item's text margins (as the style draws them) and a little room.
  const int margin = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) + 6;
  const QFontMetrics metrics = list.fontMetrics();
  // Starting from the header means that an empty list still gets a usable width.
  int width = list.header()->fontMetrics().horizontalAdvance(model.headerData(column, Qt::Horizontal).toString()) + 28;
  const int rows = std::min(model.rowCount(), kMeasuredRows);
  for (int row = 0; row < rows; ++row)
    width = std::max(width, metrics.horizontalAdvance(model.index(row, column).data().toString()) + margin);
  return width;
}

// The rows of a selection: the ranges' heights added, without listing the rows (a parent row
// of the aggregated TCP list is not counted).
std::int64_t SelectedRowCount(const QItemSelection& selection, const SummaryListModel& model) {
  // The indexes of a range share one parent, so its first index tells whether the range holds
  // parents or sessions. Rows 4 to 9 add 9 - 4 + 1 = 6. Ranges over different columns of the same
  // rows would be counted twice, so this counts on whole rows being selected.
  std::int64_t rows = 0;
  for (const QItemSelectionRange& range : selection)
    if (model.FlatRow(range.topLeft()) >= 0) rows += range.bottom() - range.top() + 1;
  return rows;
}

// Visits the flat rows of the selection (parent rows skipped).
template <class Visit>
void ForEachSelectedRow(const QItemSelection& selection, const SummaryListModel& model, Visit&& visit) {
  for (const QItemSelectionRange& range : selection) {
    // The rows of a range are taken as consecutive flat rows: a range of height 3 that starts at
    // flat row 40 visits 40, 41 and 42. The ranges themselves come in the selection's order, so a
    // caller that needs the topmost row must compare.
    const int top = model.FlatRow(range.topLeft());
    if (top < 0) continue;
    for (int row = top; row <= top + range.bottom() - range.top(); ++row) visit(row);
  }
}

}  // namespace

TFormConversationSummary::TFormConversationSummary(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormConversationSummary>()) {
  // Creates the designed widgets, which the build steps below look up and add to, so it has to
  // come first.
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // Stands in until the first showing loads the stored settings; the paint context set at the end
  // of this constructor already needs the colours.
  settings_ = DefaultConversationDialogSettings();
  // True means that the next click on a header of that page sorts ascending.
  sortAscending_.fill(true);
  BuildLists();
  BuildStatusBar();
  BuildMenus();
  timerDisplayAll_ = new QTimer(this);
  timerDisplayAll_->setObjectName("TimerDisplayAll");
  timerDisplayAll_->setSingleShot(true);
  timerDisplayAll_->setInterval(kDisplayDelayMs);
  timerApplyFilter_ = new QTimer(this);
  timerApplyFilter_->setObjectName("TimerApplyFilter");
  // Unlike the display timer this one is not single-shot: once started by a key, it ticks every
  // second until the window is hidden.
  timerApplyFilter_->setInterval(kFilterDelayMs);
  // The dialogs live as long as the window, which keeps their values, such as the target
  // directory, from one use to the next.
  displayDialog_ = new TFormConfigureConversationDisplay(this);
  goToDialog_ = new TFormGoToDialog(this);
  multiFileDialog_ = new TFormMultiFileExtractSettings(this);
  // The menus show the keys; the TCP list's key handler runs them, once.
  for (QAction* action : menuActions_)
    if (action != nullptr) action->setShortcutContext(Qt::WidgetShortcut);
  // The filter sees the list's keys before the list does, so a key with a command can be consumed.
  List(SummaryPage::TCPConversations).installEventFilter(this);
  // Needs the timers, the headers and the selection models; the last exist only after BuildLists
  // has set the models.
  ConnectCommands();
  ui_->PageControlSummary->setCurrentIndex(0);
  UpdateTCPPaint();
}

TFormConversationSummary::~TFormConversationSummary() {
  // The lists go with the window after this body; they must not reach the models freed with it.
  for (QTreeView* list : lists_)
    if (list != nullptr) list->setModel(nullptr);
}

void TFormConversationSummary::BuildLists() {
  for (int number = 0; number < kSummaryPageCount; ++number) {
    const auto page = static_cast<SummaryPage>(number);
    const SummaryPageDescription& description = DescribePage(page);
    // The list is found by the object name in the page's description, so renaming it in the form
    // means changing the description too. A miss throws at once, before a null pointer gets into
    // lists_.
    auto* list = findChild<QTreeView*>(QString::fromUtf8(description.List.data(), static_cast<int>(description.List.size())));
    if (list == nullptr) throw std::logic_error("the summary window lacks a list");
    // Released from its smart pointer because the window, passed as the parent, frees the model.
    SummaryListModel* model = CreateSummaryListModel(page, this).release();
    list->setModel(model);
    // SortListByColumn does the sorting on a header click, so the view's own sorting stays off,
    // and the clickable header and its arrow are set up by hand.
    list->setSortingEnabled(false);
    QHeaderView* header = list->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no arrow: the rows stand in the list's own order until a header is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The TCP and UDP lists are not split by address family, so their address columns get the IPv6
    // width as well.
    const bool ipv6 = page == SummaryPage::IPv6Endpoints || page == SummaryPage::IPv6Conversations ||
                      page == SummaryPage::TCPConversations || page == SummaryPage::UDPConversations;
    // These are starting widths; SizeAddressColumns fits the address columns once there are rows
    // to measure.
    for (int column = 0; column < model->ColumnTotal(); ++column)
      header->resizeSection(column, InitialColumnWidth(*list, model->ColumnHeader(column), ipv6));
    models_[static_cast<std::size_t>(number)] = model;
    lists_[static_cast<std::size_t>(number)] = list;
  }
  // The name-resolution page exists for its page number; its list is never filled. It is no tab
  // at all: a hidden last tab leaves the tab bar scrolled past the others once they do not fit
  // (tabs drawn at the right, empty room and dead scroll arrows at the left). The tabs that do
  // not fit are reached with the bar's scroll arrows; captions stay whole.
  QTabWidget& tabs = *ui_->PageControlSummary;
  // Fetched before removeTab, which takes the page out of the tabs without deleting it. As it is
  // the last page, the other tabs keep indexes equal to their SummaryPage values, which ActivePage
  // and the captions rely on.
  QWidget* nameResolution = tabs.widget(static_cast<int>(SummaryPage::NameResolution));
  tabs.removeTab(static_cast<int>(SummaryPage::NameResolution));
  nameResolution->setParent(this);
  nameResolution->hide();
  tabs.setUsesScrollButtons(true);
  tabs.setElideMode(Qt::ElideNone);
}

void TFormConversationSummary::BuildStatusBar() {
  QStatusBar* bar = ui_->StatusBarSummary;
  // One minimum width per panel: the array must grow together with statusPanels_, because the loop
  // below indexes both.
  const std::array<int, 3> widths = {90, 380, 110};
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    auto* panel = new StatusPanelLabel(bar);
    panel->setObjectName(QString("StatusBarPanel%1").arg(i));
    panel->setMinimumWidth(widths[i]);
    // Panel 0 takes the room left: what an extraction did names its file or folder.
    bar->addWidget(panel, i == 0 ? 1 : 0);
    statusPanels_[i] = panel;
  }
  auto* label = new QLabel("Filter:", bar);
  label->setObjectName("LabelFilter");
  filterBox_ = new QLineEdit(bar);
  filterBox_->setObjectName("LabeledEditFilter");
  filterBox_->setMinimumWidth(180);
  label->setBuddy(filterBox_);
  // Permanent widgets sit at the right end of the bar, and a temporary status message does not
  // cover them.
  bar->addPermanentWidget(label);
  bar->addPermanentWidget(filterBox_);
  // Routes the box's keys through eventFilter to FilterKey before the box handles them.
  filterBox_->installEventFilter(this);
}

void TFormConversationSummary::BuildMenus() {
  using Item = SummaryMenuItem;
  // Files each action under its menu item. PrepareListMenu walks the whole array and uses each
  // entry as it is, so an item added to SummaryMenuItem must be put here too.
  const auto put = [this](Item item, QAction* action) { menuActions_[static_cast<std::size_t>(item)] = action; };
  // Files the action that stands for the submenu in its parent, so that PrepareListMenu can hide,
  // disable or rename the submenu as a whole like a single command.
  const auto submenu = [this](QMenu* parent, Item item, const char* name) {
    auto* menu = new QMenu(QString::fromUtf8(DesignedCaption(item).data(), static_cast<int>(DesignedCaption(item).size())), parent);
    menu->setObjectName(name);
    parent->addMenu(menu);
    menuActions_[static_cast<std::size_t>(item)] = menu->menuAction();
    return menu;
  };

  popupMenuConversation_ = new QMenu(this);
  popupMenuConversation_->setObjectName("PopupMenuConversationTreeView");
  QMenu* conversation = popupMenuConversation_;
  conversation->addAction(ui_->MenuConversationOpen);
  put(Item::ConversationOpen, ui_->MenuConversationOpen);
  QMenu* extract = submenu(conversation, Item::ConversationExtract, "MenuConversationExtract");
  extract->addAction(ui_->MenuConversationExtractToSingleFile);
  extract->addAction(ui_->MenuConversationExtractToMultipleFiles);
  put(Item::ConversationExtractToSingleFile, ui_->MenuConversationExtractToSingleFile);
  put(Item::ConversationExtractToMultipleFiles, ui_->MenuConversationExtractToMultipleFiles);
  QMenu* shark = submenu(conversation, Item::ConversationSharkFilter, "MenuConversationSharkFilter");
  // The order matters: position plus 1 becomes the action's tag, and ConnectCommands casts that
  // tag back to DisplayFilterKind. The second entry, A to B, gets 2.
  const std::array<std::pair<Item, QAction*>, 5> kinds = {{
      {Item::ConversationSharkFilterAToFromB, ui_->MenuConversationSharkFilterAToFromB},
      {Item::ConversationSharkFilterAToB, ui_->MenuConversationSharkFilterAToB},
      {Item::ConversationSharkFilterBToA, ui_->MenuConversationSharkFilterBToA},
      {Item::ConversationSharkFilterAToAny, ui_->MenuConversationSharkFilterAToAny},
      {Item::ConversationSharkFilterBToAny, ui_->MenuConversationSharkFilterBToAny},
  }};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    kinds[i].second->setData(static_cast<int>(i + 1));  // the kind's tag, 1 to 5
    shark->addAction(kinds[i].second);
    put(kinds[i].first, kinds[i].second);
  }
  conversation->addAction(ui_->MenuConversationCopyCellToClipboard);
  put(Item::ConversationCopyCellToClipboard, ui_->MenuConversationCopyCellToClipboard);
  QMenu* lookup = submenu(conversation, Item::ConversationLookup, "MenuConversationLookup");
  lookup->addAction(ui_->MenuConversationLookupIPAPI);
  put(Item::ConversationLookupIPAPI, ui_->MenuConversationLookupIPAPI);
  conversation->addSeparator();
  conversation->addAction(ui_->MenuConversationToggleMarker);
  put(Item::ConversationToggleMarker, ui_->MenuConversationToggleMarker);
  conversation->addAction(ui_->MenuConversationPreviousMark);
  put(Item::ConversationPreviousMark, ui_->MenuConversationPreviousMark);
  conversation->addAction(ui_->MenuConversationNextMark);
  put(Item::ConversationNextMark, ui_->MenuConversationNextMark);
  conversation->addAction(ui_->MenuConversationUnmarkAll);
  put(Item::ConversationUnmarkAll, ui_->MenuConversationUnmarkAll);
  QMenu* goTo = submenu(conversation, Item::ConversationGoTo, "MenuConversationGoTo");
  goTo->addAction(ui_->MenuConversationGoToRow);
  put(Item::ConversationGoToRow, ui_->MenuConversationGoToRow);
  QMenu* view = submenu(conversation, Item::ConversationView, "MenuConversationView");
  view->addAction(ui_->MenuConversationToggleHighlight);
  view->addAction(ui_->MenuConversationToggleAggregated);
  put(Item::ConversationToggleHighlight, ui_->MenuConversationToggleHighlight);
  put(Item::ConversationToggleAggregated, ui_->MenuConversationToggleAggregated);
  conversation->addSeparator();
  conversation->addAction(ui_->MenuConversationExportToCSV);
  put(Item::ConversationExportToCSV, ui_->MenuConversationExportToCSV);
  conversation->addAction(ui_->MenuConversationConfigureDisplay);
  put(Item::ConversationConfigureDisplay, ui_->MenuConversationConfigureDisplay);

  popupMenuEndpoint_ = new QMenu(this);
  popupMenuEndpoint_->setObjectName("PopupMenuEndpointTreeView");
  popupMenuEndpoint_->addAction(ui_->MenuEndpointOpen);
  put(Item::EndpointOpen, ui_->MenuEndpointOpen);
  QMenu* extractTo = submenu(popupMenuEndpoint_, Item::EndpointExtract, "MenuEndpointExtract");
  extractTo->addAction(ui_->MenuEndpointExtractToSingleFile);
  extractTo->addAction(ui_->MenuEndpointExtractToMultipleFiles);
  put(Item::EndpointExtractToSingleFile, ui_->MenuEndpointExtractToSingleFile);
  put(Item::EndpointExtractToMultipleFiles, ui_->MenuEndpointExtractToMultipleFiles);
  popupMenuEndpoint_->addAction(ui_->MenuCreateEndpointSharkFilter);
  put(Item::EndpointSharkFilter, ui_->MenuCreateEndpointSharkFilter);
  popupMenuEndpoint_->addSeparator();
  popupMenuEndpoint_->addAction(ui_->MenuEndpointExportToCSV);
  put(Item::EndpointExportToCSV, ui_->MenuEndpointExportToCSV);
  popupMenuEndpoint_->addAction(ui_->MenuEndpointConfigureDisplay);
  put(Item::EndpointConfigureDisplay, ui_->MenuEndpointConfigureDisplay);

  popupMenuMergeFilter_ = new QMenu(this);
  popupMenuMergeFilter_->setObjectName("PopupMenuMergeFilter");
  popupMenuMergeFilter_->addAction(ui_->MenuAddAsMergeFilter);
  put(Item::AddAsMergeFilter, ui_->MenuAddAsMergeFilter);

  // Stays empty here; PrepareHeaderMenu fills it anew with the columns of the list whose header
  // was clicked.
  popupMenuHeader_ = new QMenu(this);
  popupMenuHeader_->setObjectName("PopupMenuHeaderColumnSelector");
}

// The last argument settles what a command does while other work is going on. Commands that write
// files, open something or add filters pass WhileBusy::Refuse; the timers and the commands on
// view, marks, settings and clipboard pass Run. The double click on a row leaves it at the
// default.
void TFormConversationSummary::ConnectCommands() {
  ConnectCommand(timerDisplayAll_, &QTimer::timeout, this, [this] { DisplayConversationStore(); }, WhileBusy::Run);
  ConnectCommand(timerApplyFilter_, &QTimer::timeout, this, [this] { ApplyFilterTick(); }, WhileBusy::Run);
  ConnectCommand(ui_->PageControlSummary, &QTabWidget::currentChanged, this, [this](int page) { PageChanged(page); },
                 WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationCopyCellToClipboard, &QAction::triggered, this,
                 [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(cellTextCache_)); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationConfigureDisplay, &QAction::triggered, this, [this] { ConfigureDisplay(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuEndpointConfigureDisplay, &QAction::triggered, this, [this] { ConfigureDisplay(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationToggleMarker, &QAction::triggered, this, [this] { ToggleRowMarker(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationUnmarkAll, &QAction::triggered, this, [this] { UnmarkAll(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationNextMark, &QAction::triggered, this, [this] { NextMark(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationPreviousMark, &QAction::triggered, this, [this] { PreviousMark(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationGoToRow, &QAction::triggered, this, [this] { GoToRow(); }, WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationToggleHighlight, &QAction::triggered, this, [this] { ToggleHighlightMode(); },
                 WhileBusy::Run);
  ConnectCommand(ui_->MenuConversationToggleAggregated, &QAction::triggered, this, [this] { ToggleAggregatedMode(); },
                 WhileBusy::Run);
  // The display filters act on the list the menu was opened on.
  const auto popupPage = [this] {
    // The list is looked up when the command runs, not when it is connected. If popupTree_ matches
    // no list, the active page is used.
    for (int number = 0; number < kSummaryPageCount; ++number)
      if (lists_[static_cast<std::size_t>(number)] == popupTree_) return static_cast<SummaryPage>(number);
    return ActivePage();
  };
  // The handlers take popupPage by copy, since they run after this function's locals are gone.
  for (QAction* action : {ui_->MenuConversationSharkFilterAToFromB, ui_->MenuConversationSharkFilterAToB,
                          ui_->MenuConversationSharkFilterBToA, ui_->MenuConversationSharkFilterAToAny,
                          ui_->MenuConversationSharkFilterBToAny})
    ConnectCommand(action, &QAction::triggered, this, [this, action, popupPage] {
      CopyDisplayFilter(popupPage(), static_cast<DisplayFilterKind>(action->data().toInt()));
    }, WhileBusy::Run);
  // The filter picker adds to the set without emptying it.
  ConnectCommand(ui_->MenuAddAsMergeFilter, &QAction::triggered, this, [this, popupPage] { BuildFilterSetFromSelection(popupPage()); },
                 WhileBusy::Refuse);
  for (QAction* action : {ui_->MenuConversationExtractToSingleFile, ui_->MenuEndpointExtractToSingleFile})
    ConnectCommand(action, &QAction::triggered, this, [this, popupPage] { ExtractSelectionToFile(popupPage()); },
                   WhileBusy::Refuse);
  for (QAction* action : {ui_->MenuConversationExtractToMultipleFiles, ui_->MenuEndpointExtractToMultipleFiles})
    ConnectCommand(action, &QAction::triggered, this, [this, popupPage] { ExtractSelectionPerRow(popupPage()); },
                   WhileBusy::Refuse);
  for (QAction* action : {ui_->MenuConversationExportToCSV, ui_->MenuEndpointExportToCSV})
    ConnectCommand(action, &QAction::triggered, this, [this, popupPage] { ExportListToCsv(popupPage()); },
                   WhileBusy::Refuse);
  for (QAction* action : {ui_->MenuConversationOpen, ui_->MenuEndpointOpen})
    ConnectCommand(action, &QAction::triggered, this, [this, popupPage] { OpenSelection(popupPage()); },
                   WhileBusy::Refuse);
  ConnectCommand(ui_->MenuConversationLookupIPAPI, &QAction::triggered, this, [this] { LookupCellAddress(); },
                 WhileBusy::Refuse);
  // The endpoint menu has a single filter command, so its kind is fixed here and not read from a
  // tag.
  ConnectCommand(ui_->MenuCreateEndpointSharkFilter, &QAction::triggered, this,
                 [this, popupPage] { CopyDisplayFilter(popupPage(), DisplayFilterKind::AToFromB); }, WhileBusy::Run);
  for (int number = 0; number < kSummaryPageCount; ++number) {
    // A fresh constant in each pass, captured by value, so that each list reports its own page
    // even when another one is active.
    const auto page = static_cast<SummaryPage>(number);
    QTreeView* list = lists_[static_cast<std::size_t>(number)];
    // The selection model belongs to the model set in BuildLists; setting another model on the
    // list later would leave this connection on the old one.
    ConnectCommand(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, page] { UpdateSelection(page); },
                   WhileBusy::Run);
    ConnectCommand(list, &QAbstractItemView::doubleClicked, this, [this, page] { OpenSelection(page); });
    ConnectCommand(list->header(), &QHeaderView::sectionClicked, this,
                   [this, page](int column) { SortListByColumn(page, column); }, WhileBusy::Run);
    ConnectCommand(
        list->header(), &QWidget::customContextMenuRequested, this,
        [this, page, list](const QPoint& position) {
          PrepareHeaderMenu(page).popup(list->header()->viewport()->mapToGlobal(position));
        },
        WhileBusy::Run);
    ConnectCommand(
        list, &QWidget::customContextMenuRequested, this,
        [this, page, list](const QPoint& position) {
          if (QMenu* menu = PrepareListMenu(page, position)) menu->popup(list->viewport()->mapToGlobal(position));
        },
        WhileBusy::Run);
  }
}

// ---- Accessors ----------------------------------------------------------------------------------

TCPConversationListModel& TFormConversationSummary::TCPModel() {
  // The cast is unchecked and counts on CreateSummaryListModel making this type for the TCP page.
  return static_cast<TCPConversationListModel&>(Model(SummaryPage::TCPConversations));
}

SummaryPage TFormConversationSummary::ActivePage() const {
  // A tab widget without a current page reports -1, which the clamp turns into page 0.
  return static_cast<SummaryPage>(std::clamp(ui_->PageControlSummary->currentIndex(), 0, kSummaryPageCount - 1));
}

QLabel& TFormConversationSummary::StatusPanel(int panel) {
  if (panel < 0 || panel >= static_cast<int>(statusPanels_.size()))
    throw std::out_of_range("the summary's status bar has the panels 0 to 2");
  return *statusPanels_[static_cast<std::size_t>(panel)];
}

QLineEdit& TFormConversationSummary::FilterBox() { return *filterBox_; }

void TFormConversationSummary::SetSettings(const tConversationDialogSettings& settings) {
  settings_ = settings;
  UpdateTCPPaint();
}

// Keeps the pointer only. The models receive it at the next showing, so the lists do not follow a
// storage set while the window is open.
void TFormConversationSummary::SetConversationStore(tConversationStorage* store) {
  const log::MethodScope scope("TFormConversationSummary.AssignNewConversationStore");
  conversationStore_ = store;
}

// ---- Showing ------------------------------------------------------------------------------------

void TFormConversationSummary::showEvent(QShowEvent* event) {
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored. They must not clear the filter or build the lists again.
  if (!event->spontaneous()) {
    RunGuarded([this] {
      filterList_.Clear();
      interfaceMapList_.clear();
      // Loaded at the first showing that finds the flag set; after that, settings_ is what counts.
      if (loadSettings_) {
        settings_ = LoadConversationListSettings(preferences_);
        loadSettings_ = false;
        UpdateTCPPaint();
      }
      if (firstShow_ || settings_.RememberPage) {
        // Tells PageChanged that the program moves the page. It could otherwise start a rebuild
        // here, before the models have their storage.
        changingPageItself_ = true;
        ui_->PageControlSummary->setCurrentIndex(InitialPageOf(settings_));
        changingPageItself_ = false;
        firstShow_ = false;
      }
      filterBox_->clear();
      // What an extraction of an earlier showing did (perhaps over another file set) is told no more.
      StatusPanel(0).clear();
      StatusPanel(0).setToolTip({});
      cellTextCache_.clear();
      format_ = NumberFormatOf(QLocale::system());
      // The storage may have changed since the last showing: no row may point into it any more.
      for (SummaryListModel* model : models_) {
        model->SetNumberFormat(format_);
        model->SetStorage(conversationStore_);
      }
      // The lists are built from the timer's tick, after this event has returned; hiding the
      // window before then cancels it.
      timerDisplayAll_->start();
      setWindowTitle(QString::fromStdString(SummaryWindowCaption(WindowLabel())));
    });
  }
  QDialog::showEvent(event);
}

void TFormConversationSummary::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    // A tick after this point would rebuild lists whose models have just lost their storage.
    timerDisplayAll_->stop();
    timerApplyFilter_->stop();
    // The storage may change once the window is closed (a scan adds to it), and the next
    // showing builds the lists anew: no row is kept pointing into it, nor its memory held.
    for (SummaryListModel* model : models_) model->SetStorage(nullptr);
  }
  QDialog::hideEvent(event);
}

void TFormConversationSummary::done(int result) {
  // QDialog's accept() and reject() both end here, so neither Escape nor a button can close the
  // window while an extraction or an export still writes to its panels.
  if (working_) return;
  QDialog::done(result);
}

void TFormConversationSummary::closeEvent(QCloseEvent* event) {
  // During an extraction or an export the request is dropped; during a rebuild, below, it is
  // remembered and carried out afterwards.
  if (working_) {
    event->ignore();
    return;
  }
  if (rebuilding_) {
    // Closed when the lists are built: no list is taken away under its own rebuild.
    closeAfterRebuild_ = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TFormConversationSummary::PumpQueue() {
  // Timers still fire while the queue is pumped. ApplyFilterTick and PageChanged look at this flag
  // and return, so that neither starts a rebuild in the middle of another step.
  const FlagScope pumping(pumping_);
  // Clicks and keys stay in the queue for a later pass of the event loop, so the user cannot start
  // a command from inside a running one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- Rebuilding ---------------------------------------------------------------------------------

void TFormConversationSummary::DisplayConversationStore() {
  // A call that arrives through the event pump leaves the rebuild already at work to finish.
  if (rebuilding_) return;
  {
    // The inner block clears the flag before CloseIfAsked runs, so the window is closed, and its
    // models emptied, when no list is under construction.
    const FlagScope rebuilding(rebuilding_);
    for (int number = 0; number < kSummaryListPageCount; ++number) {
      const auto page = static_cast<SummaryPage>(number);
      if (page == SummaryPage::TCPConversations) {
        // One parent per address pair needs the pairs' order; the fetch brings the storage's marks.
        tTabValues& tab = TabValues(page);
        TCPModel().FetchInOrder(tab.AggregatedMode ? csmIPPair : csmStandard);
        // 0 stands for no current mark; the index held until now belonged to the numbering before
        // the fetch.
        tab.currentmarkedrow = 0;
      } else {
        Model(page).Fetch();
      }
      RebuildPage(page);
      SizeAddressColumns(page);
    }
  }
  CloseIfAsked();
}

// Called after a full fetch only, so a rebuild for a filter or a new aggregation leaves column
// widths set by hand as they are.
void TFormConversationSummary::SizeAddressColumns(SummaryPage page) {
  QTreeView& list = List(page);
  const SummaryListModel& model = Model(page);
  for (int column = 0; column < model.ColumnTotal(); ++column)
    if (model.ColumnHeader(column).starts_with("Address")) list.header()->resizeSection(column, ContentColumnWidth(list, column));
}

void TFormConversationSummary::DisplayPage(SummaryPage page) {
  {
    const FlagScope rebuilding(rebuilding_);
    RebuildPage(page);
  }
  // Inside an outer rebuild the flag is still set here, and the outer one answers the request to
  // close.
  if (!rebuilding_) CloseIfAsked();
}

void TFormConversationSummary::RebuildPage(SummaryPage page) {
  switch (page) {
    case SummaryPage::MACEndpoints: DisplayMACEndpoints(); break;
    case SummaryPage::IPv4Endpoints: DisplayIPv4Endpoints(); break;
    case SummaryPage::IPv6Endpoints: DisplayIPv6Endpoints(); break;
    case SummaryPage::MACConversations: DisplayMACConversations(); break;
    case SummaryPage::IPv4Conversations: DisplayIPv4Conversations(); break;
    case SummaryPage::IPv6Conversations: DisplayIPv6Conversations(); break;
    case SummaryPage::TCPConversations: DisplayTCPConversations(); break;
    case SummaryPage::UDPConversations: DisplayUDPConversations(); break;
    case SummaryPage::NameResolution: break;
  }
}

void TFormConversationSummary::DisplayMACEndpoints() { RebuildList(SummaryPage::MACEndpoints); }
void TFormConversationSummary::DisplayIPv4Endpoints() { RebuildList(SummaryPage::IPv4Endpoints); }
void TFormConversationSummary::DisplayIPv6Endpoints() { RebuildList(SummaryPage::IPv6Endpoints); }
void TFormConversationSummary::DisplayMACConversations() { RebuildList(SummaryPage::MACConversations); }
void TFormConversationSummary::DisplayIPv4Conversations() { RebuildList(SummaryPage::IPv4Conversations); }
void TFormConversationSummary::DisplayIPv6Conversations() { RebuildList(SummaryPage::IPv6Conversations); }
void TFormConversationSummary::DisplayTCPConversations() { RebuildList(SummaryPage::TCPConversations); }
void TFormConversationSummary::DisplayUDPConversations() { RebuildList(SummaryPage::UDPConversations); }

void TFormConversationSummary::RebuildList(SummaryPage page) {
  if (page == SummaryPage::NameResolution) return;
  const SummaryPageDescription& description = DescribePage(page);
  StatusPanel(1).setText(QString::fromUtf8(description.UpdatingText.data(), static_cast<int>(description.UpdatingText.size())));
  // Lets the text be painted before the rebuild holds up the event loop.
  PumpQueue();
  SummaryListModel& model = Model(page);
  QTreeView& list = List(page);
  const bool tcp = page == SummaryPage::TCPConversations;
  tTabValues& tab = TabValues(page);
  if (tcp) {
    // Taken before Rebuild, which drops the selection. The session's index is kept and not its
    // row, because a filter can move the session to another row; 0 means that there is nothing to
    // scroll back to.
    const int selected = FirstSelectedRow(page);
    tab.CurrentRow = selected >= 0 ? model.RowIndex(selected) : 0;
    // Comes before Rebuild, so that the rows are laid out in the mode the tab asks for.
    TCPModel().SetAggregated(tab.AggregatedMode);
  }
  model.Rebuild(tab.Filter);
  if (tcp) {
    list.setRootIsDecorated(tab.AggregatedMode);
    if (tab.AggregatedMode) {
      // The first column is indented under the parents: it keeps room for its numbers.
      const int indexWidth = InitialColumnWidth(list, model.ColumnHeader(0), true) + list.indentation();
      // The column is only ever widened here, so a larger width set by hand stays.
      if (list.header()->sectionSize(0) < indexWidth) list.header()->resizeSection(0, indexWidth);
      // Painting is held back so that expanding all the parents is drawn once and not parent by
      // parent.
      list.setUpdatesEnabled(false);
      list.expandAll();
      list.setUpdatesEnabled(true);
    }
  }
  // Rows show in the list's order again.
  list.header()->setSortIndicator(-1, Qt::AscendingOrder);
  // The caption carries both the shown and the total count, so the effect of a filter can be read
  // on the tab. The page number serves as the tab index.
  ui_->PageControlSummary->setTabText(
      static_cast<int>(page), QString::fromStdString(PageCaption(description.CaptionStem, model.ShownCount(), model.TotalCount())));
  StatusPanel(1).clear();
  UpdateHiddenColumnCount();
  PumpQueue();
  if (tcp && tab.CurrentRow > 0) ScrollTCPRowToCentre(tab.CurrentRow);
}

void TFormConversationSummary::CloseIfAsked() {
  if (!closeAfterRebuild_) return;
  // Cleared before reject(), so that one request closes the window once and does not close the
  // next showing too.
  closeAfterRebuild_ = false;
  reject();
}

// ---- The filter ---------------------------------------------------------------------------------

void TFormConversationSummary::ApplyFilterTick() {
  if (rebuilding_ || pumping_) return;  // the next tick looks again
  const SummaryPage page = ActivePage();
  tTabValues& tab = TabValues(page);
  // Each page keeps its own filter. FilterTick sets the box's text against it and tells whether
  // the list must be rebuilt; if not, the tick ends without touching the list, which matters
  // because the timer keeps ticking.
  const FilterStep step = FilterTick(filterBox_->text().toStdString(), tab.Filter);
  tab.Filter = step.Page;
  if (!step.Rebuild) return;
  StatusPanel(1).setText("Applying filter");
  PumpQueue();
  DisplayPage(page);
  StatusPanel(1).clear();
  PumpQueue();
}

void TFormConversationSummary::PageChanged(int number) {
  // A change made by the program is no user's choice, and one that arrives during a rebuild or a
  // pump would nest a second rebuild in the first.
  if (changingPageItself_ || rebuilding_ || pumping_) return;
  if (number < 0 || number >= kSummaryListPageCount) return;
  const auto page = static_cast<SummaryPage>(number);
  tTabValues& tab = TabValues(page);
  const FilterStep step = FilterOnPageChange(filterBox_->text().toStdString(), tab.Filter, settings_.ClearFilterOnChange);
  // Stored before DisplayPage, because the rebuild reads the filter from the tab.
  tab.Filter = step.Page;
  if (step.ClearBox) filterBox_->clear();
  // A rebuilt list has no selection (the rebuild clears panel 1); a page shown as it was has the
  // selection it kept, whose totals replace those of the page left (panel 1, and the frames an
  // extraction from this page counts on).
  if (step.Rebuild)
    DisplayPage(page);
  else
    ShowSelectionTotals(page);
  UpdateHiddenColumnCount();
}

// Returning true keeps a key from the watched widget. Both halves of a key stroke pass through
// here: commands act on the release, but the press has to be caught as well, or the widget or the
// dialog would react to it first.
bool TFormConversationSummary::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filterBox_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
    return FilterKey(event);
  if (watched == &List(SummaryPage::TCPConversations) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
    return onVSTKeyUp(static_cast<QKeyEvent*>(event));
  return QDialog::eventFilter(watched, event);
}

bool TFormConversationSummary::FilterKey(QEvent* event) {
  const auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyPress) {
    // Escape belongs to the box: the dialog would close on it.
    if (key->key() == Qt::Key_Escape) return true;
    // Keys without text, such as the arrows, pass through to the box, and a character the box does
    // not accept is swallowed. Converting to UCS-4 judges a character outside the basic plane as a
    // whole and not by half of its surrogate pair.
    const QString text = key->text();
    if (!text.isEmpty() && !FilterBoxAcceptsCharacter(text.toUcs4().value(0))) return true;
    return false;
  }
  // On the release the box already holds the new text. start() begins the interval anew: releases
  // at 0, 400 and 700 ms lead to the first tick at 1,700 ms.
  RunGuarded([this, escape = key->key() == Qt::Key_Escape] {
    if (escape) filterBox_->clear();
    timerApplyFilter_->start(kFilterDelayMs);
  });
  // The release of Escape is consumed like its press; the other releases go on to the box.
  return key->key() == Qt::Key_Escape;
}

// ---- Selection, sorting, columns ---------------------------------------------------------------

void TFormConversationSummary::UpdateSelection(SummaryPage page) {
  // The paint context holds the number of selected rows, so it is renewed even when the selection
  // has become empty and the function returns below.
  if (page == SummaryPage::TCPConversations) UpdateTCPPaint();
  const int lastRow = ShowSelectionTotals(page);
  if (lastRow < 0) return;
  tTabValues& tab = TabValues(page);
  tab.CurrentRow = Model(page).RowIndex(lastRow);
  if (page == SummaryPage::TCPConversations) {
    // The highlighting works with the time span of the current session, which is its first to its
    // last frame.
    const tTCPConversation& session = TCPModel().SessionRecord(tab.CurrentRow);
    tab.HighlightTimeEdges.FirstFrameTime = session.FirstFrameTime;
    tab.HighlightTimeEdges.LastFrameTime = session.LastFrameTime;
    // A second update is needed because the time edges were not known at the first one.
    UpdateTCPPaint();
  }
  PumpQueue();
}

// Adds up the frames and bytes of the selected rows, shows them in panel 1 and returns the last
// row visited, or -1 without a selection. UpdateSelection makes that row the current one.
int TFormConversationSummary::ShowSelectionTotals(SummaryPage page) {
  const QItemSelection selection = List(page).selectionModel()->selection();
  SummaryListModel& model = Model(page);
  const std::int64_t selectedRows = SelectedRowCount(selection, model);
  // selectedStats_ keeps its former totals here. The extraction commands end at their empty filter
  // set before they would read them.
  if (selectedRows == 0) {
    StatusPanel(1).clear();
    return -1;
  }
  // Starts from zero, as the loop adds to it. TotalFrames is handed to a later extraction as the
  // number of frames to expect.
  selectedStats_ = {};
  int lastRow = -1;
  ForEachSelectedRow(selection, model, [&](int row) {
    const RowTotals totals = model.Totals(row);
    selectedStats_.TotalFrames += totals.Frames;
    selectedStats_.TotalBytes += totals.Bytes;
    lastRow = row;
  });
  StatusPanel(1).setText(QString::fromStdString(
      SelectionStatusText(selectedRows, selectedStats_.TotalFrames, selectedStats_.TotalBytes, format_)));
  return lastRow;
}

void TFormConversationSummary::SortListByColumn(SummaryPage page, int column) {
  if (rebuilding_) return;
  QTreeView& list = List(page);
  // The direction is kept per page and not per column: it flips after each sort, so a click on
  // another column goes on with the alternation.
  const bool ascending = sortAscending_[static_cast<std::size_t>(page)];
  const int firstRow = FirstSelectedRow(page);
  // A persistent index follows its session through the sort; a plain one would afterwards name
  // whichever session had moved into the old row.
  const QPersistentModelIndex firstSelected = firstRow >= 0 ? Model(page).IndexOfRow(firstRow) : QModelIndex();
  Model(page).SortByColumn(column, ascending);
  list.header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  sortAscending_[static_cast<std::size_t>(page)] = !ascending;
  if (firstSelected.isValid()) list.scrollTo(firstSelected, QAbstractItemView::PositionAtCenter);
}

QMenu& TFormConversationSummary::PrepareHeaderMenu(SummaryPage page) {
  QTreeView* list = &List(page);
  popupTree_ = list;
  popupMenuHeader_->clear();
  SummaryListModel& model = Model(page);
  for (int column = 0; column < model.ColumnTotal(); ++column) {
    const std::string_view header = model.ColumnHeader(column);
    QAction* action = popupMenuHeader_->addAction(QString::fromUtf8(header.data(), static_cast<int>(header.size())));
    action->setCheckable(true);
    action->setChecked(!list->header()->isSectionHidden(column));
    action->setData(column);
    // The action is its own context object. Clearing the menu at the next opening deletes the
    // action, and the connection ends with it.
    ConnectCommand(
        action, &QAction::triggered, action,
        [this, list, column](bool checked) {
          list->header()->setSectionHidden(column, !checked);
          UpdateHiddenColumnCount();
        },
        WhileBusy::Run);
  }
  return *popupMenuHeader_;
}

void TFormConversationSummary::UpdateHiddenColumnCount() {
  // Counts the columns of the active page, whichever page's rebuild or header menu asked for the
  // update.
  const QHeaderView* header = List(ActivePage()).header();
  int hidden = 0;
  for (int column = 0; column < header->count(); ++column)
    if (header->isSectionHidden(column)) ++hidden;
  StatusPanel(2).setText(QString::fromStdString(HiddenColumnsText(hidden)));
}

std::string TFormConversationSummary::onVSTGetHint(SummaryPage page, int row) {
  SummaryListModel& model = Model(page);
  // The hint needs the file list, and the row must be one of those shown; otherwise the text is
  // empty.
  if (fileList_ == nullptr || row < 0 || row >= model.ShownCount()) return {};
  return model.RowHint(*fileList_, row);
}

// ---- Menus --------------------------------------------------------------------------------------

QMenu* TFormConversationSummary::PrepareListMenu(SummaryPage page, const QPoint& position) {
  QTreeView& list = List(page);
  // Remembered because the commands run after the menu has closed and find their list through this
  // pointer.
  popupTree_ = &list;
  SummaryListModel& model = Model(page);
  const QModelIndex clicked = list.indexAt(position);
  SummaryMenuContext context;
  context.Mode = menuMode_;
  context.List = page;
  context.ListRows = model.ShownCount();
  context.SelectedRows = static_cast<int>(SelectedRowCount(list.selectionModel()->selection(), model));
  // The marks are looked up only while the TCP page is active; the other pages report none.
  context.MarkedRows = ActivePage() == SummaryPage::TCPConversations ? static_cast<int>(TCPModel().MarkedRowIndexes().size()) : 0;
  context.RowUnderPointer = clicked.isValid();
  if (clicked.isValid()) context.CellText = clicked.data().toString().toStdString();
  // SummaryMenuFor decides from the context alone which items show, which are enabled, what they
  // say and which menu opens. The loop below merely applies that, so a change of the menu rules
  // belongs there.
  const SummaryMenuState state = SummaryMenuFor(context);
  // Goes over the items of all the menus, including those that are not about to open.
  for (std::size_t i = 0; i < kSummaryMenuItemCount; ++i) {
    QAction* action = menuActions_[i];
    action->setVisible(state.Items[i].Visible);
    action->setEnabled(state.Items[i].Enabled);
    action->setText(QString::fromStdString(state.Items[i].Caption));
  }
  // The copy and lookup commands run later, when the pointer has left the cell, so its text is
  // kept now. If the copy item is hidden, the earlier text stays.
  if (state[SummaryMenuItem::ConversationCopyCellToClipboard].Visible && state.Menu == SummaryMenuKind::Conversation)
    cellTextCache_ = state.CellTextCache;
  switch (state.Menu) {
    case SummaryMenuKind::Endpoint: return popupMenuEndpoint_;
    case SummaryMenuKind::Conversation: return popupMenuConversation_;
    case SummaryMenuKind::MergeFilter: return popupMenuMergeFilter_;
    case SummaryMenuKind::None: break;
  }
  return nullptr;
}

// ---- The TCP list's commands ----------------------------------------------------------------

int TFormConversationSummary::FirstSelectedRow(SummaryPage page) {
  // Looks for the smallest row, as the ranges need not be in row order: 12, 5, 9 leave 12, then 5,
  // then 5. The result is -1 without a selected session.
  int first = -1;
  ForEachSelectedRow(List(page).selectionModel()->selection(), Model(page),
                     [&first](int row) { first = first < 0 ? row : std::min(first, row); });
  return first;
}

// Gathers everything the TCP list's colours depend on into one context. It must be called again
// after a change to the settings, the selection, the highlight mode or the time edges, because the
// model paints from the context it was last given.
void TFormConversationSummary::UpdateTCPPaint() {
  const SummaryPage page = SummaryPage::TCPConversations;
  QTreeView& list = List(page);
  const tTabValues& tab = TabValues(page);
  TCPPaintContext context;
  context.Colors = settings_.TCPColors;
  context.Palette = list.palette();
  context.Highlight = tab.HighlightMode;
  context.Edges = tab.HighlightTimeEdges;
  context.SelectedRows = static_cast<int>(SelectedRowCount(list.selectionModel()->selection(), Model(page)));
  TCPModel().SetPaintContext(std::move(context));
  // The sessions themselves have not changed, so the view is asked outright to draw its rows
  // again.
  list.viewport()->update();
}

void TFormConversationSummary::ScrollTCPRowToCentre(std::int32_t index) {
  const int row = TCPModel().RowOfIndex(index);
  // A session without a row, for instance one that the filter leaves out, is not scrolled to.
  if (row < 0) return;
  List(SummaryPage::TCPConversations).scrollTo(TCPModel().IndexOfRow(row), QAbstractItemView::PositionAtCenter);
}

void TFormConversationSummary::ConfigureDisplay() {
  displayDialog_->Fill(settings_);
  if (displayDialog_->exec() != QDialog::Accepted) return;
  settings_ = displayDialog_->Settings();
  // The function that stores the settings may be unset; they then hold for this window only.
  if (preferences_.StoreConversationListSettings) preferences_.StoreConversationListSettings(settings_);
  UpdateTCPPaint();
}

void TFormConversationSummary::ToggleRowMarker() {
  const SummaryPage page = SummaryPage::TCPConversations;
  TCPConversationListModel& model = TCPModel();
  tTabValues& tab = TabValues(page);
  // The indexes are collected first, so the marks change after the walk over the selection has
  // ended.
  std::vector<std::int32_t> indexes;
  ForEachSelectedRow(List(page).selectionModel()->selection(), model, [&](int row) { indexes.push_back(model.RowIndex(row)); });
  for (const std::int32_t index : indexes) {
    // Each session is switched on its own: with one marked and one unmarked session selected, the
    // two swap their states.
    const bool marked = !model.SessionMarked(index);
    model.SetSessionMarked(index, marked);
    // The last session switched decides where stepping through the marks goes on: from its index
    // if it is now marked, from 0 if not.
    tab.currentmarkedrow = marked ? index : 0;
  }
}

void TFormConversationSummary::UnmarkAll() {
  TCPModel().UnmarkAll();
  TabValues(SummaryPage::TCPConversations).currentmarkedrow = 0;
  List(SummaryPage::TCPConversations).viewport()->update();
}

void TFormConversationSummary::NextMark() {
  tTabValues& tab = TabValues(SummaryPage::TCPConversations);
  // The qualified name is needed because the member of the same name hides the free function. A
  // result of 0 means that there is no mark to go to, and the position stays.
  const std::int32_t next = vvd::desktop::NextMark(TCPModel().MarkedRowIndexes(), tab.currentmarkedrow);
  if (next == 0) return;
  tab.currentmarkedrow = next;
  ScrollTCPRowToCentre(next);
}

void TFormConversationSummary::PreviousMark() {
  tTabValues& tab = TabValues(SummaryPage::TCPConversations);
  const std::int32_t previous = vvd::desktop::PreviousMark(TCPModel().MarkedRowIndexes(), tab.currentmarkedrow);
  if (previous == 0) return;
  tab.currentmarkedrow = previous;
  ScrollTCPRowToCentre(previous);
}

void TFormConversationSummary::GoToRow() {
  if (goToDialog_->exec() != QDialog::Accepted) return;
  const std::optional<std::int32_t> index = GoToRowIndex(goToDialog_->Text());
  // A text that yields no index ends the command without a message, as does any page but the TCP
  // one.
  if (!index || ActivePage() != SummaryPage::TCPConversations) return;
  ScrollTCPRowToCentre(*index);
}

void TFormConversationSummary::ToggleHighlightMode() {
  tTabValues& tab = TabValues(SummaryPage::TCPConversations);
  // Any mode other than hlmNone is switched back to hlmNone. The time edges stay those of the
  // session selected last.
  tab.HighlightMode = tab.HighlightMode == hlmNone ? hlmTimeEmbedded : hlmNone;
  UpdateTCPPaint();
}

void TFormConversationSummary::ToggleAggregatedMode() {
  if (rebuilding_) return;
  const SummaryPage page = SummaryPage::TCPConversations;
  tTabValues& tab = TabValues(page);
  // Switched before the fetch and the rebuild, since both choose their order and layout by it.
  tab.AggregatedMode = !tab.AggregatedMode;
  {
    const FlagScope rebuilding(rebuilding_);
    // The fetch drops the rows and numbers the sessions anew: the selected session is taken
    // first, to be shown again under its new index.
    const int selected = FirstSelectedRow(page);
    // Position identifies the session across the fetch, which the row number and the index do not.
    // Without a selected session nothing is restored.
    const std::optional<std::uint32_t> session =
        selected >= 0 ? std::optional(TCPModel().Rows()[static_cast<std::size_t>(selected)].Position) : std::nullopt;
    TCPModel().FetchInOrder(tab.AggregatedMode ? csmIPPair : csmStandard);
    tab.currentmarkedrow = 0;
    DisplayTCPConversations();
    if (session) {
      // Set after the rebuild, because RebuildList fills CurrentRow from the selection, and the
      // fetch has dropped that by then.
      tab.CurrentRow = TCPModel().IndexOfPosition(*session);
      if (tab.CurrentRow > 0) ScrollTCPRowToCentre(tab.CurrentRow);
    }
  }
  CloseIfAsked();
}

// ---- Display filters ----------------------------------------------------------------------------

std::string TFormConversationSummary::SelectedDisplayFilter(SummaryPage page, DisplayFilterKind kind) {
  const SummaryListModel& model = Model(page);
  std::vector<DisplayFilterRow> rows;
  ForEachSelectedRow(List(page).selectionModel()->selection(), model, [&](int row) { rows.push_back(model.FilterRow(row)); });
  return DisplayFilterText(page, kind, rows);
}

void TFormConversationSummary::CopyDisplayFilter(SummaryPage page, DisplayFilterKind kind) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(SelectedDisplayFilter(page, kind)));
}

// ---- Filters from rows ---------------------------------------------------------------------------

void TFormConversationSummary::BuildFilterSetFromSelection(SummaryPage page) {
  const SummaryListModel& model = Model(page);
  // Only the interfaces are emptied here. filterList_ keeps its filters, so an extraction has to
  // clear it before calling, or rows chosen earlier would be extracted too.
  interfaceMapList_.clear();
  std::vector<int> rows;
  // The row numbers are copied before the loop, so that the selection is no longer being walked
  // when the callback below runs.
  ForEachSelectedRow(List(page).selectionModel()->selection(), model, [&](int row) { rows.push_back(row); });
  tInterfaceFileIDList interfaces;
  for (const int row : rows) {
    // The filter is returned, and the row's interfaces come back through the second argument. They
    // are merged into interfaceMapList_ before the next row uses the variable again.
    const tFrameFilter filter = model.RowFrameFilter(row, interfaces);
    interfaceMapList_ = MergeInterfaceFileIDLists(interfaceMapList_, interfaces);
    filterList_.AddFilter(filter);
    if (onAddFilterToList_) onAddFilterToList_(filter);
  }
}

// ---- Extraction ----------------------------------------------------------------------------------

void TFormConversationSummary::ExtractSelectionToFile(SummaryPage page) {
  filterList_.Clear();
  interfaceMapList_.clear();
  BuildFilterSetFromSelection(page);
  // Checked before the dialog, so that the user is not asked for a target that would not be used.
  if (filterList_.count() == 0 || fileList_ == nullptr) return;
  FileDialogRequest request;
  request.title = "Extract File";
  request.filter = "PCAPng (*.pcapng)|*.pcapng|Any File (*.*)|*.*";
  request.defaultExtension = "pcapng";
  const std::string target = Dialogs().SaveFile(request);
  // A cancelled dialog gives no name, which ends the command quietly.
  if (target.empty()) return;
  bool replace = false;
  if (platform::FileExists(target)) {
    if (AskBox(BoxKind::Confirmation, "Do you want to overwrite \"" + target + "\"?", {BoxButton::Yes, BoxButton::No}) !=
        BoxButton::Yes)
      return;
    // The extraction never replaces a file on its own: the user agreed here.
    replace = true;
  }
  // The selection holds a pointer to filterList_, so the set must stay as it is until
  // RunExtraction has returned.
  const ExtractSelection selection{fileList_, conversationStore_, &filterList_, interfaceMapList_, page,
                                   selectedStats_.TotalFrames};
  RunExtraction(selection, SingleFileParameters(selection, target, replace), target);
}

void TFormConversationSummary::ExtractSelectionPerRow(SummaryPage page) {
  filterList_.Clear();
  interfaceMapList_.clear();
  BuildFilterSetFromSelection(page);
  if (filterList_.count() == 0 || fileList_ == nullptr) return;
  // A directory is proposed only when none has been chosen, so an earlier choice is kept. With a
  // first input file in "/data/" the proposal is "/data/extract/".
  if (multiFileDialog_->TargetDirectory().empty() && fileList_->Count() > 0)
    multiFileDialog_->SetTargetDirectory(fileList_->getFile(1).FilePath() + "extract/");  // positions from 1
  if (multiFileDialog_->exec() != QDialog::Accepted) return;
  // The dialog counts its layer choices from 0 while the writer expects 2 to 4, so choice 1 means
  // layer 3. The value 0 is left for no truncation.
  const auto layer =
      static_cast<std::uint8_t>(multiFileDialog_->TruncateAfter() ? multiFileDialog_->TruncateAfterLayer() + 2 : 0);
  const ExtractSelection selection{fileList_, conversationStore_, &filterList_, interfaceMapList_, page,
                                   selectedStats_.TotalFrames};
  const std::string& folder = multiFileDialog_->TargetDirectory();
  // The place shown in the texts ends in a slash, which marks it as a folder; an empty folder
  // stays empty. The parameters take the folder as it is, since PerRowSchema adds its own slash.
  RunExtraction(selection, PerRowParameters(selection, folder, multiFileDialog_->FileFormat(), layer),
                folder.empty() || folder.back() == '/' ? folder : folder + "/");
}

ExtractOutcome TFormConversationSummary::RunExtraction(const ExtractSelection& selection,
                                                      const tExtractionParameters& parameters, const std::string& place) {
  ExtractOutcome outcome;
  // Panel 1 names the file being read meanwhile; the selection's totals come back after.
  const QString selectionText = StatusPanel(1).text();
  {
    // Closing the program (or an interrupt of an unattended run) stops the extraction.
    bool stop = false;
    // The function only sets the flag; the run ends when OnPoll next reports it. The flag is
    // declared before the scope and so outlives it.
    const BusyScope busy([&stop] { stop = true; });
    // While this is set, done() and closeEvent() refuse to close, so the window stays up for the
    // callbacks that write to its panels.
    const FlagScope working(working_);
    StatusPanel(0).setText("Status: Extracting frames");
    PumpQueue();
    const ExtractRunner runner({.OnNextFile =
                                    [this](const std::string& name) {
                                      StatusPanel(1).setText(QString::fromStdString(name));
                                      PumpQueue();
                                    },
                                .OnProgress =
                                    [this](int percent) {
                                      StatusPanel(0).setText(QString::fromStdString(ExtractProgressText(percent)));
                                      PumpQueue();
                                    },
                                .OnPoll =
                                    [this, &stop] {
                                      // Pumped before the flag is read: an event handled here may
                                      // set it, and the same poll then stops the run.
                                      PumpQueue();
                                      return stop;
                                    }});
    outcome = runner.Run(selection, parameters);
    const std::string done = ExtractDoneText(outcome, place, format_);
    // A failure is logged as an error and damaged input as a warning. The rest is verbose, which
    // includes a run that was stopped and met no damage.
    if (!outcome.Error.empty())
      log::Error(done + ": " + outcome.Error);
    else if (!outcome.Damage.empty())
      log::Warning(done);
    else
      log::Verbose(done);
    // The log page holds what the status bar and the box refer to it.
    if (onLogLine_)
      for (const std::string& line : ExtractLogLines(outcome, place, format_)) onLogLine_(line);
    // Each part shortened on its own: the output's name and the damage both stay in view.
    statusPanels_[0]->setTextParts(ExtractDoneParts(outcome, place, format_));
    // The panel may show its parts shortened, so the tool tip holds the whole text.
    StatusPanel(0).setToolTip(QString::fromStdString(done));
    StatusPanel(1).setText(selectionText);
    PumpQueue();
  }
  // Outside the block, so the box comes up when the busy scope and working_ have ended and the
  // panels show their final texts.
  if (!outcome.Error.empty())
    ShowBox(BoxKind::Error, outcome.Error);
  else if (outcome.DamageCostFrames)
    // Fewer frames than the rows count were extracted: said where it cannot be missed.
    ShowBox(BoxKind::Warning, ExtractDoneText(outcome, place, format_));
  return outcome;
}

bool TFormConversationSummary::EnsureWritableTempPath() {
  // Tested at each call, because a folder that could be written earlier may have gone or changed
  // its permissions since.
  if (!tempPath_.empty() && IsDirectoryWritable(tempPath_)) return true;
  ShowBox(BoxKind::Information, "Please select a temporary path to write the file");
  std::string folder = BrowseForFolder(tempPath_, "Select temporary path");
  // A cancelled choice gives an empty folder and ends in the same message as one that cannot be
  // written.
  if (folder.empty() || !IsDirectoryWritable(folder)) {
    ShowBox(BoxKind::Error, "Path does not allow creating files, aborting");
    return false;
  }
  // Gives the path the same form as the folder OpenSelection cuts from a file name, which keeps
  // its slash.
  if (folder.back() != '/') folder += '/';
  // Kept for the rest of the run, unless the main window sets it again when it next opens us.
  tempPath_ = std::move(folder);
  return true;
}

void TFormConversationSummary::OpenSelection(SummaryPage page) {
  if (page == SummaryPage::NameResolution || fileList_ == nullptr) return;
  // Exactly one row is opened. A parent row of the aggregated list counts as none, so a double
  // click on it does nothing here.
  if (SelectedRowCount(List(page).selectionModel()->selection(), Model(page)) != 1) return;
  // Settled before the filters are touched, so that giving up here leaves the filter set as it
  // was.
  if (!EnsureWritableTempPath()) return;
  filterList_.Clear();
  interfaceMapList_.clear();
  BuildFilterSetFromSelection(page);
  // No filter would extract every frame of every file.
  if (filterList_.count() == 0) return;
  const std::string target = OpenTemporaryFileName(tempPath_, WindowLabel());
  log::Verbose("Exporting frames to \"" + target + "\"");
  const ExtractSelection selection{fileList_, conversationStore_, &filterList_, interfaceMapList_, page,
                                   selectedStats_.TotalFrames};
  // Our own temporary file: the last Open's is replaced without asking.
  const ExtractOutcome outcome = RunExtraction(selection, SingleFileParameters(selection, target, true), target);
  // RunExtraction has already shown the error.
  if (!outcome.Error.empty()) return;
  // The desktop's opener takes no working folder; the line names the one the design had.
  const std::size_t slash = outcome.LastSourceFile.rfind('/');
  // The slash is kept: "/data/in.pcapng" gives "/data/". A name without a folder, or no file read
  // at all, falls back to the temporary path.
  const std::string folder = slash == std::string::npos ? tempPath_ : outcome.LastSourceFile.substr(0, slash + 1);
  log::Verbose("Running ShellExecute with filename \"" + target + "\" at \"" + folder + "\"");
  // An opener that was never set is treated like one that failed.
  if (!urlOpener_ || !urlOpener_(QUrl::fromLocalFile(QString::fromStdString(target)))) {
    // The file is fine: only the desktop had nothing to open it with.
    const std::string text = NoPCAPngApplicationText(target);
    log::Warning(text);
    ShowBox(BoxKind::Warning, text);
  }
}

void TFormConversationSummary::LookupCellAddress() {
  // Built from the cell text kept when the menu was opened, not from the current selection.
  // TolerantMode lets Qt encode stray characters in the result instead of rejecting them.
  const std::string address = IPLookupAddress(cellTextCache_);
  if (!urlOpener_ || !urlOpener_(QUrl(QString::fromStdString(address), QUrl::TolerantMode)))
    ShowBox(BoxKind::Error, "Error: could not open \"" + address + "\"");
}

// ---- CSV export ---------------------------------------------------------------------------------

void TFormConversationSummary::ExportListToCsv(SummaryPage page) {
  FileDialogRequest request;
  request.filter = "Comma separated values (*.csv)|*.csv|All Files (*.*)|*.*";
  request.defaultExtension = "csv";
  const std::string target = Dialogs().SaveFile(request);
  if (target.empty()) return;
  if (platform::FileExists(target)) {
    if (AskBox(BoxKind::Confirmation, "File \"" + target + "\" exists, overwrite?", {BoxButton::Yes, BoxButton::No}) !=
        BoxButton::Yes)
      return;
    // Removed before the export starts, so a file that cannot be replaced is reported before any
    // line is written. Both the answer and the file's absence are checked.
    if (!platform::RemoveFile(target) || platform::FileExists(target)) {
      ShowBox(BoxKind::Error, "Error: could not overwrite file, aborting");
      return;
    }
  }
  std::string error;
  {
    // In contrast to an extraction, no stop function is passed here. working_ keeps the window
    // open meanwhile, as the progress function writes to its panel.
    const BusyScope busy;
    const FlagScope working(working_);
    error = ExportSummaryListToCsv(Model(page), format_, target, [this](int percent) {
      StatusPanel(0).setText(QString("Status: Storing CSV Lines (%1% complete)").arg(percent));
      PumpQueue();
    });
    // The progress text goes away on success and on failure alike; a failure is told in the box
    // below.
    StatusPanel(0).clear();
    PumpQueue();
  }
  if (!error.empty()) ShowBox(BoxKind::Error, "Error: " + error);
}

bool TFormConversationSummary::onVSTKeyUp(QKeyEvent* event) {
  // The key's meaning also depends on whether any session is marked. A key without a command
  // returns false and reaches the list as usual.
  const TCPListCommand command =
      TCPListKeyCommand(event->key(), event->modifiers(), !TCPModel().MarkedRowIndexes().empty());
  if (command == TCPListCommand::None) return false;
  // The press is consumed too, so the list's own key handling does nothing; a held key acts once.
  if (event->type() != QEvent::KeyRelease || event->isAutoRepeat()) return true;
  RunGuarded([this, command] {
    switch (command) {
      case TCPListCommand::GoToRow: GoToRow(); break;
      case TCPListCommand::ToggleHighlight: ToggleHighlightMode(); break;
      case TCPListCommand::ToggleMarker: ToggleRowMarker(); break;
      case TCPListCommand::UnmarkAll: UnmarkAll(); break;
      case TCPListCommand::PreviousMark: PreviousMark(); break;
      case TCPListCommand::NextMark: NextMark(); break;
      case TCPListCommand::ToggleAggregated: ToggleAggregatedMode(); break;
      // The list of the active page, as the key goes to the TCP list only while it is shown.
      case TCPListCommand::CopyDisplayFilter: CopyDisplayFilter(ActivePage(), DisplayFilterKind::AToFromB); break;
      case TCPListCommand::None: break;
    }
  });
  return true;
}

}  // namespace vvd::desktop

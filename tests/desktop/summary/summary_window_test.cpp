// The summary window offscreen: over a real capture's storage, with a preferences stub, its
// filter box's keys, page changes, the header's sorting, and the main window's Tools entry.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "desktop/app/form_main.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/program_entry.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/window_label.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_configure_conversation_display.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/summary_texts.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/support/summary_fixture.h"
#include "fileset/tracefile_set_loader.h"
#include "loader/capture_frame_walk.h"
#include "loader/loader_factory.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;

// The storage of a capture, as a scan builds it; null when the file cannot be read.
std::unique_ptr<tConversationStorage> ScanCapture(const fs::path& path) {
  // The loader has to be opened and its file header read before frames can be walked. The number 1
  // given here is the file index set on the storage below, so frames and conversations refer to
  // the same file.
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader || !loader->openFile()) return nullptr;
  auto storage = std::make_unique<tConversationStorage>(path.string());
  storage->setCurrentFileIndex(1);
  loader->readTraceFileheader();
  ForEachLoaderFrame(*loader, [&](const tRawFrame& frame) { storage->AddFrame(frame); });
  // The derived values depend on all frames, so they are worked out once, after the last frame has
  // been added.
  storage->UpdateCalculatedValues();
  return storage;
}

// The first small capture of the corpus that fills the MAC, IPv4, TCP and UDP lists with
// several rows; null when the corpus holds none.
const tConversationStorage* SmallCaptureStorage() {
  // The scan runs on the first call and its result, even a null one, is kept for the rest of the
  // process. The storage is shared by its callers, so a test must not change it.
  static const std::unique_ptr<tConversationStorage> storage = []() -> std::unique_ptr<tConversationStorage> {
    for (const fs::path& path : test::CorpusCaptures(test::DecodedIntact)) {
      std::error_code error;
      // On failure file_size returns the largest value of its type, so an unreadable file is
      // already skipped by the size check; testing the error as well makes that explicit.
      if (fs::file_size(path, error) > 512 * 1024 || error) continue;
      auto scanned = ScanCapture(path);
      // Three TCP conversations are the least that will do, because the test below selects the
      // rows 0 and 2.
      if (scanned && scanned->GetTCPConversationCount() >= 3 && scanned->getUDPConversationCount() >= 1 &&
          scanned->GetIPv4EndpointCount() >= 2 && scanned->GetMACEndpointCount() >= 2)
        return scanned;
    }
    return nullptr;
  }();
  return storage.get();
}

// Counts the preferences' calls; a table with the settings given, or none.
struct PreferencesStub {
  // An empty table makes HasTCPColorTable answer false. RetrieveConversationListSettings
  // dereferences it without a check, so it may only be called after a true answer.
  std::optional<tConversationDialogSettings> table;
  int asked = 0;
  int retrieved = 0;

  ConversationListPreferences Functions() {
    // The functions hold a pointer to this stub, so the stub has to outlive the window they are
    // given to. The tests declare it before the window, which destroys it after the window.
    return {.HasTCPColorTable =
                [this] {
                  ++asked;
                  return table.has_value();
                },
            .RetrieveConversationListSettings =
                [this] {
                  ++retrieved;
                  return *table;
                },
            .StoreConversationListSettings = {}};
  }
};

class SummaryWindow : public testing::Test {
protected:
  // Processing the events delivers the show event, which starts the timer. Stopping the timer
  // before the direct call keeps the lists from being built a second time while a test is working
  // with them. The assertion also proves that each further showing starts the timer again.
  void Show(TFormConversationSummary& window) {
    window.show();
    QApplication::processEvents();
    // The lists are built 100 ms after the window appears; the test builds them now.
    ASSERT_TRUE(window.TimerDisplayAll().isActive());
    window.TimerDisplayAll().stop();
    window.DisplayConversationStore();
  }

  static QTabWidget& Tabs(TFormConversationSummary& window) { return *Find<QTabWidget>(&window, "PageControlSummary"); }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
};

TEST_F(SummaryWindow, ShowsTheListsOfARealCapture) {
  // The window takes a storage it may write to, while the shared one is handed out as const. The
  // cast is for that signature; this test only reads from the storage.
  tConversationStorage* storage = const_cast<tConversationStorage*>(SmallCaptureStorage());
  if (storage == nullptr) GTEST_SKIP() << "no small capture with TCP and UDP in the corpus";
  PreferencesStub preferences;
  TFormConversationSummary window;
  window.SetPreferences(preferences.Functions());
  window.SetConversationStore(storage);
  // The label is program-wide state, so it is set just for the showing and cleared before the
  // checks. The title still carries it afterwards, which shows that the title is composed while
  // the window appears and does not follow later changes.
  SetWindowLabel("bench 2");
  Show(window);
  SetWindowLabel("");

  EXPECT_EQ(window.windowTitle(), "Endpoint and Conversation Summary [bench 2]");
  EXPECT_EQ(window.TimerDisplayAll().interval(), 100);
  EXPECT_TRUE(window.TimerDisplayAll().isSingleShot());
  // The expected counts are taken from the storage's dictionaries and not from the window's
  // models, so a filter missing from both the caption and the list cannot go unnoticed.
  const auto foundInFrames = [](const auto& dictionary) {
    int count = 0;
    for (const auto& record : dictionary) count += IsFoundInFrames(record.Markers) ? 1 : 0;
    return count;
  };
  // Each list holds the records seen in frames: a pair learnt only from ARP, say, stays out.
  const int expected[kSummaryListPageCount] = {foundInFrames(storage->MACEndpoints()),
                                              foundInFrames(storage->IPv4Endpoints()),
                                              foundInFrames(storage->IPv6Endpoints()),
                                              foundInFrames(storage->MACConversations()),
                                              foundInFrames(storage->IPv4Conversations()),
                                              foundInFrames(storage->IPv6Conversations()),
                                              foundInFrames(storage->TCPConversations()),
                                              foundInFrames(storage->UDPConversations())};
  QTabWidget& tabs = Tabs(window);
  ASSERT_EQ(tabs.count(), kSummaryListPageCount);
  for (int page = 0; page < kSummaryListPageCount; ++page) {
    EXPECT_TRUE(tabs.isTabVisible(page)) << page;
    // The two numbers of a caption are shown and total rows. Nothing is filtered yet, so both are
    // the same count.
    EXPECT_EQ(tabs.tabText(page).toStdString(),
              PageCaption(DescribePage(static_cast<SummaryPage>(page)).CaptionStem, expected[page], expected[page]));
    EXPECT_EQ(window.List(static_cast<SummaryPage>(page)).model()->rowCount(), expected[page]);
  }
  // The name-resolution page is kept, with its list, but is no tab.
  const auto* nameResolution = Find<QWidget>(&window, "TabSheetNameResolution");
  ASSERT_NE(nameResolution, nullptr);
  EXPECT_TRUE(nameResolution->isHidden());
  EXPECT_EQ(tabs.indexOf(const_cast<QWidget*>(nameResolution)), -1);
  EXPECT_EQ(window.List(SummaryPage::NameResolution).model()->columnCount(), 11);
  EXPECT_EQ(tabs.currentIndex(), 0);
  EXPECT_EQ(window.StatusPanel(1).text(), "");

  // Two TCP rows selected: their frames and bytes in panel 1.
  tabs.setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  QTreeView& tcp = window.List(SummaryPage::TCPConversations);
  const tTCPConversationList sessions = storage->GetTCPConversationList(csmStandard);
  // Select adds to the selection and Rows widens it to all columns, so the second call keeps the
  // first row selected. Row 1 is left out on purpose: totals that covered the range from 0 to 2
  // would be wrong.
  tcp.selectionModel()->select(tcp.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tcp.selectionModel()->select(tcp.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The list has not been sorted, so a row of the view and the entry at the same position of the
  // standard list are the same session. Both directions count towards the totals.
  const auto frames = [&](std::size_t i) { return sessions[i].FramesSrcToDst + sessions[i].FramesDstToSrc; };
  const auto bytes = [&](std::size_t i) { return sessions[i].BytesSrcToDst + sessions[i].BytesDstToSrc; };
  EXPECT_EQ(window.StatusPanel(1).text().toStdString(),
            "Selected Rows: 2 -  Total Frames: " + GroupedNumberText(frames(0) + frames(2), window.Format()) +
                " - Total Bytes: " + GroupedNumberText(bytes(0) + bytes(2), window.Format()));
  // Row numbers in the tab values start at 1: the row selected last is model row 2, which gives 3.
  EXPECT_EQ(window.TabValues(SummaryPage::TCPConversations).CurrentRow, 3);
  EXPECT_EQ(window.SelectedStats().TotalBytes, bytes(0) + bytes(2));
  tcp.clearSelection();
  EXPECT_EQ(window.StatusPanel(1).text(), "");

  // Hidden columns through the header's column selector.
  QMenu& columns = window.PrepareHeaderMenu(SummaryPage::TCPConversations);
  ASSERT_EQ(columns.actions().size(), 19);
  EXPECT_EQ(columns.actions()[5]->text(), "Packets");
  EXPECT_TRUE(columns.actions()[5]->isChecked());
  columns.actions()[5]->trigger();
  EXPECT_TRUE(tcp.header()->isSectionHidden(5));
  EXPECT_EQ(window.StatusPanel(2).text(), "1 hidden Column");
  window.PrepareHeaderMenu(SummaryPage::TCPConversations).actions()[16]->trigger();
  EXPECT_EQ(window.StatusPanel(2).text(), "2 hidden Columns");
  EXPECT_FALSE(window.PrepareHeaderMenu(SummaryPage::TCPConversations).actions()[5]->isChecked());
  // Column 5 is shown again and only column 16 stays hidden. That one is left so on purpose, to
  // check after the second showing that hidden columns survive closing the window.
  window.PrepareHeaderMenu(SummaryPage::TCPConversations).actions()[5]->trigger();
  EXPECT_EQ(window.StatusPanel(2).text(), "1 hidden Column");

  // Closed, the window keeps no rows of the storage; a second showing reads no preferences and
  // keeps the page.
  window.hide();
  for (int page = 0; page < kSummaryListPageCount; ++page)
    EXPECT_EQ(window.Model(static_cast<SummaryPage>(page)).ShownCount(), 0) << page;
  Show(window);
  // The stub has no table, so the window asks once, learns that there is none and never fetches
  // the settings. A count of 2 would mean that the second showing read the preferences again.
  EXPECT_EQ(preferences.asked, 1);
  EXPECT_EQ(preferences.retrieved, 0);
  EXPECT_EQ(tabs.currentIndex(), static_cast<int>(SummaryPage::TCPConversations));
  EXPECT_EQ(tcp.model()->rowCount(), expected[6]);
  EXPECT_TRUE(tcp.header()->isSectionHidden(16));
}

// At the size it opens with the eight captions do not fit: whichever pages are chosen in turn,
// the chosen tab shows whole, the tabs start at the left of the bar (no empty room before them),
// every caption keeps its whole text, and the tabs fill the bar up to its scroll arrows.
TEST_F(SummaryWindow, EveryPageTabStaysReadableAndReachable) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 240, 90);
  TFormConversationSummary window;
  window.SetConversationStore(&storage);
  // With the opening size as its minimum the window cannot be laid out smaller, so the bar's width
  // stays the one a user meets first.
  window.setMinimumSize(window.size());
  Show(window);
  QTabWidget& tabs = Tabs(window);
  QTabBar& bar = *tabs.tabBar();
  tabs.setCurrentIndex(0);
  QApplication::processEvents();
  // This test is pointless if everything fits. With the first tab chosen the bar is not scrolled,
  // so a last tab ending beyond the bar's width proves that the captions overflow.
  ASSERT_GT(bar.tabRect(tabs.count() - 1).right(), bar.width()) << "the captions fit: nothing to scroll";
  // The order covers both ends and long jumps in both directions, and page 7 comes up twice, since
  // the scroll position depends on where the bar stood before.
  for (const int page : {7, 6, 0, 3, 5, 1, 7, 2, 4}) {
    SCOPED_TRACE(page);
    tabs.setCurrentIndex(page);
    QApplication::processEvents();
    // Where the scroll arrows begin.
    int end = bar.width();
    // The arrows lie over the right end of the bar, so the leftmost visible one limits the room
    // the tabs can use. Hidden buttons are skipped because their position means nothing.
    for (const QToolButton* arrow : bar.findChildren<QToolButton*>())
      if (arrow->isVisible()) end = std::min(end, arrow->x());
    ASSERT_LT(end, bar.width()) << "no scroll arrows";
    const QRect chosen = bar.tabRect(page);
    EXPECT_GE(chosen.left(), 0);
    EXPECT_LE(chosen.right(), end);
    EXPECT_LE(bar.tabRect(0).left(), 0) << "room before the first tab";
    // The right edge of a QRect is its last pixel, left + width - 1. A last tab that ends flush
    // against the arrows therefore has its right edge at end - 1.
    EXPECT_GE(bar.tabRect(tabs.count() - 1).right(), end - 1) << "room after the last tab";
    for (int tab = 0; tab < tabs.count(); ++tab)
      EXPECT_GE(bar.tabRect(tab).width(), bar.fontMetrics().horizontalAdvance(tabs.tabText(tab))) << "caption cut";
  }
}

// The address columns open as wide as their addresses: a long IPv6 address shows whole.
TEST_F(SummaryWindow, AddressColumnsFitTheirAddresses) {
  constexpr std::string_view kLongAddress = "2001:db8:8888:4444:2222:1111:abcd:ef01";
  tConversationStorage storage;
  tIPv6Endpoint endpoint;
  endpoint.initialize(1);
  endpoint.IPv6Address = test::IPv6(kLongAddress);
  // Without this marker the endpoint would count as not seen in frames and would be left out of
  // the list, and row 0 would not exist.
  endpoint.Markers.include(mFoundByIPv6);
  endpoint.FramesSent = 4;
  storage.AddIPv6Endpoint(endpoint);
  // The short address goes to side A, shown in column 1, and the long one to side B, shown in
  // column 3. One row thus holds both widths for the comparison at the end.
  storage.AddTCPConversation(
      test::TCPSessionRecord({.addressA = "2001:db8::1", .portA = 443, .addressB = kLongAddress, .portB = 51000}));
  TFormConversationSummary window;
  window.SetConversationStore(&storage);
  Show(window);
  const std::pair<SummaryPage, int> columns[] = {{SummaryPage::IPv6Endpoints, 1}, {SummaryPage::TCPConversations, 3}};
  for (const auto& [page, column] : columns) {
    QTreeView& list = window.List(page);
    // The cell's text is checked first, so that a width is never measured on a column that shows
    // something else.
    ASSERT_EQ(list.model()->index(0, column).data().toString().toStdString(), kLongAddress);
    const int text = list.fontMetrics().horizontalAdvance(QString::fromUtf8(kLongAddress.data(), kLongAddress.size()));
    // The text's bare width is not enough, since a cell has margins around its text. A column only
    // as wide as the text would cut its end off with dots.
    EXPECT_GT(list.header()->sectionSize(column), text + 8) << static_cast<int>(page);
  }
  // Short addresses leave a narrower column than a long one needs.
  EXPECT_LT(window.List(SummaryPage::TCPConversations).header()->sectionSize(1),
            window.List(SummaryPage::TCPConversations).header()->sectionSize(3));
}

// The stub's counters cover two showings of one window, so 1 and 1 at the end of each round mean
// that the second showing used the settings already read.
TEST_F(SummaryWindow, SettingsAreReadOnceAndChooseTheFirstPage) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage);
  struct Case {
    int initialPage;
    bool remember;
    int first;
    int second;  // after the user moved to page 2 and the window was shown again
  };
  // A page outside 0 to 7 falls back to page 0, as 9 and -3 show. Without RememberPage the initial
  // page counts only for the first showing and the user's page 2 stays. With it the initial page
  // is chosen at each showing: 6 comes back although the user had moved to 2.
  const Case cases[] = {{9, false, 0, 2}, {-3, true, 0, 0}, {6, false, 6, 2}, {6, true, 6, 6}};
  for (const Case& c : cases) {
    PreferencesStub preferences;
    preferences.table = DefaultConversationDialogSettings();
    preferences.table->InitialPage = c.initialPage;
    preferences.table->RememberPage = c.remember;
    TFormConversationSummary window;
    window.SetPreferences(preferences.Functions());
    window.SetConversationStore(&storage);
    Show(window);
    EXPECT_EQ(Tabs(window).currentIndex(), c.first) << c.initialPage;
    Tabs(window).setCurrentIndex(2);
    window.hide();
    Show(window);
    EXPECT_EQ(Tabs(window).currentIndex(), c.second) << c.initialPage;
    EXPECT_EQ(preferences.asked, 1);
    EXPECT_EQ(preferences.retrieved, 1);
  }
}

// The keys go through QTest and not through setText, because the box judges them in its key
// handling, where setText would not pass.
TEST_F(SummaryWindow, FilterBoxTakesItsKeysAndEscapeClearsItWithoutClosing) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage);
  TFormConversationSummary window;
  window.SetConversationStore(&storage);
  Show(window);
  QLineEdit& box = window.FilterBox();
  EXPECT_EQ(box.objectName(), "LabeledEditFilter");
  box.setFocus();
  // Typed brackets are swallowed one by one and the text around them arrives: "10.0[]!" leaves
  // "10.0!". Typing also starts the one-second timer, so the list is not filtered anew at each
  // key.
  QTest::keyClicks(&box, "10.0[]!");
  EXPECT_EQ(box.text(), "10.0!");
  EXPECT_TRUE(window.TimerApplyFilter().isActive());
  EXPECT_EQ(window.TimerApplyFilter().interval(), 1000);
  // Left puts the cursor before the "!", so Backspace takes the 0 and not the last character. This
  // shows that the box moves its cursor and edits as usual despite its own key handling.
  QTest::keyClick(&box, Qt::Key_Left);
  QTest::keyClick(&box, Qt::Key_Backspace);
  EXPECT_EQ(box.text(), "10.!");
  // The box has to use Escape up itself. If it passed the key on, the dialog would take it as a
  // request to close, as it does further down when the list has the focus.
  QTest::keyClick(&box, Qt::Key_Escape);
  EXPECT_EQ(box.text(), "");
  EXPECT_TRUE(window.isVisible());
  // Pasted text is not filtered.
  QGuiApplication::clipboard()->setText("[::1]:80");
  QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box.text(), "[::1]:80");
  // Escape elsewhere closes the window as dialogs do.
  window.List(SummaryPage::MACEndpoints).setFocus();
  QTest::keyClick(&window.List(SummaryPage::MACEndpoints), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(SummaryWindow, TicksAndPageChangesFilterTheActiveList) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage);
  // Both values of the setting run through the same steps. They part only at the last page change,
  // where the text is either carried over or cleared.
  for (const bool clearOnChange : {false, true}) {
    PreferencesStub preferences;
    preferences.table = DefaultConversationDialogSettings();
    preferences.table->ClearFilterOnChange = clearOnChange;
    TFormConversationSummary window;
    window.SetPreferences(preferences.Functions());
    window.SetConversationStore(&storage);
    Show(window);
    QTabWidget& tabs = Tabs(window);
    tabs.setCurrentIndex(static_cast<int>(SummaryPage::IPv4Endpoints));
    window.FilterBox().setText("192.168");
    // The tick is called directly instead of waiting the second out. It works on the page in
    // front, which is why the page is chosen before the text is set.
    window.ApplyFilterTick();
    // Two of the seven addresses match; the caption shows both numbers as soon as they differ.
    EXPECT_EQ(tabs.tabText(1), "IPv4 Addresses (2/7)");
    EXPECT_EQ(window.TabValues(SummaryPage::IPv4Endpoints).Filter.CurrentFilterStr, "192.168");
    window.ApplyFilterTick();  // unchanged: nothing more
    EXPECT_EQ(window.StatusPanel(1).text(), "");

    // The TCP page filtered by a socket; then the address page's text is carried over to it.
    tabs.setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
    // An address with a port is parsed into a socket filter, kept with the page next to the plain
    // text. The port is looked at again below to see that it does not outlast this text.
    window.FilterBox().setText("10.0.0.1:443");
    window.ApplyFilterTick();
    const int bySocket = window.Model(SummaryPage::TCPConversations).ShownCount();
    EXPECT_GT(bySocket, 0);
    EXPECT_EQ(window.TabValues(SummaryPage::TCPConversations).Filter.CurrentSocketFilter.Port, 443);
    tabs.setCurrentIndex(static_cast<int>(SummaryPage::IPv4Endpoints));
    // No tick follows this text. The change of page alone has to apply it to the page being
    // opened, or clear it there.
    window.FilterBox().setText("192.168");
    tabs.setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
    const tTabValues& tcp = window.TabValues(SummaryPage::TCPConversations);
    if (clearOnChange) {
      EXPECT_EQ(window.FilterBox().text(), "");
      EXPECT_EQ(tcp.Filter.CurrentFilterStr, "");
      // Clearing also has to undo the socket filter this page had before, so all 60 sessions are
      // back and not just the ones on port 443.
      EXPECT_EQ(window.Model(SummaryPage::TCPConversations).ShownCount(), 60);
    } else {
      EXPECT_EQ(tcp.Filter.CurrentFilterStr, "192.168");
      EXPECT_EQ(tcp.Filter.CurrentSocketFilter.Port, 0);  // not the socket of the text before
      const auto& model = window.Model(SummaryPage::TCPConversations);
      for (int row = 0; row < model.ShownCount(); ++row) {
        // A marked session stays in the list whatever the filter says, so a row may lack the
        // address if it carries a mark. The mark is looked up by the session's index, because a
        // row's position changes with the filter.
        const bool marked = static_cast<const TCPConversationListModel&>(model).SessionMarked(model.RowIndex(row));
        EXPECT_TRUE(marked || model.CellText(row, 1).starts_with("192.168") || model.CellText(row, 3).starts_with("192.168"))
            << row;
      }
    }
    EXPECT_EQ(tabs.tabText(6).toStdString(),
              PageCaption("TCP Conversations (", window.Model(SummaryPage::TCPConversations).ShownCount(), 60));
  }
}

// Panel 1 and the totals an extraction counts on are those of the page in front: a page shown
// again as it was (its filter unchanged) brings back its own selection's totals, one without a
// selection clears the panel, and the page left takes its totals with it.
TEST_F(SummaryWindow, APageChangeShowsTheTotalsOfThePagesOwnSelection) {
  // No filter text is set anywhere in this test, so going back to a page does not rebuild its list
  // and its selection is still there. The panel has to be filled from that selection, as no
  // selection signal comes.
  tConversationStorage storage;
  test::FillSummaryStorage(storage);
  TFormConversationSummary window;
  window.SetConversationStore(&storage);
  Show(window);
  QTabWidget& tabs = Tabs(window);
  // The expected totals are added up from the model row by row, apart from the window's own sums.
  // They are right only if the page had no selection before, since selecting adds to what is
  // there.
  const auto select = [&](SummaryPage page, std::initializer_list<int> rows) -> RowTotals {
    QTreeView& list = window.List(page);
    RowTotals totals;
    for (const int row : rows) {
      list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      totals.Frames += window.Model(page).Totals(row).Frames;
      totals.Bytes += window.Model(page).Totals(row).Bytes;
    }
    return totals;
  };
  const auto text = [&](std::int64_t rows, const RowTotals& totals) {
    return SelectionStatusText(rows, totals.Frames, totals.Bytes, window.Format());
  };
  const auto panel = [&] { return window.StatusPanel(1).text().toStdString(); };

  tabs.setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  const RowTotals tcp = select(SummaryPage::TCPConversations, {0, 2});
  ASSERT_EQ(panel(), text(2, tcp));
  tabs.setCurrentIndex(static_cast<int>(SummaryPage::IPv4Endpoints));
  EXPECT_EQ(panel(), "");
  const RowTotals ipv4 = select(SummaryPage::IPv4Endpoints, {1});
  // If both selections had the same bytes, the checks after the page changes could not tell which
  // page the totals came from.
  ASSERT_NE(ipv4.Bytes, tcp.Bytes);
  EXPECT_EQ(panel(), text(1, ipv4));
  EXPECT_EQ(window.SelectedStats().TotalBytes, ipv4.Bytes);

  tabs.setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  // Three things have to agree after each change: the page in front, the panel's text and the
  // stored totals. Checking the panel alone would miss totals left over from the other page.
  EXPECT_EQ(panel(), text(2, tcp));
  EXPECT_EQ(window.SelectedStats().TotalFrames, tcp.Frames);
  EXPECT_EQ(window.SelectedStats().TotalBytes, tcp.Bytes);
  tabs.setCurrentIndex(static_cast<int>(SummaryPage::IPv4Endpoints));
  EXPECT_EQ(panel(), text(1, ipv4));
  EXPECT_EQ(window.SelectedStats().TotalBytes, ipv4.Bytes);
}

TEST_F(SummaryWindow, HeaderClicksSortOneWayThenTheOtherAndKeepTheSelection) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 96, 30);
  TFormConversationSummary window;
  window.resize(1000, 400);
  window.SetConversationStore(&storage);
  Show(window);
  Tabs(window).setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  QTreeView& list = window.List(SummaryPage::TCPConversations);
  SummaryListModel& model = window.Model(SummaryPage::TCPConversations);
  // Rows 90 and 94 lie near the end of a list of which a 400 pixel high window shows only a part.
  // They are out of view at first, so seeing one after a sort means that the list was scrolled.
  list.selectionModel()->select(model.index(90, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list.selectionModel()->select(model.index(94, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // A sort moves rows about, but a session keeps its index. The selection is therefore remembered
  // by index and compared as a set, in which order does not count.
  const std::set<std::int32_t> selectedIndexes = {model.RowIndex(90), model.RowIndex(94)};
  // The click goes to the header's viewport, where its mouse events arrive. It lands a few pixels
  // inside the section, because QHeaderView takes a press right at the edge as the start of a
  // resize.
  const auto clickHeader = [&](int column) {
    QHeaderView* header = list.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  clickHeader(1);
  EXPECT_EQ(list.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  // Comparing neighbours is enough to prove the order of the whole list. Zero is allowed, since
  // several sessions can share an address.
  for (int row = 1; row < model.ShownCount(); ++row) ASSERT_LE(model.CompareShownRows(row - 1, row, 1), 0);
  // The row selected first (topmost) before a sort is scrolled into view after it.
  int topmost = model.ShownCount();
  // The selected rows may be returned in any order, so the topmost is searched for. It has to be
  // taken before the click, while the old order still stands.
  for (const QModelIndex& index : list.selectionModel()->selectedRows()) topmost = std::min(topmost, index.row());
  const std::int32_t first = model.RowIndex(topmost);
  // The direction turns with each click and not per column: column 3 has not been clicked before,
  // yet it comes out descending because the previous click sorted ascending.
  clickHeader(3);
  EXPECT_EQ(list.header()->sortIndicatorSection(), 3);
  EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
  for (int row = 1; row < model.ShownCount(); ++row) ASSERT_GE(model.CompareShownRows(row - 1, row, 3), 0);
  // The same two rows selected.
  const QModelIndexList selected = list.selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 2);
  std::set<std::int32_t> indexes;
  // -1 stands for not found. The assertion below stops the test in that case, before a row that
  // does not exist is asked for its place.
  int firstRow = -1;
  for (const QModelIndex& index : selected) {
    indexes.insert(model.RowIndex(index.row()));
    if (model.RowIndex(index.row()) == first) firstRow = index.row();
  }
  EXPECT_EQ(indexes, selectedIndexes);
  ASSERT_GE(firstRow, 0);
  // Intersecting is enough: the row has to be in view, at least in part, but not at a particular
  // height.
  EXPECT_TRUE(list.viewport()->rect().intersects(list.visualRect(model.index(firstRow, 0))));
  // A rebuild shows the list's order again without an indicator.
  window.DisplayPage(SummaryPage::TCPConversations);
  EXPECT_EQ(list.header()->sortIndicatorSection(), -1);
  // Indexes start at 1, so the first row holding index 1 shows that the rows are back in the order
  // of the storage.
  EXPECT_EQ(model.RowIndex(0), 1);
}

TEST_F(SummaryWindow, MenusTakeTheClickedCellAndCopyIt) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage);
  TFormConversationSummary window;
  window.resize(1000, 500);
  window.SetConversationStore(&storage);
  Show(window);
  Tabs(window).setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  QTreeView& list = window.List(SummaryPage::TCPConversations);
  // Positions are given in the coordinates of the list's viewport, as visualRect returns them. Row
  // 1, column 1 is an address cell, which the lookup entry needs.
  const QRect cell = list.visualRect(list.model()->index(1, 1));
  // Preparing a menu sets its texts and visible entries and remembers the cell without popping the
  // menu up, so the test does not block. The copy entry then works on the remembered cell and not
  // on a selection.
  QMenu* menu = window.PrepareListMenu(SummaryPage::TCPConversations, cell.center());
  ASSERT_EQ(menu, &window.PopupMenuConversationTreeView());
  const std::string address = window.Model(SummaryPage::TCPConversations).CellText(1, 1);
  EXPECT_EQ(window.MenuAction(SummaryMenuItem::ConversationCopyCellToClipboard).text().toStdString(),
            "Copy \"" + address + "\" to clipboard");
  EXPECT_TRUE(window.MenuAction(SummaryMenuItem::ConversationLookup).isVisible());
  EXPECT_EQ(window.PopupTree(), &list);
  window.MenuAction(SummaryMenuItem::ConversationCopyCellToClipboard).trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);
  // Outside the rows: no cell to copy.
  window.TabValues(SummaryPage::TCPConversations).Filter.CurrentFilterStr = "syn rejected";
  window.DisplayPage(SummaryPage::TCPConversations);
  // The click below goes 2 pixels above the viewport's bottom. The last row has to end higher than
  // 4 pixels above it, or the click would hit a cell after all.
  ASSERT_LT(list.visualRect(list.model()->index(list.model()->rowCount() - 1, 0)).bottom(), list.viewport()->height() - 4);
  window.PrepareListMenu(SummaryPage::TCPConversations, QPoint(5, list.viewport()->height() - 2));
  EXPECT_FALSE(window.MenuAction(SummaryMenuItem::ConversationCopyCellToClipboard).isVisible());
  EXPECT_EQ(window.PrepareListMenu(SummaryPage::MACEndpoints, QPoint(1, 1)), &window.PopupMenuEndpointTreeView());
  // The mode decides before the page does: the same position on the same page gave the
  // conversation menu above and gives the merge filter's menu now.
  window.SetMode(cmmExtractForm);
  EXPECT_EQ(window.PrepareListMenu(SummaryPage::TCPConversations, cell.center()), &window.PopupMenuMergeFilter());
}

TEST_F(SummaryWindow, TheMainWindowsToolsEntryOpensItOverTheFileSet) {
  std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(CommandLine());
  ASSERT_NE(windows, nullptr);
  TFormMain& main = *MainWindowOf(*windows);
  auto* summary = windows->Find<TFormConversationSummary>(WindowId::FormConversationSummary);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->parent(), &main);
  // The storage of the main window is filled directly instead of loading a capture, so the summary
  // can be compared with a known number of sessions.
  test::FillSummaryStorage(main.TraceSetLoader().ConversationStore());
  bool opened = false;
  // The entry opens the summary modally, so trigger() does not return until the window is closed.
  // The checks are queued beforehand and run inside the dialog's own event loop.
  QTimer::singleShot(0, summary, [&] {
    opened = summary->isVisible() && summary->isModal();
    // Addresses are compared, not contents: the summary has to work on the main window's own
    // storage and file list, so that it shows what is loaded there and not a copy.
    EXPECT_EQ(summary->ConversationStore(), &main.TraceSetLoader().ConversationStore());
    EXPECT_EQ(summary->TracefileList(), &main.TraceSetLoader().FileList());
    EXPECT_EQ(summary->Mode(), cmmMainForm);
    EXPECT_EQ(summary->TempPath(), main.Paths().TempPath);
    summary->TimerDisplayAll().stop();
    summary->DisplayConversationStore();
    EXPECT_EQ(summary->Model(SummaryPage::TCPConversations).ShownCount(), 60);
    // What its extractions did goes on the main window's log page.
    ASSERT_TRUE(summary->onLogLine());
    summary->onLogLine()("Extracted 2 frames into 1 file: \"/d/x.pcapng\"");
    EXPECT_THAT(Find<QPlainTextEdit>(&main, "RichEditLog")->toPlainText().toStdString(),
                testing::HasSubstr("Extracted 2 frames into 1 file: \"/d/x.pcapng\""));
    // This ends the modal loop; without it trigger() would never return and the test would hang.
    summary->reject();
  });
  auto* entry = Find<QAction>(&main, "MenuCommunicationDetails");
  // A disabled QAction ignores trigger(). The entry is enabled by hand because no capture was
  // loaded here.
  entry->setEnabled(true);
  entry->trigger();
  // If the queued checks had never run, the flag would still be false, so this also proves that
  // they took place.
  EXPECT_TRUE(opened);
  EXPECT_FALSE(summary->isVisible());
}

// A colour confirmed in the display settings is stored in "preferences.db" and is the
// summary's colour after a restart of the program.
TEST_F(SummaryWindow, DisplaySettingsSurviveARestart) {
  // The callback is held by reference. That is enough because trigger() blocks until the summary
  // is closed, so the callback runs while the caller's function object still exists.
  const auto openSummary = [](TFormMain& main, const std::function<void(TFormConversationSummary&)>& whileShown) {
    auto* summary = ProgramWindows::Current()->Find<TFormConversationSummary>(WindowId::FormConversationSummary);
    ASSERT_NE(summary, nullptr);
    QTimer::singleShot(0, summary, [summary, &whileShown] {
      // The timer is stopped and the lists are never built, as this test is about settings only.
      summary->TimerDisplayAll().stop();
      whileShown(*summary);
      summary->reject();
    });
    auto* entry = Find<QAction>(&main, "MenuCommunicationDetails");
    entry->setEnabled(true);
    entry->trigger();
  };
  {
    // The block around the first run destroys all its windows before the second run begins. What
    // the second run knows can then come only from the file.
    std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(CommandLine());
    ASSERT_NE(windows, nullptr);
    // The first run writes "preferences.db" (the start-up's question answered).
    auto* preferences = windows->Find<TFormPreferences>(WindowId::FormPreferences);
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->SavePreferences(MainWindowOf(*windows)->Paths().PreferencesFile));
    openSummary(*MainWindowOf(*windows), [](TFormConversationSummary& summary) {
      // The starting point is checked first: if the colour were already different, finding a
      // changed one after the restart would prove nothing.
      EXPECT_EQ(summary.Settings().TCPColors, DefaultConversationDialogSettings().TCPColors);
      // The picker is replaced by one that answers at once, so no colour dialog opens and waits
      // for a user.
      summary.DisplaySettingsDialog().SetColorPicker([](const QColor&, QWidget*) { return QColor(0x10, 0x20, 0x30); });
      // The display settings are a second modal dialog inside the first, so their steps are queued
      // before ConfigureDisplay() blocks, just as above.
      QTimer::singleShot(0, &summary, [&summary] {
        TFormConfigureConversationDisplay& dialog = summary.DisplaySettingsDialog();
        Find<QComboBox>(&dialog, "ComboBoxInitialPage")->setCurrentIndex(6);
        auto* colours = Find<QListWidget>(&dialog, "VSTTCPListColors");
        colours->setCurrentRow(8);
        // The signal is sent directly in place of a real double click, which would need the item's
        // place on the screen. It makes the dialog ask the picker for a colour for row 8.
        emit colours->itemDoubleClicked(colours->item(8));
        // Only the confirmation stores the choices; the page and the colour set above go into the
        // file together.
        Find<QPushButton>(&dialog, "ButtonOkay")->click();
      });
      summary.ConfigureDisplay();
    });
  }
  std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(CommandLine());
  ASSERT_NE(windows, nullptr);
  // The start-up step that reads the existing file.
  LoadOrCreatePreferences(*MainWindowOf(*windows));
  bool checked = false;
  openSummary(*MainWindowOf(*windows), [&checked](TFormConversationSummary& summary) {
    // Red 0x10, green 0x20 and blue 0x30 were picked. With blue stored highest this becomes
    // 0x00302010.
    EXPECT_EQ(summary.Settings().TCPColors[8], 0x00302010u);
    EXPECT_EQ(summary.Settings().InitialPage, 6);
    // The stored page is already in front although no list has been built, so it is chosen when
    // the window appears and not when the timer fires.
    EXPECT_EQ(summary.ActivePage(), SummaryPage::TCPConversations);
    checked = true;
  });
  // Without this the test would pass even if the summary had not opened the second time and none
  // of the checks above had run.
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace vvd::desktop

// The endpoint and conversation summary over a large generated storage, offscreen.
//
// The storage is made through the storage's Add operations: N TCP sessions over N/10 IPv4
// address pairs among N/50 addresses in 10 files (a tenth of them "SYN rejected"), N/10 UDP
// flows, the IPv4 endpoints and conversations and MAC records. The window is opened as the
// main window opens it, on the TCP page. Figures (counters, milliseconds and megabytes):
// shown_cpu_ms and csv_cpu_ms: the processor time of the same two steps (all threads), the
// figure to quote on a shared machine, where the wall clock also counts other programs' turns.
//   shown_ms        from the show to the eight lists built and the TCP page painted (the 100 ms
//                   deferral that lets the window paint first is not counted)
//   sort_ms         the TCP list sorted by its slowest column and painted (slowest_column)
//   filter_ms       the text "syn rejected" (about 10 % of the sessions) applied by a filter
//                   tick: tick to rebuilt and painted page
//   negated_ms      the same after "!" (about 90 %)
//   aggregate_ms    "Toggle Aggregated Mode" on: the sessions fetched again grouped by address
//                   pair, the list built with a parent per pair, expanded and painted
//                   (parents: their count)
//   aggregate_sort_ms  the aggregated list sorted by its slowest column of the flat list
//   flat_ms         the toggle off again: fetched in first-seen order, built and painted
// The TCP page is painted in its state colours and 1,000 sessions are marked.
//   csv_ms          the whole TCP list (marks removed first) exported to CSV in /tmp and
//                   put in place; csv_peak_growth_mb: how much the peak resident grew meanwhile
//   storage_mb      resident memory the storage added
//   peak_mb         peak resident memory of the process (VmHWM), storage included
// Goals at N = 1,000,000: shown < 1 s, sorted < 1 s, filtered < 0.5 s, peak < 1 GB, the
// aggregation toggle < 2 s, the CSV export < 5 s growing the peak by < 100 MB. Run each N
// in a process of its own for its peak (--benchmark_filter=BM_SummaryWindow/1000000).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "base/date_time.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/summary_csv_export.h"
#include "fileset/tracefile_list.h"
#include "storage/conversation_storage.h"

namespace vvd {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of the whole process (every thread), in milliseconds: on a shared machine
// the wall clock also counts the time others had the processors.
double ProcessorMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in megabytes.
double StatusMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

QApplication& Application() {
  static int argc = 1;
  static char name[] = "summary_bench";
  static char* argv[] = {name, nullptr};
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(argc, argv);
  return application;
}

tIPv4Address HostAddress(std::int64_t host) {
  tIPv4Address address;
  address.ValueAsLong = 0x0A000000u + static_cast<std::uint32_t>(host) + 1;  // 10.0.0.1 on
  return address;
}

tMACAddress HostMac(std::int64_t host) {
  tMACAddress mac;
  mac.RangeBytes = {0x02, 0x00, static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                    static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
  return mac;
}

tInterfaceFileIDList InterfacesOf(std::int32_t file) {
  tInterfaceFileIDList list;
  tInterfaceFileIDEntry entry;
  entry.initialize(file, 0);
  AddInterfaceFileID(list, entry);
  return list;
}

// The MAC endpoint of a host, with the traffic of its IPv4 endpoint.
tMACEndpoint MACEndpointOf(std::int64_t host, const tIPv4Endpoint& endpoint) {
  tMACEndpoint mac;
  mac.initialize(1);
  mac.MACAddress = HostMac(host);
  mac.Markers.include(mFoundByEthernet);
  mac.FramesSent = endpoint.FramesSent;
  mac.FramesReceived = endpoint.FramesReceived;
  mac.BytesSent = endpoint.BytesSent;
  mac.BytesReceived = endpoint.BytesReceived;
  mac.InterfaceList = InterfacesOf(1);
  return mac;
}

// The MAC conversation between hosts a and b, with the traffic of their IPv4 conversation.
tMACConversation MACConversationOf(std::int64_t a, std::int64_t b, const tIPv4Conversation& conversation) {
  tMACConversation mac;
  mac.initialize(1);
  mac.MACPair.Source = HostMac(a);
  mac.MACPair.Destination = HostMac(b);
  mac.FramesSrcToDst = conversation.FramesSrcToDst;
  mac.FramesDstToSrc = conversation.FramesDstToSrc;
  mac.BytesSrcToDst = conversation.BytesSrcToDst;
  mac.BytesDstToSrc = conversation.BytesDstToSrc;
  mac.InterfaceList = InterfacesOf(1);
  return mac;
}

void Generate(tConversationStorage& storage, std::int64_t n) {
  const std::int64_t hosts = std::max<std::int64_t>(n / 50, 2);
  const std::int64_t pairs = std::max<std::int64_t>(n / 10, 1);
  const std::int64_t start = MakeDateTime(2024, 3, 1, 8, 0, 0).seconds;
  const auto time = [start](std::int64_t offset, std::int32_t nanoseconds = 0) {
    return tFrameTimeStamp{DateTime{start + offset}, nanoseconds};
  };
  const auto pairOf = [&](std::int64_t p) {
    const std::int64_t a = p % hosts;
    std::int64_t b = (p * 7 + 1 + p / hosts) % hosts;
    if (b == a) b = (a + 1) % hosts;
    return std::pair{a, b};
  };
  const auto fileOf = [n](std::int64_t i) { return static_cast<std::int32_t>(1 + i * 10 / std::max<std::int64_t>(n, 1)); };

  for (std::int64_t host = 0; host < hosts; ++host) {
    tIPv4Endpoint endpoint;
    endpoint.initialize(1);
    endpoint.IPv4Address = HostAddress(host);
    endpoint.Markers.include(mFoundByIPv4);
    endpoint.FramesSent = 100 + host % 97;
    endpoint.FramesReceived = 80 + host % 89;
    endpoint.BytesSent = endpoint.FramesSent * 700;
    endpoint.BytesReceived = endpoint.FramesReceived * 900;
    endpoint.FirstFrameTime = time(host);
    endpoint.LastFrameTime = time(host + 3600);
    endpoint.InterfaceList = InterfacesOf(1);
    storage.AddIPv4Endpoint(endpoint);
    storage.AddMACEndpoint(MACEndpointOf(host, endpoint));
  }
  for (std::int64_t p = 0; p < pairs; ++p) {
    const auto [a, b] = pairOf(p);
    tIPv4Conversation conversation;
    conversation.initialize(fileOf(p * 10));
    conversation.IPv4AddressPair.Source = HostAddress(a);
    conversation.IPv4AddressPair.Destination = HostAddress(b);
    conversation.FramesSrcToDst = 100 + p % 50;
    conversation.FramesDstToSrc = 90 + p % 40;
    conversation.BytesSrcToDst = conversation.FramesSrcToDst * 600;
    conversation.BytesDstToSrc = conversation.FramesDstToSrc * 1200;
    conversation.FirstFrameTime = time(p);
    conversation.LastFrameTime = time(p + 600 + p % 3600);
    conversation.RTTSampleCount = 10;
    conversation.AggregatedRTTns = 10 * (100'000 + p % 50'000);
    conversation.FlowCount = 11;
    conversation.InterfaceList = InterfacesOf(conversation.FirstFileID);
    storage.AddIPv4Conversation(conversation);
    if (p < hosts) storage.AddMACConversation(MACConversationOf(a, b, conversation));
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t p = i % pairs;
    const auto [a, b] = pairOf(p);
    const std::int32_t file = fileOf(i);
    tTCPConversation session;
    session.initialize(file);
    session.SocketPair.Source.initialize(HostAddress(a), static_cast<std::uint16_t>(20000 + i / pairs), 0);
    session.SocketPair.Destination.initialize(HostAddress(b), i % 2 == 0 ? 443 : 80, 0);
    session.OriginAddressPair = session.SocketPair;
    if (i % 5 == 0) session.Attributes.include(caAddressPairFlipped);
    // 1,000 marked sessions, spread over the list (always shown under a filter text).
    session.Marked = i % std::max<std::int64_t>(n / 1000, 1) == 0;
    session.FramesSrcToDst = 5 + i % 40;
    session.FramesDstToSrc = 4 + i % 35;
    session.BytesSrcToDst = session.FramesSrcToDst * 400 + i % 1000;
    session.BytesDstToSrc = session.FramesDstToSrc * 1300 + i % 777;
    session.FirstFrame = 1 + (i - (file - 1) * n / 10) * 20;
    session.LastFrame = session.FirstFrame + 19;
    session.FirstFrameTime = time(i / 4, static_cast<std::int32_t>(i % 1000) * 1000);
    session.LastFrameTime = time(i / 4 + i % 400'000, 500'000'000);
    // A tenth "SYN rejected" (5); the others spread over the remaining states.
    session.SessionStatus = static_cast<std::uint8_t>(i % 10 == 0 ? 5 : (i % 11) + ((i % 11) >= 5 ? 1 : 0));
    session.InitialRTTns = i % 3 == 0 ? 0 : 100'000 + i % 900'000;
    session.Flags.include(tcpACK);
    session.Flags.include(tcpSYN);
    if (i % 4 == 0) session.Flags.include(tcpFIN);
    session.InterfaceList = InterfacesOf(file);
    session.Markers.include(mFoundByIPv4);
    storage.AddTCPConversation(session);
  }
  for (std::int64_t j = 0; j < pairs; ++j) {
    const auto [a, b] = pairOf(j);
    const std::int32_t file = fileOf(j * 10);
    tUDPConversation flow;
    flow.initialize(file);
    flow.SocketPair.Source.initialize(HostAddress(a), static_cast<std::uint16_t>(30000 + j % 30000), 0);
    flow.SocketPair.Destination.initialize(HostAddress(b), 53, 0);
    flow.OriginAddressPair = flow.SocketPair;
    flow.FramesSrcToDst = 1 + j % 3;
    flow.FramesDstToSrc = j % 2;
    flow.BytesSrcToDst = flow.FramesSrcToDst * 80;
    flow.BytesDstToSrc = flow.FramesDstToSrc * 200;
    flow.FirstFrame = 1 + j * 3;
    flow.LastFrame = flow.FirstFrame + 2;
    flow.FirstFrameTime = time(j);
    flow.LastFrameTime = time(j, 2'000'000);
    flow.InterfaceList = InterfacesOf(file);
    storage.AddUDPConversation(flow);
  }
}

void BM_SummaryWindow(benchmark::State& state) {
  Application();
  const std::int64_t n = state.range(0);
  const double before = StatusMegabytes("VmRSS");
  tConversationStorage storage;
  Generate(storage, n);
  const double storageMegabytes = StatusMegabytes("VmRSS") - before;
  tTracefileList files;

  for (auto _ : state) {
    desktop::TFormConversationSummary window;
    window.resize(1200, 700);
    window.SetPreferences({.HasTCPColorTable = [] { return true; },
                           .RetrieveConversationListSettings =
                               [] {
                                 tConversationDialogSettings settings = desktop::DefaultConversationDialogSettings();
                                 settings.InitialPage = static_cast<int>(desktop::SummaryPage::TCPConversations);
                                 return settings;
                               },
                           .StoreConversationListSettings = {}});
    // As the main window opens it.
    window.SetTracefileList(&files);
    window.SetConversationStore(&storage);
    window.SetMode(desktop::cmmMainForm);
    window.SetTempPath("/tmp/");
    QTreeView& tcp = window.List(desktop::SummaryPage::TCPConversations);

    const Clock::time_point shownStart = Clock::now();
    const double shownProcessorStart = ProcessorMilliseconds();
    window.show();
    QApplication::processEvents();
    window.TimerDisplayAll().stop();  // the 100 ms in which the window paints first
    window.DisplayConversationStore();
    tcp.viewport()->repaint();
    const double shown = MillisecondsSince(shownStart);
    const double shownProcessor = ProcessorMilliseconds() - shownProcessorStart;

    double slowest = 0;
    int slowestColumn = 0;
    for (int column = 0; column < window.Model(desktop::SummaryPage::TCPConversations).ColumnTotal(); ++column) {
      const Clock::time_point sortStart = Clock::now();
      window.SortListByColumn(desktop::SummaryPage::TCPConversations, column);
      tcp.viewport()->repaint();
      const double sorted = MillisecondsSince(sortStart);
      if (sorted > slowest) {
        slowest = sorted;
        slowestColumn = column;
      }
    }

    const auto filterTime = [&](const char* text) {
      window.FilterBox().setText(text);
      const Clock::time_point start = Clock::now();
      window.ApplyFilterTick();
      tcp.viewport()->repaint();
      return MillisecondsSince(start);
    };
    const double filtered = filterTime("syn rejected");
    const int filteredRows = window.Model(desktop::SummaryPage::TCPConversations).ShownCount();
    const double negated = filterTime("!syn rejected");
    const int negatedRows = window.Model(desktop::SummaryPage::TCPConversations).ShownCount();

    window.FilterBox().setText("");
    window.ApplyFilterTick();
    const auto toggleTime = [&] {
      const Clock::time_point start = Clock::now();
      window.ToggleAggregatedMode();
      tcp.viewport()->repaint();
      return MillisecondsSince(start);
    };
    const double aggregated = toggleTime();
    const int parents = window.TCPModel().ParentCount();
    const Clock::time_point aggregateSortStart = Clock::now();
    window.SortListByColumn(desktop::SummaryPage::TCPConversations, slowestColumn);
    tcp.viewport()->repaint();
    const double aggregateSorted = MillisecondsSince(aggregateSortStart);
    const double flat = toggleTime();

    window.UnmarkAll();
    const std::string csvTarget = "/tmp/vvd_summary_bench_" + std::to_string(::getpid()) + ".csv";
    const double peakBeforeCsv = StatusMegabytes("VmHWM");
    const Clock::time_point csvStart = Clock::now();
    const double csvProcessorStart = ProcessorMilliseconds();
    const std::string csvError = desktop::ExportSummaryListToCsv(window.Model(desktop::SummaryPage::TCPConversations),
                                                                 window.Format(), csvTarget);
    const double csv = MillisecondsSince(csvStart);
    const double csvProcessor = ProcessorMilliseconds() - csvProcessorStart;
    const double csvPeakGrowth = StatusMegabytes("VmHWM") - peakBeforeCsv;
    std::remove(csvTarget.c_str());
    if (!csvError.empty()) state.SkipWithError(csvError.c_str());

    state.counters["csv_ms"] = csv;
    state.counters["csv_cpu_ms"] = csvProcessor;
    state.counters["csv_peak_growth_mb"] = csvPeakGrowth;
    state.counters["shown_ms"] = shown;
    state.counters["shown_cpu_ms"] = shownProcessor;
    state.counters["aggregate_ms"] = aggregated;
    state.counters["parents"] = parents;
    state.counters["aggregate_sort_ms"] = aggregateSorted;
    state.counters["flat_ms"] = flat;
    state.counters["sort_ms"] = slowest;
    state.counters["slowest_column"] = slowestColumn;
    state.counters["filter_ms"] = filtered;
    state.counters["filter_rows"] = filteredRows;
    state.counters["negated_ms"] = negated;
    state.counters["negated_rows"] = negatedRows;
    window.hide();
  }
  state.counters["storage_mb"] = storageMegabytes;
  state.counters["peak_mb"] = StatusMegabytes("VmHWM");
}
BENCHMARK(BM_SummaryWindow)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

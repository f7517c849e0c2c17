// The anonymisation form's replacement lists, offscreen:
//   BM_ImportIPv4List        a 100,000-line IPv4 list file imported into the list (read, lines
//                            checked, repeat test, one insertion); goal < 0.5 s
//   BM_StoreTaskFile         a task file with 10,000 rows in each of the twelve lists stored on
//                            disk (controls, lists, ICMPv4 rows; one transaction); goal < 1 s
//   BM_LoadTaskFile          the same file loaded into the twelve models; goal < 1 s
//   BM_AddressPickerShow     100,000 IPv4 endpoints prepared, sorted and shown; goal < 0.5 s
//   BM_AddressPickerSearch   one typed key of the incremental search over them; goal < 10 ms
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/forms/anonymize/address_picker_form.h"
#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/anon_task_storage.h"
#include "desktop/forms/anonymize/icmpv4_type_model.h"
#include "desktop/forms/anonymize/list_files.h"
#include "desktop/forms/anonymize/replacement_list_actions.h"
#include "desktop_bench_main.h"
#include "platform/file_replace.h"

namespace vvd::desktop::anon {
namespace {

// Times list import, task file storing and loading, and the address picker on inputs computed from
// counters, so that every run works on the same rows. The import, store and load benchmarks check
// a row count or a result, so a failed run shows as an error and not as a fast time. Their files
// lie in one folder below the system's temporary directory, and each benchmark removes its own at
// the end. The picker benchmarks process the pending events themselves, so that the work a call
// leaves queued is counted too.
std::string IPv4Text(std::uint32_t value) {
  // Most significant byte first: 0x0A00012C gives 10.0.1.44.
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
         std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

std::filesystem::path BenchFolder() {
  const auto folder = std::filesystem::temp_directory_path() / "anon_lists_bench";
  std::filesystem::create_directories(folder);
  return folder;
}

void BM_ImportIPv4List(benchmark::State& state) {
  const auto path = (BenchFolder() / "ipv4.csv").string();
  std::string file = "# Original,Replacement\r\n";
  for (std::uint32_t i = 0; i < 100'000; ++i) file += IPv4Text(0x0A000000u + i) + "," + IPv4Text(0xC0A80000u + i) + "\r\n";
  platform::WriteFileThroughTemporary(path, file, true);
  QObject owner;
  TFormReplacementDetails dialog;
  tAnonListContext context;
  context.dialog = &dialog;
  for (auto _ : state) {
    // A new model for each iteration, since a second import into the same one would meet its own
    // rows as repeats. The actions are declared last and so destroyed before the model and view
    // they work on.
    tIPv4ListModel model(tAnonList::IPv4Address, &owner);
    tReplacementListView view;
    view.setModel(&model);
    tReplacementListActions<tIPv4ReplacementNode> actions(model, view, context);
    actions.ImportFile(path);
    if (model.rowCount() != 100'000) state.SkipWithError("rows missing");
  }
  std::filesystem::remove(path);
}
// Real time, because waiting for the disk does not count as CPU time.
BENCHMARK(BM_ImportIPv4List)->Unit(benchmark::kMillisecond)->UseRealTime();

tAnonListRows TenThousandRowsEach() {
  tAnonListRows rows;
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    const std::string a = IPv4Text(0x0A000000u + i);
    const std::string b = IPv4Text(0xC0A80000u + i);
    tMACReplacementNode mac;
    // The last two bytes carry i, so all 10,000 addresses differ: row 9,999 ends in 27:0F.
    mac.Original.RangeBytes = {0, 1, 2, 3, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    mac.Replacement.RangeBytes = {0xF2, 0, 0, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    rows.MAC.push_back(mac);
    // Stays within 1 to 4095, so the numbers repeat: row 4,095 has 1 again.
    const std::string n = std::to_string(i % 4095 + 1);
    rows.VLAN.push_back(ReadNumberRow(n, n));
    rows.IPv4Address.push_back(ReadIPv4Row(a, b));
    rows.IPv4Subnet.push_back(ReadIPv4SubnetRow(a + "/24", b + "/24"));
    // The decimal digits of i are read as one hexadecimal group. Up to 9,999 they fit its four
    // digits; a larger row count would need another scheme.
    rows.IPv6Address.push_back(ReadIPv6Row("2001:db8::" + std::to_string(i), "fd00::" + std::to_string(i)));
    rows.IPv6Subnet.push_back(ReadIPv6SubnetRow("2001:db8:" + std::to_string(i) + "::/48", "fd00::/48"));
    const std::string port = std::to_string(i % 65535 + 1);
    rows.TCPPort.push_back(ReadNumberRow(port, port));
    rows.UDPPort.push_back(ReadNumberRow(port, port));
    rows.TCPSocket.push_back(ReadSocketRow(a + ":" + port, b + ":" + port));
    // The brackets keep the colons of the address apart from the one before the port.
    rows.UDPSocket.push_back(ReadSocketRow("[2001:db8::" + std::to_string(i) + "]:" + port, "[::1]:" + port));
    rows.Payload.push_back(MakeStringRow("secret" + std::to_string(i), "public" + std::to_string(i)));
    rows.SSID.push_back(MakeStringRow("home" + std::to_string(i), "net" + std::to_string(i)));
  }
  return rows;
}

void BM_StoreTaskFile(benchmark::State& state) {
  const auto path = (BenchFolder() / "anon.task").string();
  // A bare widget without child controls, so the time is spent on the lists and ICMPv4 rows rather
  // than on form controls.
  QWidget form;
  form.setObjectName(QStringLiteral("FormTaskAnonymize"));
  QObject owner;
  tAnonListSet lists(&owner);
  lists.Load(TenThousandRowsEach());
  tICMPv4TypeModel icmp;
  for (auto _ : state) {
    tAnonTaskFormStorageManager store(form, lists, icmp);
    if (!store.storeFormToDB(path, "TaskAnonymize")) state.SkipWithError("store failed");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_StoreTaskFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTaskFile(benchmark::State& state) {
  const auto path = (BenchFolder() / "anon-load.task").string();
  QWidget form;
  form.setObjectName(QStringLiteral("FormTaskAnonymize"));
  QObject owner;
  tAnonListSet lists(&owner);
  tICMPv4TypeModel icmp;
  {
    // The file is written from a separate set, so lists starts empty and the rows counted below
    // can only come from loading.
    tAnonListSet stored(&owner);
    stored.Load(TenThousandRowsEach());
    tAnonTaskFormStorageManager store(form, stored, icmp);
    if (!store.storeFormToDB(path, "TaskAnonymize")) state.SkipWithError("store failed");
  }
  for (auto _ : state) {
    tAnonTaskFormStorageManager store(form, lists, icmp);
    if (!store.retrieveFormFromDB(path)) {
      state.SkipWithError("restore failed");
      break;
    }
    // The same set is loaded in every iteration, so this also checks that loading replaces the
    // rows: appending would give 20,000 the second time.
    if (lists.SSID.rowCount() != 10'000) {
      state.SkipWithError("rows missing");
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadTaskFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The product wraps at 32 bits, and as the multiplier is odd, no two indexes give the same
// address. Index 1 becomes 0x9E3779B1, and after the exclusive or 0x943779B1, which is
// 148.55.121.177.
tIPv4EndpointList HundredThousandEndpoints() {
  tIPv4EndpointList endpoints(100'000);
  // Scattered, so that the sort has work to do.
  for (std::uint32_t i = 0; i < endpoints.size(); ++i) endpoints[i].IPv4Address.ValueAsLong = (i * 2654435761u) ^ 0x0A000000u;
  return endpoints;
}

void BM_AddressPickerShow(benchmark::State& state) {
  const tIPv4EndpointList endpoints = HundredThousandEndpoints();
  TFormSelectAddresses picker;
  for (auto _ : state) {
    picker.PrepareValues(endpoints);
    picker.show();
    // Paints at once instead of leaving a paint event queued, so the drawing falls within the
    // timed part.
    picker.repaint();
    QApplication::processEvents();
    state.PauseTiming();
    // Hidden outside the timing, because show() on a visible form would do nothing in the next
    // iteration.
    picker.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddressPickerShow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddressPickerSearch(benchmark::State& state) {
  TFormSelectAddresses picker;
  picker.PrepareValues(HundredThousandEndpoints());
  picker.show();
  // Finishes the work left over from showing the form, which would otherwise count towards the
  // first key.
  QApplication::processEvents();
  // Looked up by object name, so this string must follow any renaming of the list in the form.
  auto* list = picker.findChild<QListView*>(QStringLiteral("VSTAddressList"));
  int key = 0;
  for (auto _ : state) {
    // A new search each time, starting from the current row: the worst case scans the list.
    list->keyboardSearch(QString::number(key++ % 10));
    QApplication::processEvents();
  }
}
BENCHMARK(BM_AddressPickerSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vvd::desktop::anon

int main(int argc, char** argv) { return vvd::bench::RunDesktopBenchmarks(argc, argv); }

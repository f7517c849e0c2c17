// The form settings store on a large window: 400 controls of every kept kind (combo boxes of
// 50 items, one list box of 500 items, one value list of 100 rows), stored into and restored
// from a settings file on disk. Goal: a store and a restore each under 100 ms.
//
// The file lies in $VVD_BENCH_DIR when set, else in the temporary folder; SQLite syncs it to
// the disk at every commit as it does for the program.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/settings/form_storage_manager.h"
#include "desktop/widgets/list_view.h"
#include "desktop/widgets/panel.h"
#include "desktop/widgets/value_list_editor.h"
#include "desktop_bench_main.h"

namespace {

using namespace vvd::desktop;

// With kinds dealt by i % 14, 400 controls make 28 full rounds and 8 more: kinds 0 to 7 occur 29
// times, kinds 8 to 13 occur 28 times. kKindCount must match the cases of the switch in
// MakeSyntheticForm, which has no default: a larger count would silently leave controls out.
constexpr int kControlCount = 400;
constexpr int kKindCount = 14;
constexpr int kComboItems = 50;
constexpr int kBigListBoxItems = 500;
constexpr int kBigValueListRows = 100;

// The returned pointer is for setting up the control only; Qt deletes the control together with
// its parent, so callers must not delete it.
template <typename T>
T* Add(QWidget& parent, const QString& name) {
  auto* control = new T(&parent);  // owned by the window
  control->setObjectName(name);
  return control;
}

QStringList Items(const QString& prefix, int count) {
  QStringList items;
  for (int i = 0; i < count; ++i) items.push_back(prefix + QString::number(i));
  return items;
}

// 400 controls, the fourteen kinds in turn; captions with tag 1 so that they are kept too.
std::unique_ptr<QWidget> MakeSyntheticForm() {
  // The running number i ends every object name, so no two controls of a window share one, and two
  // calls give windows with the same names and contents.
  auto form = std::make_unique<QWidget>();
  form->setObjectName("FormSynthetic");
  bool bigListBox = false;
  bool bigValueList = false;
  for (int i = 0; i < kControlCount; ++i) {
    const QString number = QString::number(i);
    switch (i % kKindCount) {
      case 0: Add<QLineEdit>(*form, "Edit" + number)->setText("value of edit " + number); break;
      // Radio buttons under one parent exclude each other by default; switched off, each of the 29
      // keeps a state of its own.
      case 1: Add<QRadioButton>(*form, "RadioButton" + number)->setAutoExclusive(false); break;
      case 2: Add<QCheckBox>(*form, "CheckBox" + number)->setChecked(i % 3 == 0); break;
      case 3: {
        auto* combo = Add<QComboBox>(*form, "ComboBox" + number);
        combo->addItems(Items("choice ", kComboItems));
        // Stays within the 50 items: control 45 selects item 45, control 59 selects item 9.
        combo->setCurrentIndex(i % kComboItems);
        break;
      }
      case 4: Add<QTreeWidget>(*form, "TreeView" + number); break;
      case 5: {
        auto* list = Add<QListWidget>(*form, "ListBox" + number);
        // Only the first list box (i = 5) gets the 500 items; the later ones get 10, which still
        // leaves row 3 to select below.
        list->addItems(Items("file ", bigListBox ? 10 : kBigListBoxItems));
        bigListBox = true;
        list->setCurrentRow(3);
        break;
      }
      case 6: {
        auto* view = Add<ListView>(*form, "ListView" + number);
        view->setCheckBoxes(true);
        for (int row = 0; row < 10; ++row) view->addRow({"caption " + QString::number(row), "sub", "item"}, row % 2 == 0);
        break;
      }
      case 7: Add<QPlainTextEdit>(*form, "Memo" + number)->setPlainText("first line\nsecond line\nthird line"); break;
      case 8: {
        auto* button = Add<QPushButton>(*form, "Button" + number);
        button->setText("&Button " + number);
        button->setProperty("tag", 1);
        break;
      }
      case 9: {
        auto* panel = Add<Panel>(*form, "Panel" + number);
        panel->setCaption("Panel " + number);
        panel->setProperty("tag", 1);
        break;
      }
      case 10: {
        auto* label = Add<QLabel>(*form, "Label" + number);
        label->setText("Label " + number);
        label->setProperty("tag", 1);
        break;
      }
      case 11: {
        auto* group = Add<QGroupBox>(*form, "GroupBox" + number);
        group->setTitle("Group " + number);
        group->setProperty("tag", 1);
        break;
      }
      case 12: {
        auto* upDown = Add<QSpinBox>(*form, "UpDown" + number);
        // The range has to come before the value: a spin box starts with 0 to 99 and clamps, so
        // control 110 would otherwise hold 99.
        upDown->setRange(0, 65535);
        upDown->setValue(i);
        upDown->setProperty("associate", "EditUpDown" + number);
        break;
      }
      case 13: {
        auto* list = Add<ValueListEditor>(*form, "ValueListEditor" + number);
        // As with the list boxes, only the first one (i = 13) is large; the other 27 get 10 rows.
        const int rows = bigValueList ? 10 : kBigValueListRows;
        for (int row = 0; row < rows; ++row) list->appendRow("Key" + QString::number(row), "value " + QString::number(row));
        bigValueList = true;
        break;
      }
    }
  }
  return form;
}

std::filesystem::path BenchFolder() {
  const char* chosen = std::getenv("VVD_BENCH_DIR");
  // An empty variable counts as unset. The subfolder is added in both cases, so the benchmark
  // files stay apart from whatever else the chosen folder holds.
  std::filesystem::path folder = chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen)
                                                                      : std::filesystem::temp_directory_path();
  folder /= "vvd-settings-store-bench";
  std::filesystem::create_directories(folder);
  return folder;
}

// Times storing over a file that already has the form: the old file is removed and one untimed
// store fills a new one, so the first iteration does the same kind of work as the later ones.
void BM_StoreForm(benchmark::State& state) {
  const std::unique_ptr<QWidget> form = MakeSyntheticForm();
  const std::string path = (BenchFolder() / "store.task").string();
  std::filesystem::remove(path);
  tFormStorageManager store(*form);
  if (!store.storeFormToDB(path, "TaskAnonymize")) throw std::runtime_error("cannot write " + path);
  for (auto _ : state) {
    if (!store.storeFormToDB(path, "TaskAnonymize")) state.SkipWithError("store failed");
  }
  // Taken after the last iteration, so it shows the size after repeated stores, not after a single
  // one.
  state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}
// Real time, because waiting for the disk at a commit uses hardly any processor time and would be
// missed by the default measure.
BENCHMARK(BM_StoreForm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counterpart of BM_StoreForm: every iteration starts without a file, so creating the database
// is part of the measured time.
void BM_StoreFormIntoNewFile(benchmark::State& state) {
  const std::unique_ptr<QWidget> form = MakeSyntheticForm();
  const std::string path = (BenchFolder() / "new.task").string();
  tFormStorageManager store(*form);
  for (auto _ : state) {
    state.PauseTiming();
    // Closed before the removal, since on POSIX systems a deleted file lives on for whoever still
    // has it open. Both steps are outside the timing.
    store.closeDatabase();
    std::filesystem::remove(path);
    state.ResumeTiming();
    if (!store.storeFormToDB(path, "TaskAnonymize")) state.SkipWithError("store failed");
  }
}
BENCHMARK(BM_StoreFormIntoNewFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreForm(benchmark::State& state) {
  const std::unique_ptr<QWidget> stored = MakeSyntheticForm();
  const std::string path = (BenchFolder() / "restore.task").string();
  std::filesystem::remove(path);
  // The temporary manager is destroyed at the end of the condition, before the manager that
  // restores is made, so the two never exist together.
  if (!tFormStorageManager(*stored).storeFormToDB(path, "TaskAnonymize")) throw std::runtime_error("cannot write " + path);
  // Restored into a window of the same controls, as a task form loads its file.
  const std::unique_ptr<QWidget> form = MakeSyntheticForm();
  tFormStorageManager store(*form);
  for (auto _ : state) {
    // The same file goes into the same window each time, so iterations are alike; building both
    // windows and writing the file stay outside the loop.
    if (!store.retrieveFormFromDB(path)) state.SkipWithError("restore failed");
  }
}
BENCHMARK(BM_RestoreForm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The benchmarks create widgets, which Qt allows only while a QApplication exists, so the stock
// benchmark main would not do here.
int main(int argc, char** argv) { return vvd::bench::RunDesktopBenchmarks(argc, argv); }

// The filter import window driven by its controls' names: every show starts on the "Hint" page,
// "..." classifies the chosen file and shows its page, a typed name is classified on leaving the
// edit or on "&Okay", each page gives its options, Cancel the defaults.
#include "desktop/dialogs/import_filter_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "base/comma_text.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "filters/beacon_capture.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using test::Find;

const char* const kTextLog =
    "[**] [1:1000:1] rule [**]\n[Priority: 2]\n01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n";

int Page(QWidget& dialog) { return Find<QStackedWidget>(&dialog, "PageControlFileType")->currentIndex(); }
void Click(QWidget& dialog, const char* button) {
  QTest::mouseClick(Find<QPushButton>(&dialog, button), Qt::LeftButton);
}

struct Fixture {
  test::TempDir dir;
  test::ScriptedDialogs dialogs;  // installed while it lives
  TFormImportFilterFromFile form;

  void Show() {
    form.show();
    QApplication::processEvents();
  }
  void Choose(const std::string& path) {
    dialogs.AnswerOpen({path});
    Click(form, "ButtonSelectFile");
  }
};

TEST(ImportFilterForm, EachFileShowsItsPageAndOkayGivesItsOptions) {
  Fixture f;
  const std::string beacon = f.dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())).string();
  const std::string csv = f.dir.writeFile("pairs.csv", "10.0.0.1,1025,10.0.0.2,80\n").string();
  const std::string alerts = f.dir.writeFile("alert.ids", kTextLog).string();
  const std::string text = f.dir.writeFile("notes.txt", "plain text\n").string();

  f.Show();
  EXPECT_EQ(f.form.windowTitle(), "Import Filter from File");
  EXPECT_EQ(Page(f.form), 0);
  EXPECT_EQ(Find<QLineEdit>(&f.form, "EditFilename")->text(), "");

  // Beacon page: the two boxes, unchecked by default.
  f.Choose(beacon);
  EXPECT_EQ(Find<QLineEdit>(&f.form, "EditFilename")->text().toStdString(), beacon);
  EXPECT_EQ(Page(f.form), 1);
  EXPECT_FALSE(Find<QCheckBox>(&f.form, "CheckBoxBeaconIgnoreSYN")->isChecked());
  Find<QCheckBox>(&f.form, "CheckBoxBeaconIgnoreICMP")->setChecked(true);
  Click(f.form, "ButtonOkay");
  EXPECT_EQ(f.form.result(), QDialog::Accepted);
  EXPECT_EQ(f.form.ImportFileType(), iftBeacon);
  EXPECT_EQ(f.form.FileName(), beacon);
  ASSERT_EQ(f.dialogs.Pickers().size(), 1u);
  EXPECT_EQ(f.dialogs.Pickers()[0].filter, kImportFileFilter);
  tImportOptionSet expected;
  expected.IgnoreICMP = true;
  EXPECT_EQ(f.form.OptionSet(), expected);

  // The next show forgets the file; the CSV page shows the detected format and its examples.
  f.Show();
  EXPECT_EQ(Page(f.form), 0);
  EXPECT_EQ(Find<QLineEdit>(&f.form, "EditFilename")->text(), "");
  f.Choose(csv);
  EXPECT_EQ(Page(f.form), 3);
  QComboBox* format = Find<QComboBox>(&f.form, "ComboBoxCSVFormat");
  EXPECT_EQ(format->currentText(), "Socket Pair");
  QLineEdit* separator = Find<QLineEdit>(&f.form, "EditCSVSeparator");
  separator->setText(";");
  EXPECT_EQ(Find<QPlainTextEdit>(&f.form, "MemoCSVExamples")->toPlainText(),
            "IPAddress1;Port;IPAddress2;Port\n192.168.0.1;1025;10.0.0.10;80\n2001:db8::1;1025;2001:db8::2;80");
  separator->clear();
  EXPECT_FALSE(Find<QPushButton>(&f.form, "ButtonOkay")->isEnabled());
  format->setCurrentIndex(0);  // "IP Address" takes no separator
  EXPECT_FALSE(separator->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(&f.form, "ButtonOkay")->isEnabled());
  format->setCurrentIndex(4);
  separator->setText(";");
  Click(f.form, "ButtonOkay");
  EXPECT_EQ(f.form.ImportFileType(), iftCSV);
  EXPECT_EQ(f.form.OptionSet().CSVParseMode, cpm5Tuple);
  EXPECT_EQ(f.form.OptionSet().CSVSeparator, ";");

  // Snort page: the template follows "Auto add meta data"; rule files chosen with "..." as a
  // comma text.
  f.Show();
  f.Choose(alerts);
  EXPECT_EQ(Page(f.form), 2);
  QCheckBox* metadata = Find<QCheckBox>(&f.form, "CheckBoxSnortAutoAddMetaData");
  QLineEdit* labelTemplate = Find<QLineEdit>(&f.form, "LabeledEditFilterLabelTemplate");
  EXPECT_TRUE(Find<QCheckBox>(&f.form, "CheckBoxSnortIgnoreSYN")->isChecked());
  EXPECT_EQ(labelTemplate->text(), "<rulename>");
  metadata->setChecked(false);
  EXPECT_FALSE(labelTemplate->isEnabled());
  metadata->setChecked(true);
  EXPECT_TRUE(labelTemplate->isEnabled());
  labelTemplate->setText("<sid>: <rulename>");
  const std::vector<std::string> rules{"/tmp/a b.rules", "/tmp/c.rules"};
  f.dialogs.AnswerOpen(rules);
  Click(f.form, "ButtonSelectSnortRuleFiles");
  EXPECT_EQ(Find<QLineEdit>(&f.form, "LabeledEditRuleFile")->text().toStdString(), CommaTextOf(rules));
  Click(f.form, "ButtonOkay");
  EXPECT_EQ(f.form.ImportFileType(), iftSnortAlert);
  expected = {};
  expected.IgnoreSYN = true;
  expected.FilterLabel = "<sid>: <rulename>";
  expected.SnortRuleFiles = CommaTextOf(rules);
  EXPECT_EQ(f.form.OptionSet(), expected);

  // A name typed over the Snort file's: Okay first shows the page of the typed file, the next
  // Okay imports it as that kind.
  f.Show();
  f.Choose(alerts);
  QLineEdit* name = Find<QLineEdit>(&f.form, "EditFilename");
  name->setText(QString::fromStdString(csv));
  Click(f.form, "ButtonOkay");
  EXPECT_TRUE(f.form.isVisible());
  EXPECT_EQ(Page(f.form), 3);
  Click(f.form, "ButtonOkay");
  EXPECT_FALSE(f.form.isVisible());
  EXPECT_EQ(f.form.ImportFileType(), iftCSV);
  EXPECT_EQ(f.form.FileName(), csv);

  // An unknown file after a CSV file: the hint page, and Okay imports nothing.
  f.Show();
  f.Choose(csv);
  f.Choose(text);
  EXPECT_EQ(Page(f.form), 0);
  Click(f.form, "ButtonOkay");
  EXPECT_EQ(f.form.ImportFileType(), iftUnknown);

  // Cancel: the defaults.
  f.Show();
  f.Choose(beacon);
  Find<QCheckBox>(&f.form, "CheckBoxBeaconIgnoreSYN")->setChecked(true);
  Click(f.form, "ButtonCancel");
  EXPECT_EQ(f.form.result(), QDialog::Rejected);
  EXPECT_EQ(f.form.OptionSet(), tImportOptionSet{});
}

TEST(ImportFilterForm, ACancelledPickerChangesNothing) {
  Fixture f;
  const std::string csv = f.dir.writeFile("one.csv", "10.0.0.1\n").string();
  f.Show();
  f.Choose(csv);
  f.dialogs.AnswerOpen({});
  Click(f.form, "ButtonSelectFile");
  EXPECT_EQ(f.form.State().ImportFileType(), iftCSV);
  EXPECT_EQ(Find<QLineEdit>(&f.form, "EditFilename")->text().toStdString(), csv);
  f.dialogs.AnswerOpen({});
  Click(f.form, "ButtonSelectSnortRuleFiles");
  EXPECT_EQ(Find<QLineEdit>(&f.form, "LabeledEditRuleFile")->text(), "");
}

}  // namespace
}  // namespace vvd::desktop

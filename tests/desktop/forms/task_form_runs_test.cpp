// The forms' records drive the real task processors as a task run does: the task file is
// loaded into a form, the parameters and each file's output location are built from it, and
// the processor writes where the output page said, what the edit page asked for.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/forms/shared/output_page.h"
#include "desktop/support/desktop_test_support.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "platform/file_info.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_edit.h"
#include "tasks/task_processor_separate.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;

// Capture time in whole seconds from which the frames' times are counted, so that a time expected
// in the output can be given as an offset from it.
constexpr std::uint32_t kSeconds = 1'700'000'000;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Two bytes in network order, high byte first: 0x88b5 becomes "\x88\xb5". The same helper builds
// the input headers and the expected EtherTypes.
std::string Word(std::uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// A cooked-capture frame sent by us from 02:00:00:00:00:07 with an experimental EtherType,
// whose payload no reader decodes further.
std::string CookedFrame(std::uint16_t etherType, char marker) {
  // The header is 16 bytes: packet type 4 (sent by this host), hardware type 1 (Ethernet), address
  // length 6, the address padded to 8 bytes, then the protocol. The literal needs its explicit
  // length, as it would otherwise end at the first zero byte. With the 40 marker bytes a frame has
  // 56 bytes.
  return Word(4) + Word(1) + Word(6) + std::string("\x02\x00\x00\x00\x00\x07\x00\x00", 8) + Word(etherType) +
         std::string(40, marker);
}

test::PcapRecord Record(std::uint32_t seconds, std::string bytes) {
  test::PcapRecord record;
  record.seconds = seconds;
  record.bytes = std::move(bytes);
  return record;
}

TEST(TaskFormRuns, TheEditFormsRecordsRewriteACookedCapture) {
  test::ScopedTimeZone utc("UTC");
  test::TempDir dir;
  // Link type 113 is the Linux cooked capture, which the edit has to turn into Ethernet, link type
  // 1.
  test::PcapBuilder builder(test::PcapVariant::Standard, 113);
  builder.add(Record(kSeconds + 10, CookedFrame(0x88b5, 'a')));
  builder.add(Record(kSeconds + 20, CookedFrame(0x88b6, 'b')));  // not the original: kept as it is
  builder.add(Record(kSeconds + 30, CookedFrame(0x88b5, 'c')));
  const fs::path input = dir.writeFile("cap.pcap", builder.bytes());

  // The user's settings, written to a task file as the form's "&Okay" does.
  const std::string taskFile = (dir / "edit.task").string();
  {
    // This form lives only in the block, so the form that runs the task below can know the
    // settings only through the task file.
    TFormTaskEdit form;
    Find<QCheckBox>(&form, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(true);
    Find<QCheckBox>(&form, "CheckBoxSLLReplaceEtherType")->setChecked(true);
    Find<QLineEdit>(&form, "EditOriginalEtherType")->setText("0x88b5");
    Find<QLineEdit>(&form, "EditReplacementEtherType")->setText("0x88b6");
    // The first octet has a single digit on purpose: it must be read as 02, which the destination
    // addresses checked below show.
    Find<QLineEdit>(&form, "EditSLLMACAddress")->setText("2:aa:bb:cc:dd:ee");
    Find<QRadioButton>(&form, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
    Find<QCheckBox>(&form, "CheckBoxSetFileDateTo")->setChecked(true);
    Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(1);
    ASSERT_TRUE(form.SaveSettings(taskFile));
  }

  // The run: a form that is never shown, loaded from the task file.
  TFormTaskEdit form;
  ASSERT_TRUE(form.LoadSettings(taskFile));
  const tEditParameters parameters = form.getParameters();
  // The processor gets a plain pointer to this entry, so the entry has to stay alive until the
  // task has run.
  const auto entry = test::ListEntry(input);
  const tOutputlocation location = BuildOutputLocation(form.OutputPage(), *entry, true);
  // Index 1 of the scope list, stored by the first form, arrives here as the first-frame mode,
  // which decides the file time checked at the end.
  EXPECT_EQ(location.TimestampMode, tsmFirstFrame);
  const fs::path expected = dir / "cap Edited" / "cap_edited.pcapng";
  tTaskProcessorEdit task(entry.get(), location, parameters);
  EXPECT_EQ(task.OutputFile(), expected.string());
  ASSERT_EQ(task.Execute(), ecSuccess);
  ASSERT_TRUE(fs::exists(expected));

  const test::WalkResult walked = test::WalkPcapng(ReadAll(expected));
  ASSERT_EQ(walked.error, "");
  ASSERT_EQ(walked.sections.size(), 1U);
  const test::WalkedSection& section = walked.sections.front();
  ASSERT_EQ(section.interfaces.size(), 1U);
  EXPECT_EQ(section.interfaces[0].linkType, 1);
  ASSERT_EQ(section.comments.size(), 1U);
  EXPECT_THAT(section.comments[0], testing::HasSubstr(" - Replacing Linux Cooked header with Ethernet header"));
  ASSERT_EQ(section.packets.size(), 3U);
  const std::string pseudoMAC("\x02\xaa\xbb\xcc\xdd\xee", 6);
  const std::string source("\x02\x00\x00\x00\x00\x07", 6);
  // All three are equal for different reasons: the first and third frames had 0x88b5 and are
  // replaced, while the second came with 0x88b6.
  const std::uint16_t etherTypes[] = {0x88b6, 0x88b6, 0x88b6};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string& data = section.packets[i].data;
    // The 16-byte cooked header gives way to a 14-byte Ethernet header, so 56 bytes become 54 and
    // the payload keeps its 40.
    ASSERT_EQ(data.size(), 14U + 40U);
    // A cooked header holds only the sender's address. For these outgoing frames it becomes the
    // source, and the address from the edit page fills the missing destination.
    EXPECT_EQ(data.substr(0, 6), pseudoMAC);
    EXPECT_EQ(data.substr(6, 6), source);
    EXPECT_EQ(data.substr(12, 2), Word(etherTypes[i]));
  }
  const auto fileTime = platform::FileModificationTime(expected.string());
  ASSERT_TRUE(fileTime);
  // The earliest frame was captured at kSeconds + 10, so the output file must carry 1'700'000'010
  // as its modification time.
  EXPECT_EQ(fileTime->seconds, kSeconds + 10);
  if (test::HaveTshark()) {
    const test::ProgramRun run =
        test::RunProgram("/usr/bin/tshark", {"-n", "-r", expected.string(), "-T", "fields", "-e", "frame.protocols"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(test::PeerWarnings(run.err), "");
    EXPECT_EQ(run.out, "eth:ethertype:data\neth:ethertype:data\neth:ethertype:data\n");
  }
}

TEST(TaskFormRuns, TheSeparationFormsRecordSplitsEverySection) {
  test::TempDir dir;
  test::PcapngBuilder builder;
  for (int s = 1; s <= 3; ++s) {
    builder.section();
    // Option 2 is the interface name. Each section has just one interface, with id 0 in its own
    // section, so the names eth1 to eth3 are what tells the sections apart after the split.
    builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
    // The time is in microseconds and is widened before the multiplication: 1'700'000'000 times
    // 1'000'000 does not fit in 32 bits.
    builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000 + static_cast<unsigned>(s),
                     test::MarkedFrame(static_cast<std::uint8_t>(s)));
  }
  const fs::path input = dir.writeFile("cap.pcapng", builder.bytes());
  const std::string taskFile = (dir / "separate.task").string();
  {
    TFormTaskSeparation form;
    Find<QRadioButton>(&form, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
    ASSERT_TRUE(form.SaveSettings(taskFile));
  }
  TFormTaskSeparation form;
  ASSERT_TRUE(form.LoadSettings(taskFile));
  const auto entry = test::ListEntry(input);
  entry->ForceReadPCAPngDetails();
  // Checked before the run, so that a wrong reading of the input is not mistaken for a wrong
  // split.
  ASSERT_EQ(entry->PCAPngStatistics().SectionCount, 3);
  const tOutputlocation location = BuildOutputLocation(form.OutputPage(), *entry, false);
  EXPECT_EQ(location.TimestampMode, tsmNone);
  // Here the form supplies only the output location; the processor's own parameters are filled in
  // by hand.
  tSeparationParameters parameters;
  parameters.OverwriteFileByDefault = false;
  tTaskProcessorSeparate task(entry.get(), location, parameters);
  ASSERT_EQ(task.Execute(), ecSuccess);
  const fs::path folder = dir / "cap Sections";
  for (int s = 1; s <= 3; ++s) {
    const fs::path file = folder / ("cap_section" + std::to_string(s) + ".pcapng");
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    const test::WalkResult walked = test::WalkPcapng(ReadAll(file));
    EXPECT_EQ(walked.error, "");
    ASSERT_EQ(walked.sections.size(), 1U);
    ASSERT_EQ(walked.sections[0].interfaces.size(), 1U);
    EXPECT_EQ(walked.sections[0].interfaces[0].name, "eth" + std::to_string(s));
    test::ExpectPeerReadsCleanly(file);
  }
  // The loop above finds the three expected files; this count shows that the folder holds nothing
  // besides them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 3);
}

}  // namespace
}  // namespace vvd::desktop

// The section comment an edit writes once its last frame is known: the frames a step left follow
// the steps, which makes the section header longer and the output is written anew behind it.
// A comment longer than an option holds is cut and says so, and never fails a complete output;
// the rewrite is a step a stop reaches, and its temporary file is one of the output's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frameprocessors/capture_file_support.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"
#include "platform/file_replace.h"
#include "platform/version.h"
#include "support/test_support.h"
#include "tasks/pcapng_section_comment.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_edit.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMicroseconds = 1'700'000'000ULL * 1'000'000;

std::string AsText(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A UDP frame of about Payload bytes.
std::string UdpFrame(std::size_t payload) {
  return AsText(test::FrameBuilder()
                    .ethernet()
                    .ipv4()
                    .udp({.sourcePort = 40000, .destinationPort = 40001})
                    .payload(payload, 7)
                    .build());
}

// A tagged frame carried in a GRE tunnel: the VLAN step leaves its tag, and says so.
std::string TunnelledTaggedFrame() {
  return AsText(test::FrameBuilder()
                    .ethernet()
                    .ipv4()
                    .raw(test::RawSpec{{0, 0, 0x65, 0x58}, {}, 47})
                    .ethernet()
                    .vlan({.id = 30})
                    .ipv4()
                    .udp({.sourcePort = 40000, .destinationPort = 40001})
                    .payload(12, 9)
                    .build());
}

const std::string kNote = "1 frame kept its VLAN tags: inside a tunnel";

// What this program adds to a section's comment: the steps, and the exceptions when a frame kept
// its tags.
std::string Record(bool exceptions = true) {
  return "Corvane v" + platform::OwnVersionText() + " performed the following editing steps:\r\n - Removing all VLAN headers\r\n" +
         (exceptions ? "Exceptions:\r\n - " + kNote + "\r\n" : std::string());
}

// The comment the edit gives a section of comment Input, before it is fitted into its option.
std::string WholeComment(const std::string& input, bool exceptions = true) { return input + "\r\n" + Record(exceptions); }

// Whether Text is whole UTF-8: no sequence cut short, no stray continuation byte.
bool WholeUTF8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The edit (VLAN removal with the steps' comment) of a PCAPng file of one section with Comment,
// Frames frames of Payload bytes and then, unless Tunnelled is false, a tagged frame in a tunnel,
// into Dir/out.
struct CommentedEdit {
  CommentedEdit(const std::string& comment, std::size_t frames = 2, std::size_t payload = 50, bool tunnelled = true) {
    test::PcapngBuilder builder;
    builder.section({test::PcapngBuilder::Text(1, comment)});
    builder.interface(1);
    for (std::size_t i = 0; i < frames; ++i) builder.enhanced(0, kMicroseconds + i, UdpFrame(payload));
    if (tunnelled) builder.enhanced(0, kMicroseconds + frames, TunnelledTaggedFrame());
    input = dir.writeFile("in.pcapng", builder.bytes());
    entry = test::ListEntry(input);
    location.initialize(ltAbsoluteDirectory, input.string(), (dir / "out").string(), "edited");
    parameters.AddSHBComment = parameters.RemoveVLANs = true;
  }

  test::TempDir dir;
  fs::path input;
  std::unique_ptr<tTracefileEntry> entry;
  tOutputlocation location;
  tEditParameters parameters;
};

// The steps and the exceptions after a long comment of the input: a comment that no longer fits
// its option keeps this program's own record of the edit whole (the steps, and the frames they
// left, written after the last frame), and the input's comment before it is cut to fit, at a
// character boundary, ending with the marker's line; the output is complete.
TEST(EditSectionComment, ACommentLongerThanAnOptionHoldsKeepsTheEditsRecordAndCutsTheInputsComment) {
  const std::size_t added = WholeComment("").size();
  const std::string exceptions = "Exceptions:\r\n - " + kNote + "\r\n";
  struct Case {
    const char* name;
    std::string input;
    bool cut;
    bool exceptions = true;  // a frame kept its tags: the comment is written anew after the last frame
  };
  const Case cases[] = {
      {"fits exactly with the exceptions", std::string(kMaxOptionValueLength - added, 'a'), false},
      {"the steps fit, the exceptions do not", std::string(kMaxOptionValueLength - added + exceptions.size(), 'b'), true},
      {"the steps do not fit", std::string(kMaxOptionValueLength - 10, 'c'), true},
      {"the input fills the option", std::string(kMaxOptionValueLength, 'd'), true},
      {"the input fills the option, no exceptions", std::string(kMaxOptionValueLength, 'e'), true, false},
      {"65,500 bytes of the input", std::string(65'500, 'f'), true},
      {"cut inside a character", [] {
         // Two-byte characters from where the cut falls on their second byte.
         const std::size_t cut = kMaxOptionValueLength - kCutCommentMarker.size() - 2 - Record().size();
         std::string text = cut % 2 == 0 ? "x" : "";
         while (text.size() + 2 <= kMaxOptionValueLength) text += "\xC3\xA9";  // é
         return text;
       }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommentedEdit edit(c.input, 2, 50, c.exceptions);
    tTaskProcessorEdit task(edit.entry.get(), edit.location, edit.parameters);
    ASSERT_EQ(task.Execute(), ecSuccess);
    EXPECT_EQ(task.Notes(), c.exceptions ? std::vector<std::string>{kNote} : std::vector<std::string>{});
    const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(task.OutputFile()));
    ASSERT_EQ(walked.error, "");
    ASSERT_EQ(walked.sections.size(), 1U);
    EXPECT_EQ(walked.sections[0].packets.size(), c.exceptions ? 3U : 2U);
    ASSERT_EQ(walked.sections[0].comments.size(), 1U);
    const std::string& comment = walked.sections[0].comments[0];
    const std::string record = Record(c.exceptions);
    EXPECT_LE(comment.size(), kMaxOptionValueLength);
    EXPECT_TRUE(WholeUTF8(comment));
    if (!c.cut) {
      EXPECT_EQ(comment, WholeComment(c.input, c.exceptions));
      continue;
    }
    // The record whole after the marker's line; before it as much of the input as fits.
    const std::string tail = std::string(kCutCommentMarker) + "\r\n" + record;
    ASSERT_GT(comment.size(), tail.size());
    EXPECT_EQ(comment.substr(comment.size() - tail.size()), tail);
    const std::size_t kept = comment.size() - tail.size();
    EXPECT_EQ(comment.substr(0, kept), c.input.substr(0, kept));
    // Cut as late as the characters allow.
    EXPECT_GT(kept + 4, kMaxOptionValueLength - tail.size());
    test::ExpectPeerReadsCleanly(task.OutputFile());
  }
}

// The section comment of an input's section and this program's record of what it did: the record
// stays whole and the input's part gives way; a record that does not fit even alone is cut at its
// end, as any text that does not fit.
TEST(EditSectionComment, TheRecordStaysWholeAndTheInputsPartGivesWay) {
  const std::string record = "Corvane performed the following editing steps:\r\n - Removing all VLAN headers\r\n";
  const std::string tail = std::string(kCutCommentMarker) + "\r\n" + record;
  const std::size_t room = kMaxOptionValueLength - tail.size();
  struct Case {
    const char* name;
    std::string input;
    std::string record;
    std::string expected;
  };
  const Case cases[] = {
      {"no comment of the input", "", record, record},
      {"both fit", "mine", record, "mine\r\n" + record},
      {"both fit exactly", std::string(kMaxOptionValueLength - 2 - record.size(), 'a'), record,
       std::string(kMaxOptionValueLength - 2 - record.size(), 'a') + "\r\n" + record},
      {"one byte too many", std::string(kMaxOptionValueLength - 1 - record.size(), 'b'), record,
       std::string(room, 'b') + tail},
      {"a long comment of the input", std::string(200'000, 'c'), record, std::string(room, 'c') + tail},
      {"a record longer than an option", "mine", std::string(70'000, 'r'),
       "mine\r\n" + std::string(kMaxOptionValueLength - 6 - kCutCommentMarker.size(), 'r') + std::string(kCutCommentMarker)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string comment = SectionCommentWithRecord(c.input, c.record);
    EXPECT_EQ(comment, c.expected);
    EXPECT_LE(comment.size(), kMaxOptionValueLength);
  }
}

// Stopped while the output is written anew for its comment: nothing stands under the output's
// name and nothing is left beside it; what a crash would have left there is removed by the
// cleanup of the output's temporary files.
TEST(EditSectionComment, TheRewriteForTheCommentIsAStepAStopReaches) {
  // About two megabytes after the header.
  CommentedEdit edit("a comment", 2'000, 1'000);
  const fs::path out = edit.dir / "out";
  const fs::path crash = edit.dir / "crash";
  fs::create_directories(crash);
  tTaskProcessorEdit task(edit.entry.get(), edit.location, edit.parameters);
  std::size_t atRewrite = 0;
  task.setOnPoll([&](tTaskProcessor& sender) {
    // Two files beside each other: the writer's and the rewrite's.
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(out)) files.push_back(item.path());
    if (files.size() < 2) return;
    atRewrite = files.size();
    for (const fs::path& file : files) fs::copy_file(file, crash / file.filename());
    sender.RequestAbort();
  });
  EXPECT_EQ(task.Execute(), ecAbort);
  ASSERT_EQ(atRewrite, 2U) << "no poll during the rewrite";
  EXPECT_TRUE(fs::is_empty(out));
  const std::string target = (crash / fs::path(task.OutputFile()).filename()).string();
  EXPECT_EQ(platform::RemoveStaleTemporarySiblings(target, std::chrono::system_clock::now() + std::chrono::hours(1)), 2);
  EXPECT_TRUE(fs::is_empty(crash));
}

}  // namespace
}  // namespace vvd

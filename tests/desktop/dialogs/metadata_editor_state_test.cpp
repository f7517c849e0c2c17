// The metadata dialog's decisions without its window: field states, validation, the entry read
// from the controls, and that editing an imported entry keeps what the dialog does not show.
#include "desktop/dialogs/metadata_editor_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/snort_alert_parser.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

// Reduces the problems to the names of their controls, in the order reported. Comparisons with the
// result therefore depend on that order but not on the wording of the messages.
std::vector<std::string> Controls(const std::vector<FieldProblem>& problems) {
  std::vector<std::string> controls;
  for (const FieldProblem& problem : problems) controls.push_back(problem.Control);
  return controls;
}

// A valid IPv4 TCP form that the validation and sequence tests start from, changing only what a
// case is about. IPVersion is left at its default, index 0, which is IPv4. If a value here became
// invalid, the cases that expect no problem would fail.
MetadataEditorControls TcpControls() {
  MetadataEditorControls c;
  c.SourceIP = "10.0.0.1";
  c.SourcePort = "1025";
  c.DestinationIP = "10.0.0.2";
  c.DestinationPort = "80";
  c.L4Protocol = 1;
  // The largest 32-bit value, so that reading it through a signed 32-bit type would show.
  c.TCPSequence = "4294967295";
  c.IPID = 77;
  c.FrameComment = "scan";
  return c;
}

TEST(MetadataEditorState, TcpEntryFromTheControls) {
  MetadataEditorState state;
  state.setControls(TcpControls());
  EXPECT_TRUE(state.OkayEnabled());
  const tMetaDataEntry entry = state.DataEntry();
  EXPECT_EQ(entry.IPVersion, 4);
  EXPECT_EQ(entry.IPv4SocketPair.Source.IPAddress.ValueAsString(), "10.0.0.1");
  // The dialog has no mask field; a typed IPv4 address stands for one host, so all 32 bits count.
  EXPECT_EQ(entry.IPv4SocketPair.Source.IPAddress.MaskBitCount, 32);
  EXPECT_EQ(entry.IPv4SocketPair.Source.Port, 1025);
  EXPECT_EQ(entry.IPv4SocketPair.Destination.IPAddress.ValueAsString(), "10.0.0.2");
  EXPECT_EQ(entry.IPv4SocketPair.Destination.Port, 80);
  EXPECT_EQ(entry.Layer4Protocol, l4TCP);
  EXPECT_EQ(entry.TCPSequenceNumber, 4294967295u);
  EXPECT_EQ(entry.IPID, 77);
  EXPECT_EQ(entry.RuleDetails.Comment, "scan");
  // A state that was never given an entry has no rule behind it, so the sid stays 0.
  EXPECT_EQ(entry.RuleDetails.sid, 0);
}

TEST(MetadataEditorState, IPv6UdpEntryKeepsItsPortsBothWays) {
  MetadataEditorState state;
  MetadataEditorControls c;
  c.IPVersion = 1;
  c.SourceIP = "2001:db8::1";
  c.SourcePort = "1025";
  c.DestinationIP = "2001:db8::2";
  c.DestinationPort = "53";
  c.L4Protocol = 2;
  c.IPID = 9;  // disabled for IPv6: read as 0
  state.setControls(c);
  EXPECT_TRUE(state.OkayEnabled());
  const tMetaDataEntry entry = state.DataEntry();
  EXPECT_EQ(entry.IPVersion, 6);
  EXPECT_EQ(entry.IPv6SocketPair.Source.Port, 1025);
  EXPECT_EQ(entry.IPv6SocketPair.Destination.Port, 53);
  EXPECT_EQ(entry.IPv6SocketPair.Source.IPAddress.ValueAsString(), "2001:db8::1");
  // Only the pair of the chosen version is filled; the IPv4 pair keeps its defaults.
  EXPECT_EQ(entry.IPv4SocketPair.Source.Port, 0);
  EXPECT_EQ(entry.IPID, 0);
  EXPECT_EQ(entry.Layer4Protocol, l4UDP);

  // The way back: a second state takes the entry and has to show the same controls, then give an
  // equal entry again. A port lost in either direction would show here.
  MetadataEditorState shown;
  shown.setDataEntry(entry);
  EXPECT_EQ(shown.Controls().IPVersion, 1);
  EXPECT_EQ(shown.Controls().SourcePort, "1025");
  EXPECT_EQ(shown.Controls().DestinationPort, "53");
  // For UDP the sequence is shown as an empty text, not as "0".
  EXPECT_EQ(shown.Controls().TCPSequence, "");
  EXPECT_EQ(shown.DataEntry(), entry);
}

TEST(MetadataEditorState, FieldStatesByVersionAndProtocol) {
  struct Row {
    int version, protocol;
    // The three flags stand for the IP identification, the two ports and the TCP sequence, in that
    // order.
    MetadataFieldStates states;
  };
  // In these rows the version decides only the first flag and the protocol only the other two.
  // Protocol 0 leaves ports and sequence enabled just as TCP does, UDP takes away the sequence,
  // and ICMP takes away both.
  const Row rows[] = {
      {0, 0, {true, true, true}},   {0, 1, {true, true, true}},    {0, 2, {true, true, false}},
      {0, 3, {true, false, false}}, {1, 0, {false, true, true}},   {1, 3, {false, false, false}},
  };
  for (const Row& row : rows) {
    MetadataEditorState state;
    state.Controls().IPVersion = row.version;
    state.Controls().L4Protocol = row.protocol;
    EXPECT_EQ(state.FieldStates(), row.states) << row.version << " " << row.protocol;
  }
}

TEST(MetadataEditorState, Validation) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; a case that needs a
    // captured value would not convert to it.
    void (*set)(MetadataEditorControls&);
    // The controls expected to be faulted, in the order Validate() reports them; empty means the
    // form is valid.
    std::vector<std::string> controls;
  };
  const Row rows[] = {
      {"valid", [](MetadataEditorControls&) {}, {}},
      {"UDP with port 0", [](MetadataEditorControls& c) { c.L4Protocol = 2, c.SourcePort = "0"; }, {"EditSourcePort"}},
      {"UDP without port", [](MetadataEditorControls& c) { c.L4Protocol = 2, c.DestinationPort = ""; },
       {"EditDestinationPort"}},
      {"ICMP needs no ports",
       [](MetadataEditorControls& c) {
         // An empty port and one that is no number both pass, because ICMP disables the port
         // fields and disabled fields are not validated.
         c.L4Protocol = 3;
         c.SourcePort = "";
         c.DestinationPort = "x";
       },
       {}},
      {"port beyond 16 bits", [](MetadataEditorControls& c) { c.SourcePort = "65536"; }, {"EditSourcePort"}},
      {"IPv6 chosen over IPv4 texts", [](MetadataEditorControls& c) { c.IPVersion = 1; },
       {"EditSourceIP", "EditDestinationIP"}},
      {"IPv4 cut short", [](MetadataEditorControls& c) { c.DestinationIP = "10.0.0"; }, {"EditDestinationIP"}},
      {"IPv6 text for IPv4", [](MetadataEditorControls& c) { c.SourceIP = "2001:db8::1"; }, {"EditSourceIP"}},
      {"sequence empty reads 0", [](MetadataEditorControls& c) { c.TCPSequence = ""; }, {}},
      {"sequence beyond 32 bits", [](MetadataEditorControls& c) { c.TCPSequence = "4294967296"; }, {"EditTCPSequence"}},
      {"sequence not a number", [](MetadataEditorControls& c) { c.TCPSequence = "0x10"; }, {"EditTCPSequence"}},
      {"sequence ignored for UDP",
       [](MetadataEditorControls& c) {
         // The same rule for the sequence: under TCP this text would be refused, under UDP it is
         // not looked at.
         c.L4Protocol = 2;
         c.TCPSequence = "junk";
       },
       {}},
  };
  for (const Row& row : rows) {
    MetadataEditorState state;
    MetadataEditorControls c = TcpControls();
    row.set(c);
    state.setControls(c);
    // Comparing the whole list also catches a case that faults more controls than the one it is
    // about.
    EXPECT_EQ(Controls(state.Validate()), row.controls) << row.name;
    // Ties the two answers together: Okay is enabled exactly when Validate() finds nothing.
    EXPECT_EQ(state.OkayEnabled(), row.controls.empty()) << row.name;
    // The entry may be read while the form is invalid, so texts that Validate() refuses, such as
    // port "65536" or address "10.0.0", must not make DataEntry() throw.
    EXPECT_NO_THROW((void)state.DataEntry()) << row.name;
  }
  MetadataEditorState empty;
  EXPECT_FALSE(empty.OkayEnabled());  // "&Okay" starts disabled
}

TEST(MetadataEditorState, SequenceNumbers) {
  struct Row {
    const char* text;
    bool valid;
    std::uint32_t value;
  };
  // An empty text and "0" both read as 0. The last valid number and the first refused one are
  // neighbours, 2^32 - 1 and 2^32; the value given for the refused row is not compared.
  const Row rows[] = {{"", true, 0}, {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"0", true, 0}};
  for (const Row& row : rows) {
    MetadataEditorState state;
    MetadataEditorControls c = TcpControls();
    c.TCPSequence = row.text;
    state.setControls(c);
    EXPECT_EQ(state.OkayEnabled(), row.valid) << row.text;
    if (row.valid) {
      EXPECT_EQ(state.DataEntry().TCPSequenceNumber, row.value) << row.text;
    }
  }
}

TEST(MetadataEditorState, ClearKeepsProtocolAndComment) {
  MetadataEditorState state;
  tMetaDataEntry entry;
  entry.Layer4Protocol = l4UDP;
  entry.RuleDetails.Comment = "scan";
  entry.RuleDetails.sid = 42;
  entry.IPv4SocketPair.Source.IPAddress.setValueFromString("10.0.0.1", 32);
  entry.IPv4SocketPair.Source.Port = 5;
  state.setDataEntry(entry);
  // The loaded entry is IPv4, so the version is switched first; otherwise the reset to index 0
  // would prove nothing.
  state.Controls().IPVersion = 1;
  state.Clear();
  EXPECT_EQ(state.Controls().IPVersion, 0);
  EXPECT_EQ(state.Controls().SourceIP, "");
  EXPECT_EQ(state.Controls().SourcePort, "");
  EXPECT_EQ(state.Controls().IPID, 0);
  // Index 2 is the UDP of the loaded entry, which outlives Clear().
  EXPECT_EQ(state.Controls().L4Protocol, 2);
  EXPECT_EQ(state.Controls().FrameComment, "scan");
  // The entry is forgotten: a new one has no sid.
  state.Controls().SourceIP = "10.0.0.3";
  state.Controls().DestinationIP = "10.0.0.4";
  // UDP is still selected after Clear(), so the new entry needs both ports to be a valid one.
  state.Controls().SourcePort = "1";
  state.Controls().DestinationPort = "2";
  // The loaded entry had sid 42; it would show up here if Clear() emptied the controls but kept
  // the entry behind them.
  EXPECT_EQ(state.DataEntry().RuleDetails.sid, 0);
}

// Entries from the engine's own parser over a text alert log, edited in their comment only.
TEST(MetadataEditorState, EditingTheCommentKeepsTheRestOfAnImportedEntry) {
  const test::TempDir dir;
  const std::string log =
      "[**] [1:1000:3] data rule [**]\n[Classification: Attempted Recon] [Priority: 2]\n"
      "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\nTCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60\n"
      "***AP*** Seq: 0x10  Ack: 0x20  Win: 0x30  TcpLen: 20\n\n"
      "[**] [1:1003:1] icmp rule [**]\n[Classification: Misc] [Priority: 3]\n"
      "01/02-03:04:09.000000 10.0.0.5 -> 10.0.0.2\nICMP TTL:64 TOS:0x0 ID:5 IpLen:20 DgmLen:60\n"
      "Type:8  Code:0  ID:1   Seq:2  ECHO\n\n";
  // The two records differ on purpose: a TCP alert with ports, flags and a sequence number, and an
  // ICMP alert without any of these, so both sets of disabled fields go through the round trip.
  tSnortAlertParser parser(dir.writeFile("alert.ids", log).string());
  parser.execute();
  ASSERT_EQ(parser.MetaDataList().size(), 2u);
  for (const tMetaDataEntry& imported : parser.MetaDataList()) {
    MetadataEditorState state;
    state.setDataEntry(imported);
    EXPECT_TRUE(state.OkayEnabled()) << imported.toJSONText();
    // Before any edit: loading an entry and reading it back must change nothing, including the
    // parts that no control shows.
    EXPECT_EQ(state.DataEntry(), imported) << imported.toJSONText();
    state.Controls().FrameComment = "seen by the analyst";
    const tMetaDataEntry edited = state.DataEntry();
    EXPECT_EQ(edited.RuleDetails.Comment, "seen by the analyst");
    EXPECT_EQ(edited.RuleDetails.sid, imported.RuleDetails.sid);
    EXPECT_EQ(edited.RuleDetails.Classification, imported.RuleDetails.Classification);
    EXPECT_EQ(edited.RuleDetails.Priority, imported.RuleDetails.Priority);
    EXPECT_EQ(edited.Timestamp, imported.Timestamp);
    EXPECT_EQ(edited.TCPFlags, imported.TCPFlags);
    EXPECT_EQ(edited.DictionaryKey(0), imported.DictionaryKey(0));
    // Comparing the JSON text of the whole entry also covers the fields not checked one by one
    // above.
    tMetaDataEntry expected = imported;
    expected.RuleDetails.Comment = "seen by the analyst";
    EXPECT_EQ(edited.toJSONText(), expected.toJSONText());
  }
  // Guards the comparisons in the loop: if the parser had left the sid at 0 and the flags empty,
  // they would hold even for a state that drops both.
  EXPECT_NE(parser.MetaDataList()[0].RuleDetails.sid, 0);
  EXPECT_FALSE(parser.MetaDataList()[0].TCPFlags.empty());
}

// A changed protocol reads the fields it disables as 0, as for a new entry.
TEST(MetadataEditorState, FieldsDisabledByAChangeReadAsZero) {
  // A complete TCP entry with a value in each field that ICMP disables, so that a value carried
  // over is told apart from 0.
  tMetaDataEntry entry;
  entry.Layer4Protocol = l4TCP;
  entry.TCPSequenceNumber = 1234;
  entry.IPv4SocketPair.Source.IPAddress.setValueFromString("10.0.0.1", 32);
  entry.IPv4SocketPair.Destination.IPAddress.setValueFromString("10.0.0.2", 32);
  entry.IPv4SocketPair.Source.Port = 1000;
  entry.IPv4SocketPair.Destination.Port = 2000;
  MetadataEditorState state;
  state.setDataEntry(entry);
  state.Controls().L4Protocol = 3;  // ICMP
  const tMetaDataEntry icmp = state.DataEntry();
  EXPECT_EQ(icmp.Layer4Protocol, l4ICMP);
  // The loaded entry still has 1234, and ports 1000 and 2000; a disabled field is read as 0
  // instead of falling back to the loaded value.
  EXPECT_EQ(icmp.TCPSequenceNumber, 0u);
  EXPECT_EQ(icmp.IPv4SocketPair.Source.Port, 0);
  EXPECT_EQ(icmp.IPv4SocketPair.Destination.Port, 0);
  // The addresses do not depend on the protocol and stay as loaded.
  EXPECT_EQ(icmp.IPv4SocketPair.Source.IPAddress.ValueAsString(), "10.0.0.1");
}

}  // namespace
}  // namespace vvd::desktop

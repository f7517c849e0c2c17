// The edit stages: each row edits one hand-made frame and checks the bytes, link type, sizes
// and comments of the result; tshark, as an independent reader, must decode the written
// result as the expected protocols.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frameprocessors/frame_processor_capwap.h"
#include "frameprocessors/frame_processor_fix_ethertypes.h"
#include "frameprocessors/frame_processor_gre.h"
#include "frameprocessors/frame_processor_gtpu.h"
#include "frameprocessors/frame_processor_juniper.h"
#include "frameprocessors/frame_processor_meta_update.h"
#include "frameprocessors/frame_processor_mpls.h"
#include "frameprocessors/frame_processor_replace_sll.h"
#include "frameprocessors/frame_processor_vlan.h"
#include "loader/pcapng_writer.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd {
namespace {

using test::Bytes;
using test::FrameBuilder;

// FrameOf puts this comment on each frame it makes, and Row expects it back by default, so a stage
// that builds a new frame fails its row if it drops the comments of its input.
constexpr const char* kComment = "kept comment";
// kDst and kSrc have to equal the addresses FrameBuilder's ethernet() uses when given none: the
// tunnel rows build their input with that builder but spell the expected outer header out of these
// two.
const test::MacBytes kDst{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const test::MacBytes kSrc{0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
// Differs from kDst and kSrc, so a cooked-header row shows which address the stage filled in from
// its setting and which one it took from the header.
const tMACBytes kReplacement{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Makes the input frames of the tests. A wire size of 0 stands for the captured size; a larger one
// marks a sliced frame. The time, tick and nano fields are nonzero so that a stage losing the
// timestamp is noticed.
std::unique_ptr<tRawFrame> FrameOf(const Bytes& bytes, std::uint32_t linkType, std::uint32_t wire = 0) {
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{1'699'920'000};
  timing.TraceTicks = 3'600'123'456;
  timing.NanoTicks = 789;
  tWireDetails details;
  details.LinkType = linkType;
  details.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  details.WireSize = wire != 0 ? wire : details.CaptureSize;
  details.InterfaceID = 0;
  tFileFrameLocation position;
  // The tests rely on these numbers: EachStageOnItsFrames expects tracefile 1, frame 7 and offset
  // 100 on the result, and the error text of an unreadable header names frame #7. Change them
  // together.
  position.initialize(1, 7, 100);
  std::unique_ptr<tRawFrame> frame = tRawFrame::Create(timing, details, position, bytes);
  frame->Commentlist().push_back(kComment);
  return frame;
}

// Joins the parts in order. The list holds copies, so the variable that receives the result may
// also be one of the parts, as in NestedPseudowires.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The IPv4/UDP packet most rows carry (as built behind an Ethernet header, without it).
Bytes InnerIPv4() {
  // The ports matter for tshark: with 40000 and 9 the rows expect the payload to decode as plain
  // data, whereas the builder's own ports, used for the pseudowire frames, give dns. That tells
  // the two packets apart in the protocol lists.
  const Bytes frame = FrameBuilder().ethernet().ipv4().udp({.sourcePort = 40000, .destinationPort = 9}).payload(8, 0x5A).build();
  // 14 bytes are an untagged Ethernet header: two addresses of 6 bytes and the ether type of 2. A
  // builder call with vlan() would need 18 here.
  return Bytes(frame.begin() + 14, frame.end());
}
Bytes Mac(const test::MacBytes& m) { return Bytes(m.begin(), m.end()); }
// Network byte order whatever the host's: 0x8100 gives the bytes 81 00.
Bytes Word(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
// Appends the Ethernet check sequence, lowest byte first as it is sent. With bad the sum is one
// too high, which is wrong for any content, even when the addition wraps to 0. The frame comes in
// by value, so the caller's bytes stay without the sum.
Bytes WithFCS(Bytes bytes, bool bad = false) {
  std::uint32_t crc = test::Crc32(bytes) + (bad ? 1 : 0);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return bytes;
}
// A cooked header of version 2: protocol, reserved, interface 3, ARPHRD 1, the packet type,
// address length 6, the source MAC and two bytes of the address field unused.
Bytes CookedV2(std::uint16_t protocol, std::uint8_t packetType = 4) {
  // 20 bytes in all, which is why a cut at 19 is the longest unreadable header in the last test.
  // The protocol is the first field here, not the last as in version 1, so a stage that changes it
  // has to write at offset 0.
  return Concat({Word(protocol), Word(0), Bytes{0, 0, 0, 3}, Word(1), Bytes{packetType, 6}, Mac(kSrc), Bytes{0, 0}});
}
// A cooked header: packet type, ARPHRD 1, address length 6 and the source MAC, protocol.
Bytes Cooked(std::uint16_t packetType, std::uint16_t protocol) {
  // 16 bytes: three words, the 6 address bytes, two unused bytes and the protocol directly before
  // the payload. With protocol 0x8100 the caller has to append the tag's value and the inner ether
  // type itself.
  return Concat({Word(packetType), Word(1), Word(6), Mac(kSrc), Word(0), Word(protocol)});
}
// One shim of 4 bytes. The parser reads on to another shim until one has the bottom flag, so a
// stack needs it on its last label and on no earlier one.
Bytes MplsLabel(std::uint32_t label, bool bottom) {
  // The label takes the top 20 bits, the traffic class stays 0, bit 8 marks the bottom of the
  // stack and the low byte is a time to live of 64. Label 16 at the bottom is 0x00010000 | 0x100 |
  // 0x40 = 0x00010140, the bytes 00 01 01 40.
  const std::uint32_t v = label << 12 | (bottom ? 0x100u : 0u) | 64u;
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// The IPv6 twin of InnerIPv4, with the same ports and payload. Rows use it to check that the ether
// type, PPP protocol or link type in front is chosen by what is carried and is not just set to
// IPv4.
Bytes InnerIPv6() {
  const Bytes frame = FrameBuilder().ethernet().ipv6().udp({.sourcePort = 40000, .destinationPort = 9}).payload(8, 0x5A).build();
  return Bytes(frame.begin() + 14, frame.end());
}
// Wraps carried in Ethernet and IPv4, and in UDP as well when a port is given. With a port,
// protocol is not used, and the UDP callers pass 0 for it; the same port then stands at both ends,
// 2152 for GTP-U or 5247 for CAPWAP data. Without one, protocol goes to the raw payload's spec, 47
// for GRE.
Bytes OverIPv4(std::uint8_t protocol, const Bytes& carried, std::uint16_t udpPort = 0) {
  FrameBuilder builder;
  builder.ethernet().ipv4();
  if (udpPort != 0) return builder.udp({.sourcePort = udpPort, .destinationPort = udpPort}).raw(carried).build();
  return builder.raw(test::RawSpec{carried, {}, protocol}).build();
}
// What follows the Ethernet header of a frame.
Bytes WithoutEthernet(const Bytes& frame) { return Bytes(frame.begin() + 14, frame.end()); }
// A PPPoE session header (version and type 1, code 0, session 0x1234, the payload length) and the
// PPP protocol before Payload; Length instead of the length of protocol and payload when given.
Bytes PPPoESession(std::uint16_t protocol, const Bytes& payload, int length = -1) {
  // The PPPoE length also counts the 2 bytes of the PPP protocol, hence + 2. An IP packet of n
  // bytes gives n + 2, and n + 6 with one MPLS shim before it; a stage that removes the shim must
  // lower the field by 4.
  const auto counted = static_cast<std::uint16_t>(length >= 0 ? length : static_cast<int>(payload.size() + 2));
  return Concat({Bytes{0x11, 0x00, 0x12, 0x34}, Word(counted), Word(protocol), payload});
}
// A PPPoE session header and PPP carrying an IPv4 packet.
Bytes PPPoE(const Bytes& ip) { return PPPoESession(0x0021, ip); }
// A Juniper capture header: magic, flags (0x01 inbound, 0x02 layer 2 stripped), no extensions.
Bytes Juniper(std::uint8_t flags) { return {0x4D, 0x47, 0x43, flags, 0x00, 0x00}; }

// Levels Ethernet headers, each but the last followed by an MPLS label and (with ControlWord) a
// control word that carry the next (an Ethernet pseudowire), the last by an IPv4 packet; the
// levels from TagsFrom on have a VLAN tag after their Ethernet header.
Bytes NestedPseudowires(int levels, int tagsFrom, const Bytes& last = Concat({Word(0x0800), InnerIPv4()}),
                        bool controlWord = true) {
  // Built from the outside in. One function gives both input and expected bytes: tagsFrom 0 tags
  // each level, and tagsFrom equal to levels tags none. last has to begin with its own ether type,
  // because the loop writes only the addresses, and perhaps a tag, before it.
  Bytes out;
  for (int level = 0; level < levels; ++level) {
    out = Concat({out, Mac(kDst), Mac(kSrc)});
    // The VLAN id is the level plus 1, so a leftover tag tells where it sat: NestedPseudowires(9,
    // 8) has one tag, id 9, on the innermost frame. The ether type appended next becomes the one
    // behind the tag.
    if (level >= tagsFrom) out = Concat({out, Word(0x8100), Word(static_cast<std::uint16_t>(level + 1))});
    // Each level but the last is its own stack of one shim, so the bottom flag is set every time.
    // The control word is four zero bytes; its first half byte 0 cannot be taken for IP version 4
    // or 6.
    if (level + 1 < levels)
      out = Concat({out, Word(0x8847), MplsLabel(static_cast<std::uint32_t>(16 + level), true),
                    controlWord ? Bytes(4, 0) : Bytes{}});
    else
      out = Concat({out, last});
  }
  return out;
}

// The rows fill this by position, so a new field belongs at the end, with a default. protocols has
// no default and has to be given: the test builds a string from it for each row.
struct Row {
  const char* name;
  // A factory and not a stage, so that each row runs on a fresh one. The texts in left count
  // frames per stage, and a shared stage would carry one row's count into the next.
  std::function<std::unique_ptr<tFrameProcessor>()> stage;
  Bytes input;
  std::uint32_t linkType = 1;
  std::uint32_t inputWire = 0;  // 0: the captured size
  Bytes expected;               // empty: the frame passes unchanged
  std::uint32_t expectedLinkType = 1;
  std::int64_t expectedWire = 0;  // 0: the input's wire size less the bytes removed
  const char* protocols;          // how tshark's frame.protocols of the result begins
  std::vector<std::string> comments = {kComment};  // of the result
  // What the stage says of a frame it passes on with what it removes still in it.
  std::vector<std::string> left = {};
};

// A cooked header holds the sender's address but no destination, so the stage needs one from
// elsewhere. The rows expect broadcast for packet type 1 and otherwise the replacement; with force
// the replacement also takes the place of the sender's address.
std::unique_ptr<tFrameProcessor> SLLStage(bool force) {
  auto stage = std::make_unique<tFrameProcessorReplaceSLL>();
  tMACAddress replacement;
  replacement.RangeBytes = kReplacement;
  stage->setReplacementMACAddress(replacement);
  stage->setForceMACReplacement(force);
  return stage;
}
// For stages that run with their default settings. Stage<T> without a call is a function that fits
// Row::stage directly; stages with settings need a lambda around their helper.
template <class T>
std::unique_ptr<tFrameProcessor> Stage() {
  return std::make_unique<T>();
}
// The mode decides what becomes of a packet whose layer 2 was stripped: plmNone leaves raw IP with
// its own link type, the other two put a made-up Ethernet header before it, and
// plmWithFrameComment also adds a comment saying so.
std::unique_ptr<tFrameProcessor> JuniperStage(tPseudoL2HeaderMode mode) {
  auto stage = std::make_unique<tFrameProcessorJuniper>();
  stage->setAddPseudoL2Header(mode);
  return stage;
}
// The length correction is on in both cases. force extends it to frames whose wire size exceeds
// the captured size, which the stage otherwise leaves alone.
std::unique_ptr<tFrameProcessor> MetaStage(bool force) {
  auto stage = std::make_unique<tFrameProcessorMetaUpdate>();
  stage->setFixFrameLengthMeta(true);
  stage->setFixFrameLengthWhenNotHardSliced(force);
  return stage;
}

// Builds the table for EachStageOnItsFrames. The order of the rows matters beyond reading: row i
// becomes interface i of the file given to tshark and is compared with line i of its output. A
// stage that must not touch a frame gets an empty expected and, where it reports this, a text in
// left.
std::vector<Row> Rows() {
  const Bytes ip = InnerIPv4();
  const Bytes rep(kReplacement.begin(), kReplacement.end());
  const Bytes eth = Concat({Mac(kDst), Mac(kSrc)});
  const Bytes bcast(6, 0xFF);
  // The destination 02:02:02:02:02:02 differs from the outer frame's, so a result that wrongly
  // kept the outer Ethernet header would not match.
  const Bytes pseudowire = FrameBuilder().ethernet({.destination = {2, 2, 2, 2, 2, 2}}).ipv4().udp().payload(20, 1).build();
  const Bytes taggedPseudowire =
      FrameBuilder().ethernet({.destination = {2, 2, 2, 2, 2, 2}}).vlan({.id = 30}).ipv4().udp().payload(20, 1).build();
  std::vector<Row> rows;
  // Packet type 4 is a frame sent by the capturing host. The 16-byte cooked header becomes a
  // 14-byte Ethernet header, so with the expected wire size left at 0 the test asks for 2 bytes
  // less than the input had.
  rows.push_back({"SLL sent by us", [] { return SLLStage(false); }, Concat({Cooked(4, 0x0800), ip}), 113, 0,
                  Concat({rep, Mac(kSrc), Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  rows.push_back({"SLL forced MAC, broadcast", [] { return SLLStage(true); }, Concat({Cooked(1, 0x0800), ip}), 113, 0,
                  Concat({bcast, rep, Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  // The two bytes after the address, otherwise unused, hold 0x8100, and the tag value 0x2005
  // (priority 1, VLAN 5) stands where the protocol would be. The real ether type comes 4 bytes
  // later, so the header is 20 bytes long and turns into 18 bytes of Ethernet with a tag.
  rows.push_back({"SLL VLAN form", [] { return SLLStage(false); },
                  Concat({Word(0), Word(1), Word(6), Mac(kSrc), Word(0x8100), Word(0x2005), Word(0), Word(0x0800), ip}), 113,
                  0, Concat({rep, Mac(kSrc), Word(0x8100), Word(0x2005), Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:vlan:ethertype:ip:udp:data"});
  rows.push_back({"SLL version 2 broadcast", [] { return SLLStage(false); },
                  Concat({CookedV2(0x86DD, 1), InnerIPv6()}), 276, 0, Concat({bcast, Mac(kSrc), Word(0x86DD), InnerIPv6()}),
                  1, 0, "eth:ethertype:ipv6:udp:data"});
  rows.push_back({"SLL of another link type", [] { return SLLStage(false); }, Concat({eth, Word(0x0800), ip}), 1, 0, {},
                  1, 0, "eth:ethertype:ip:udp:data"});
  // Dropping 8 bytes changes the sum, so the stage has to see that the last four bytes are a check
  // sequence and compute it again over the shorter frame.
  rows.push_back({"two VLAN tags, FCS recomputed", Stage<tFrameProcessorVLAN>,
                  WithFCS(Concat({eth, Word(0x88A8), Word(10), Word(0x8100), Word(20), Word(0x0800), ip})), 1, 0,
                  WithFCS(Concat({eth, Word(0x0800), ip})), 1, 0, "eth:ethertype:ip:udp:data"});
  // Writing a right sum would hide that the frame was damaged when captured. Carrying the four old
  // bytes along does not pass either: the row wants the sum of the shortened frame, plus 1.
  rows.push_back({"VLAN tag, wrong FCS stays wrong", Stage<tFrameProcessorVLAN>,
                  WithFCS(Concat({eth, Word(0x8100), Word(20), Word(0x0800), ip}), true), 1, 0,
                  WithFCS(Concat({eth, Word(0x0800), ip}), true), 1, 0, "eth:ethertype:ip:udp:data"});
  // The frame was cut at capture, so the 4 bytes come off both sizes: 1500 on the wire becomes
  // 1496, not the new captured size.
  rows.push_back({"VLAN tag, sliced frame keeps its wire size less 4", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(20), Word(0x0800), ip}), 1, 1500, Concat({eth, Word(0x0800), ip}), 1,
                  1496, "eth:ethertype:ip:udp:data"});
  // The IPv4 length covers the rest of the frame, so no trailing bytes are left that could be
  // taken for a check sequence. The packet's last four bytes must come out as they went in.
  rows.push_back({"three 802.1Q tags over IPv4 filling the frame", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(1), Word(0x8100), Word(2), Word(0x8100), Word(3), Word(0x0800), ip}), 1, 0,
                  Concat({eth, Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  rows.push_back({"VLAN tag over IPv6 filling the frame", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(7), Word(0x86DD), InnerIPv6()}), 1, 0,
                  Concat({eth, Word(0x86DD), InnerIPv6()}), 1, 0, "eth:ethertype:ipv6:udp:data"});
  // Six bytes follow the packet, but they are padding and no valid check sequence. The stage must
  // neither cut them off nor write a sum into the last four.
  rows.push_back({"VLAN tag over IPv4 with padding keeps the padding", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(7), Word(0x0800), ip, Bytes(6, 0)}), 1, 0,
                  Concat({eth, Word(0x0800), ip, Bytes(6, 0)}), 1, 0, "eth:ethertype:ip:udp:data"});
  // The packet lacks its last 5 bytes, so the frame ends inside the payload and has no check
  // sequence to renew. The wire size still drops by the tag: 200 becomes 196.
  rows.push_back({"VLAN tag over an IPv4 packet cut short", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(7), Word(0x0800), Bytes(ip.begin(), ip.end() - 5)}), 1, 200,
                  Concat({eth, Word(0x0800), Bytes(ip.begin(), ip.end() - 5)}), 1, 196, "eth:ethertype:ip"});
  // The tag stack is the same whatever follows it.
  rows.push_back({"Ethernet + VLAN over a payload no parser knows loses the tag", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(20), Word(0x1234), Bytes(40, 0x77)}), 1, 0,
                  Concat({eth, Word(0x1234), Bytes(40, 0x77)}), 1, 0, "eth:ethertype:data"});
  rows.push_back({"QinQ over PPPoE loses both tags", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x88A8), Word(10), Word(0x8100), Word(20), Word(0x8864), PPPoE(ip)}), 1, 0,
                  Concat({eth, Word(0x8864), PPPoE(ip)}), 1, 0, "eth:ethertype:pppoes:ppp:ip:udp:data"});
  rows.push_back({"QinQ over PPPoE with a frame check sequence", Stage<tFrameProcessorVLAN>,
                  WithFCS(Concat({eth, Word(0x88A8), Word(10), Word(0x8100), Word(20), Word(0x8864), PPPoE(ip)})), 1, 0,
                  WithFCS(Concat({eth, Word(0x8864), PPPoE(ip)})), 1, 0, "eth:ethertype:pppoes:ppp:ip:udp:data"});
  // The cooked header's protocol field plays the part of the ether type: the tag's value and inner
  // type go, and 0x0800 moves up into the header. Nothing else in the 16 bytes changes, nor does
  // link type 113.
  rows.push_back({"cooked header + VLAN tag loses the tag", Stage<tFrameProcessorVLAN>,
                  Concat({Cooked(0, 0x8100), Word(20), Word(0x0800), ip}), 113, 0, Concat({Cooked(0, 0x0800), ip}), 113, 0,
                  "sll:ethertype:ip:udp:data"});
  rows.push_back({"Juniper + Ethernet + VLAN keeps the Juniper header, loses the tag", Stage<tFrameProcessorVLAN>,
                  Concat({Juniper(0x01), eth, Word(0x8100), Word(20), Word(0x0800), ip}), 178, 0,
                  Concat({Juniper(0x01), eth, Word(0x0800), ip}), 178, 0, "juniper"});
  // Tags inside a tunnel are the tunnel's payload: the outer headers count their bytes.
  rows.push_back({"VLAN tag inside a GRE tunnel stays and is counted", Stage<tFrameProcessorVLAN>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x65, 0x58}, taggedPseudowire})), 1, 0, {}, 1, 0,
                  "eth:ethertype:ip:gre:eth:ethertype:vlan", {kComment}, {"1 frame kept its VLAN tags: inside a tunnel"}});
  // A GRE header without options, 4 bytes: flags 0 and type 0x6558 for a carried Ethernet frame,
  // here one with VLAN tag 30.
  const Bytes greEthernet = Concat({Bytes{0, 0, 0x65, 0x58}, taggedPseudowire});
  // One frame can be both edited and counted: tag 5 in front of the outer IP header goes, tag 30
  // inside the tunnel stays. Removing the inner one would make the lengths in the outer IP header
  // wrong.
  rows.push_back({"outer tags go, tags inside a tunnel stay and are counted", Stage<tFrameProcessorVLAN>,
                  FrameBuilder().ethernet().vlan({.id = 5}).ipv4().raw(test::RawSpec{greEthernet, {}, 47}).build(), 1, 0,
                  OverIPv4(47, greEthernet), 1, 0,
                  "eth:ethertype:ip:gre:eth:ethertype:vlan", {kComment}, {"1 frame kept its VLAN tags: inside a tunnel"}});
  // ERSPAN type I has no header of its own: the mirrored frame follows GRE (no sequence number).
  rows.push_back({"VLAN tag in an ERSPAN type I mirror stays and is counted", Stage<tFrameProcessorVLAN>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0xBE}, taggedPseudowire})), 1, 0, {}, 1, 0,
                  "eth:ethertype:ip:gre:erspan:eth:ethertype:vlan", {kComment},
                  {"1 frame kept its VLAN tags: inside a tunnel"}});
  const Bytes typeOne = Concat({Bytes{0, 0, 0x88, 0xBE}, taggedPseudowire});
  rows.push_back({"outer tag goes, the tag in an ERSPAN type I mirror stays and is counted", Stage<tFrameProcessorVLAN>,
                  FrameBuilder().ethernet().vlan({.id = 5}).ipv4().raw(test::RawSpec{typeOne, {}, 47}).build(), 1, 0,
                  OverIPv4(47, typeOne), 1, 0, "eth:ethertype:ip:gre:erspan:eth:ethertype:vlan", {kComment},
                  {"1 frame kept its VLAN tags: inside a tunnel"}});
  // Each pass removes the tags of one level. Eight passes clear levels 0 to 7, 32 bytes in all,
  // and the ninth level keeps its tag, which is what tagsFrom 8 builds.
  rows.push_back({"more stacks of tags than passes: the last stays and is counted", Stage<tFrameProcessorVLAN>,
                  NestedPseudowires(9, 0), 1, 0, NestedPseudowires(9, 8), 1, 0,
                  "eth:ethertype:mpls:pwethheuristic", {kComment},
                  {"1 frame kept its VLAN tags: more than 8 stacks"}});
  const Bytes tunnelAtTheEnd = Concat({Word(0x0800), WithoutEthernet(OverIPv4(47, greEthernet))});
  // Exactly eight tagged levels, so the last permitted pass clears the last one. What remains is
  // the tag inside GRE, and the reason reported has to be the tunnel, not the limit on stacks.
  rows.push_back({"tags inside a tunnel after the last pass are counted", Stage<tFrameProcessorVLAN>,
                  NestedPseudowires(8, 0, tunnelAtTheEnd), 1, 0, NestedPseudowires(8, 8, tunnelAtTheEnd), 1, 0,
                  "eth:ethertype:mpls:pwethheuristic", {kComment}, {"1 frame kept its VLAN tags: inside a tunnel"}});
  // Pseudowires without a control word: the parse tells an Ethernet frame after the shims by the
  // ether type where an Ethernet header has it, also one that names MPLS (0x8847) once the tag
  // in front of it is gone, or that never had one.
  const Bytes label16 = MplsLabel(16, true);
  const Bytes label17 = MplsLabel(17, true);
  rows.push_back({"nested pseudowires without control words lose every tag", Stage<tFrameProcessorVLAN>,
                  NestedPseudowires(3, 0, Concat({Word(0x0800), ip}), false), 1, 0,
                  NestedPseudowires(3, 3, Concat({Word(0x0800), ip}), false), 1, 0, "eth:ethertype:mpls"});
  // The middle frame has no tag, so its ether type is 0x8847 from the start. A parse that accepted
  // only IP or tag types there would stop before the third frame and miss VLAN 3.
  rows.push_back({"a tag behind an untagged pseudowire that carries another goes", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Word(1), Word(0x8847), label16, eth, Word(0x8847), label17, eth,
                          Word(0x8100), Word(3), Word(0x0800), ip}),
                  1, 0, Concat({eth, Word(0x8847), label16, eth, Word(0x8847), label17, eth, Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:mpls"});
  // 802.1ah: the backbone tag and the customer's tags behind the I-tag go.
  const Bytes iTag = {0x00, 0x00, 0x01, 0x00};
  // The 4 bytes of the I-tag are followed by the customer's own addresses. The I-tag and its type
  // 0x88E7 stay; tags 5 and 7 go, one on each side of it.
  rows.push_back({"802.1ah: the backbone tag and the customer's tag go", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x88A8), Word(5), Word(0x88E7), iTag, eth, Word(0x8100), Word(7), Word(0x0800), ip}), 1,
                  0, Concat({eth, Word(0x88E7), iTag, eth, Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ieee8021ah:ethertype:ip:udp:data"});
  // FabricPath: the customer's tags behind its header (the ether type, the forwarding tag and the
  // time to live) go; the check sequence covers the whole frame, FabricPath header and all.
  const Bytes fabricPath = Concat({Word(0x8903), Word(0x0041)});
  // The value 0x0041 is ten bits of forwarding tag (1) and six bits of time to live (1). Two
  // customer tags make 8 bytes less, and the one sum at the end is computed over both Ethernet
  // headers.
  rows.push_back({"FabricPath: the customer's tags go, the check sequence is computed anew", Stage<tFrameProcessorVLAN>,
                  WithFCS(Concat({eth, fabricPath, eth, Word(0x88A8), Word(5), Word(0x8100), Word(7), Word(0x0800), ip})),
                  1, 0, WithFCS(Concat({eth, fabricPath, eth, Word(0x0800), ip})), 1, 0,
                  "eth:cfp:eth:ethertype:ip:udp:data"});
  rows.push_back({"FabricPath after a tag: both go", Stage<tFrameProcessorVLAN>,
                  WithFCS(Concat({eth, Word(0x8100), Word(3), fabricPath, eth, Word(0x8100), Word(7), Word(0x0800), ip})),
                  1, 0, WithFCS(Concat({eth, fabricPath, eth, Word(0x0800), ip})), 1, 0,
                  "eth:cfp:eth:ethertype:ip:udp:data"});
  // The type to rewrite is the one in the inner Ethernet header, directly before the shim. The
  // outer 0x8903 still describes what follows it and stays.
  rows.push_back({"FabricPath: MPLS -> IP in the customer's frame", Stage<tFrameProcessorMPLS>,
                  WithFCS(Concat({eth, fabricPath, eth, Word(0x8847), MplsLabel(16, true), ip})), 1, 0,
                  WithFCS(Concat({eth, fabricPath, eth, Word(0x0800), ip})), 1, 0, "eth:cfp:eth:ethertype:ip:udp:data"});
  // The link headers the edit's parse reads name the tags as an Ethernet header does.
  rows.push_back({"Cisco HDLC + VLAN loses the tag", Stage<tFrameProcessorVLAN>,
                  Concat({Bytes{0x0F, 0x00}, Word(0x8100), Word(20), Word(0x0800), ip}), 104, 0,
                  Concat({Bytes{0x0F, 0x00}, Word(0x0800), ip}), 104, 0, "chdlc:ip:udp:data"});
  // In version 2 the type field does not stand directly before the tag: it is the first field of
  // the 20-byte header. The new type 0x0800 has to go to offset 0 while the 4 bytes are cut out at
  // offset 20.
  rows.push_back({"cooked header version 2 + VLAN loses the tag", Stage<tFrameProcessorVLAN>,
                  Concat({CookedV2(0x8100), Word(20), Word(0x0800), ip}), 276, 0, Concat({CookedV2(0x0800), ip}), 276, 0,
                  "sll:ethertype:ip:udp:data"});
  // The tag's value is there, but the ether type behind it was cut off. Without it there is
  // nothing to put in place of 0x8100, so the frame stays whole and keeps its wire size of 200.
  rows.push_back({"a tag cut short stays and is counted", Stage<tFrameProcessorVLAN>,
                  Concat({eth, Word(0x8100), Bytes{0x00, 0x14}}), 1, 200, {}, 1, 0, "eth:ethertype:vlan",
                  {kComment}, {"1 frame kept its VLAN tags: cut short in a tag"}});
  // A shim does not say what it carries, so the new ether type comes from the packet's first half
  // byte, 4 for IPv4. Both shims of the stack go, 8 bytes.
  rows.push_back({"MPLS -> IP", Stage<tFrameProcessorMPLS>, Concat({eth, Word(0x8847), MplsLabel(16, false),
                  MplsLabel(17, true), ip}), 1, 0, Concat({eth, Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  rows.push_back({"multicast MPLS -> IP", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8848), MplsLabel(16, true), ip}), 1, 0, Concat({eth, Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ip:udp:data"});
  // The carried frame has its own Ethernet header, so the outer one goes as well: 14 bytes of
  // Ethernet, 4 of shim and 4 of control word, 22 in all.
  rows.push_back({"MPLS -> Ethernet pseudowire", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8847), MplsLabel(16, true), Bytes(4, 0), pseudowire}), 1, 0, pseudowire, 1, 0,
                  "eth:ethertype:ip:udp:dns"});
  // The type field before the shims names what follows them, whatever header holds it.
  rows.push_back({"VLAN before MPLS -> VLAN + IP", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8100), Word(20), Word(0x8847), MplsLabel(16, true), ip}), 1, 0,
                  Concat({eth, Word(0x8100), Word(20), Word(0x0800), ip}), 1, 0, "eth:ethertype:vlan:ethertype:ip:udp:data"});
  rows.push_back({"SLL before MPLS -> SLL + IP", Stage<tFrameProcessorMPLS>,
                  Concat({Cooked(0, 0x8847), MplsLabel(16, true), ip}), 113, 0, Concat({Cooked(0, 0x0800), ip}), 113, 0,
                  "sll:ethertype:ip:udp:data"});
  rows.push_back({"MPLS carrying neither IP nor Ethernet stays and is counted", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8847), MplsLabel(16, true), Bytes(30, 0x11)}), 1, 0, {}, 1, 0, "eth:ethertype:mpls",
                  {kComment}, {"1 frame kept its MPLS shims: neither IP nor Ethernet follows them"}});
  // On a PPP link the protocol field names what follows as an ether type does.
  rows.push_back({"PPP: MPLS -> IPv4, the protocol field names it", Stage<tFrameProcessorMPLS>,
                  Concat({Bytes{0xFF, 0x03}, Word(0x0281), MplsLabel(16, false), MplsLabel(17, true), ip}), 9, 0,
                  Concat({Bytes{0xFF, 0x03}, Word(0x0021), ip}), 9, 0, "ppp:ip:udp:data"});
  // Link type 204 puts a direction byte before the PPP header, so the protocol field lies at
  // offset 3 and not 2. The multicast number 0x0283 becomes 0x0057, the PPP number for IPv6, not
  // an ether type.
  rows.push_back({"PPP with direction: multicast MPLS -> IPv6", Stage<tFrameProcessorMPLS>,
                  Concat({Bytes{0x01, 0xFF, 0x03}, Word(0x0283), MplsLabel(16, true), InnerIPv6()}), 204, 0,
                  Concat({Bytes{0x01, 0xFF, 0x03}, Word(0x0057), InnerIPv6()}), 204, 0, "ppp:ipv6:udp:data"});
  rows.push_back({"PPP in HDLC framing: MPLS -> IPv4", Stage<tFrameProcessorMPLS>,
                  Concat({Bytes{0xFF, 0x03}, Word(0x0281), MplsLabel(16, true), ip}), 50, 0,
                  Concat({Bytes{0xFF, 0x03}, Word(0x0021), ip}), 50, 0, "ppp:ip:udp:data"});
  rows.push_back({"PPP: MPLS carrying neither IP nor Ethernet stays and is counted", Stage<tFrameProcessorMPLS>,
                  Concat({Bytes{0xFF, 0x03}, Word(0x0281), MplsLabel(16, true), Bytes(30, 0x11)}), 9, 0, {}, 9, 0,
                  "ppp:mpls", {kComment}, {"1 frame kept its MPLS shims: neither IP nor Ethernet follows them"}});
  rows.push_back({"Cisco HDLC: MPLS -> IPv4", Stage<tFrameProcessorMPLS>,
                  Concat({Bytes{0x0F, 0x00}, Word(0x8847), MplsLabel(16, true), ip}), 104, 0,
                  Concat({Bytes{0x0F, 0x00}, Word(0x0800), ip}), 104, 0, "chdlc:ip:udp:data"});
  rows.push_back({"MPLS in an ERSPAN type I mirror stays and is counted", Stage<tFrameProcessorMPLS>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0xBE}, eth, Word(0x8847), MplsLabel(16, true), ip})), 1, 0, {},
                  1, 0, "eth:ethertype:ip:gre:erspan:eth:ethertype:mpls", {kComment},
                  {"1 frame kept its MPLS shims: inside a tunnel"}});
  // Nested pseudowires: the innermost frame alone, with or without control words.
  rows.push_back({"nested pseudowires without control words -> the innermost frame", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8847), label16, eth, Word(0x8847), label17, eth, Word(0x0800), ip}), 1, 0,
                  Concat({eth, Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  // tagsFrom 3 with three levels means no tags. Two outer levels of 22 bytes each (Ethernet, shim,
  // control word) go, so the result is 44 bytes shorter.
  rows.push_back({"nested pseudowires with control words -> the innermost frame", Stage<tFrameProcessorMPLS>,
                  NestedPseudowires(3, 3), 1, 0, Concat({eth, Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  // In a PPPoE session the PPP protocol names what follows, and the session's payload length
  // counts the bytes after it: it counts the shims no more.
  rows.push_back({"Ethernet + PPPoE: MPLS -> IPv4, the PPPoE length 8 bytes shorter", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8864), PPPoESession(0x0281, Concat({MplsLabel(16, false), label17, ip}))}), 1, 0,
                  Concat({eth, Word(0x8864), PPPoESession(0x0021, ip)}), 1, 0, "eth:ethertype:pppoes:ppp:ip:udp:data"});
  // Three fields depend on the removed shim: the PPP protocol, the PPPoE length, which drops by 4,
  // and the check sequence, which must be computed last because it covers the other two.
  rows.push_back({"VLAN + PPPoE with a frame check sequence: multicast MPLS -> IPv6", Stage<tFrameProcessorMPLS>,
                  WithFCS(Concat({eth, Word(0x8100), Word(20), Word(0x8864), PPPoESession(0x0283, Concat({label16, InnerIPv6()}))})),
                  1, 0, WithFCS(Concat({eth, Word(0x8100), Word(20), Word(0x8864), PPPoESession(0x0057, InnerIPv6())})), 1, 0,
                  "eth:ethertype:vlan:ethertype:pppoes:ppp:ipv6:udp:data"});
  rows.push_back({"PPPoE link: MPLS -> IPv4", Stage<tFrameProcessorMPLS>, PPPoESession(0x0281, Concat({label16, ip})), 51,
                  0, PPPoESession(0x0021, ip), 51, 0, "pppoes:ppp:ip:udp:data"});
  // The length field says 4, which covers the PPP protocol and just half of the shim. Taking 4 off
  // would leave 0, less than the protocol field itself needs, so the stage must not edit the
  // frame.
  rows.push_back({"PPPoE whose length does not count the shims keeps them, counted", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8864), PPPoESession(0x0281, Concat({label16, ip}), 4)}), 1, 0, {}, 1, 0,
                  "eth:ethertype:pppoes:ppp:mpls", {kComment},
                  {"1 frame kept its MPLS shims: the PPPoE payload length is too small"}});
  // Shims inside a tunnel stay, whatever they carry: taking the carried frame alone would take
  // the tunnel away too, which no step was asked to remove.
  rows.push_back({"MPLS pseudowire inside a GRE tunnel stays and is counted", Stage<tFrameProcessorMPLS>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0x47}, label16, Bytes(4, 0), pseudowire})), 1, 0, {}, 1, 0,
                  "eth:ethertype:ip:gre:mpls", {kComment}, {"1 frame kept its MPLS shims: inside a tunnel"}});
  rows.push_back({"outer shims go, shims inside a GRE tunnel stay and are counted", Stage<tFrameProcessorMPLS>,
                  Concat({eth, Word(0x8847), label16, WithoutEthernet(OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0x47}, label17, ip})))}),
                  1, 0, OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0x47}, label17, ip})), 1, 0, "eth:ethertype:ip:gre:mpls",
                  {kComment}, {"1 frame kept its MPLS shims: inside a tunnel"}});
  // The unknown type 0x1234 is judged by what lies behind it: 2 bytes that may be a tag value,
  // then 0x0800 with an IPv4 packet. That is the shape of a VLAN tag, so the type alone is
  // rewritten and no length changes.
  rows.push_back({"FixEtherTypes: IP behind a tag -> 0x8100", Stage<tFrameProcessorFixEthertypes>,
                  Concat({eth, Word(0x1234), Word(20), Word(0x0800), ip}), 1, 0,
                  Concat({eth, Word(0x8100), Word(20), Word(0x0800), ip}), 1, 0, "eth:ethertype:vlan:ethertype:ip:udp:data"});
  rows.push_back({"FixEtherTypes: tag behind a tag -> 0x88A8", Stage<tFrameProcessorFixEthertypes>,
                  Concat({eth, Word(0x1234), Word(20), Word(0x8100), Word(30), Word(0x0800), ip}), 1, 0,
                  Concat({eth, Word(0x88A8), Word(20), Word(0x8100), Word(30), Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ieee8021ad:ethertype:vlan:ethertype:ip:udp:data"});
  rows.push_back({"FixEtherTypes: nothing known behind", Stage<tFrameProcessorFixEthertypes>,
                  Concat({eth, Word(0x1234), Bytes(40, 0x77)}), 1, 0, {}, 1, 0, "eth:ethertype:data"});
  // Six bytes short of the whole packet, while the IPv4 header still states the full length. The
  // next two rows run this frame with a wire size of 2000.
  Bytes sliced = Concat({eth, Word(0x0800), ip});
  sliced.resize(sliced.size() - 6);
  // The size comes from the IPv4 length plus the 14-byte Ethernet header: 6 more than was captured
  // and far below the recorded 2000. The bytes do not change, only the wire size.
  rows.push_back({"MetaData: wire size from IPv4 of a sliced frame", [] { return MetaStage(true); }, sliced, 1, 2000, {},
                  1, 14 + static_cast<std::int64_t>(ip.size()), "eth:ethertype:ip:udp:"});
  rows.push_back({"MetaData: sliced frame left alone", [] { return MetaStage(false); }, sliced, 1, 2000, {}, 1, 2000,
                  "eth:ethertype:ip:udp:"});
  // By the IP length the frame would end 8 bytes earlier than it does. The wire size may not drop
  // below what was captured, so it stays as it was.
  rows.push_back({"MetaData: never below the captured size", [] { return MetaStage(true); },
                  Concat({eth, Word(0x0800), ip, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}), 1, 0, {}, 1, 0,
                  "eth:ethertype:ip:udp:data"});
  const Bytes ip6 = InnerIPv6();
  // 0x30 is GTP version 1 without optional fields, and 0xFF a carried user packet. The length
  // counts what follows the 8-byte header, here just the IP packet; the tunnel id is 7.
  const Bytes gtp = Concat({Bytes{0x30, 0xFF}, Word(static_cast<std::uint16_t>(ip.size())), Bytes{0, 0, 0, 7}, ip});
  // Over CAPWAP the two bytes of the 802.11 frame control come swapped (flags first).
  const Bytes capwap = Concat({Bytes{0x00, 0x10, 0x03, 0x00, 0, 0, 0, 0}, Bytes{0x01, 0x08, 0, 0}, Mac(kDst), Mac(kSrc),
                               Mac(kDst), Bytes{0x10, 0x00}, Bytes{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00}, ip});
  // The GRE flag byte 0x10 announces a sequence number, which makes that header 8 bytes. The
  // 8-byte ERSPAN header after it has version 1, VLAN 1 and session 5, so the mirrored frame
  // starts 16 bytes into the GRE data.
  const Bytes erspan = Concat({Bytes{0x10, 0x00, 0x88, 0xBE, 0, 0, 0, 1}, Bytes{0x10, 0x01, 0x00, 0x05, 0, 0, 0, 0},
                               pseudowire});
  rows.push_back({"GRE in IPv4 -> outer Ethernet + inner IPv4", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, ip})), 1, 0, Concat({eth, Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ip:udp:data"});
  rows.push_back({"GRE in IPv4 carrying IPv6 -> ether type 0x86DD", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x86, 0xDD}, ip6})), 1, 0, Concat({eth, Word(0x86DD), ip6}), 1, 0,
                  "eth:ethertype:ipv6:udp:data"});
  rows.push_back({"GRE carrying Ethernet -> the carried frame", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x65, 0x58}, pseudowire})), 1, 0, pseudowire, 1, 0,
                  "eth:ethertype:ip:udp:dns"});
  rows.push_back({"GRE/ERSPAN -> the mirrored frame", Stage<tFrameProcessorGRE>, OverIPv4(47, erspan), 1, 0, pseudowire,
                  1, 0, "eth:ethertype:ip:udp:dns"});
  // The same GRE type 0x88BE as in the row before, but with no sequence number flag: the mirrored
  // frame then starts after 4 bytes. Skipping 8 more would cut into its addresses.
  rows.push_back({"GRE/ERSPAN type I -> the mirrored frame", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0xBE}, pseudowire})), 1, 0, pseudowire, 1, 0,
                  "eth:ethertype:ip:udp:dns"});
  // The loopback header is a 4-byte address family, 2 for IPv4 in the byte order of a
  // little-endian host, and not an ether type. Inner and outer packet are both IPv4, so the family
  // stays right.
  rows.push_back({"GRE over BSD loopback carrying IPv4 -> loopback + inner IPv4", Stage<tFrameProcessorGRE>,
                  Concat({Bytes{2, 0, 0, 0}, WithoutEthernet(OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, ip})))}),
                  0, 0, Concat({Bytes{2, 0, 0, 0}, ip}), 0, 0, "null:ip:udp:data"});
  rows.push_back({"GRE carrying PPP stays and is counted", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0x0B}, Bytes(20, 0x11)})), 1, 0, {}, 1, 0, "eth:ethertype:ip:gre",
                  {kComment}, {"1 frame kept its GRE header: neither IP nor Ethernet follows it"}});
  // In the CAPWAP header 0x10 gives a length of two 4-byte words. The lowest bit of the next byte
  // tells the payload: 0 in 0x02 for an 802.3 frame, 1 in 0x03 for a native 802.11 frame, as in
  // capwap above.
  rows.push_back({"CAPWAP carrying an 802.3 frame -> the carried frame", Stage<tFrameProcessorCAPWAP>,
                  OverIPv4(0, Concat({Bytes{0x00, 0x10, 0x02, 0x00, 0, 0, 0, 0}, pseudowire}), 5247), 1, 0, pseudowire, 1, 0,
                  "eth:ethertype:ip:udp:dns"});
  // A first fragment holds only the start of what the tunnel carries: taking the outer header
  // away would leave the carried packet cut short and its other fragments behind.
  rows.push_back({"GRE in a first IPv4 fragment stays and is counted", Stage<tFrameProcessorGRE>,
                  FrameBuilder().ethernet().ipv4({.moreFragments = true})
                      .raw(test::RawSpec{Concat({Bytes{0, 0, 0x08, 0x00}, ip}), {}, 47}).build(),
                  1, 0, {}, 1, 0, "eth:ethertype:ip", {kComment},
                  {"1 frame kept its GRE header: the outer IP packet is fragmented"}});
  rows.push_back({"GTP-U in a first IPv4 fragment stays and is counted", Stage<tFrameProcessorGTPU>,
                  FrameBuilder().ethernet().ipv4({.moreFragments = true})
                      .udp({.sourcePort = 2152, .destinationPort = 2152}).raw(gtp).build(),
                  1, 0, {}, 1, 0, "eth:ethertype:ip", {kComment},
                  {"1 frame kept its GTP-U header: the outer IP packet is fragmented"}});
  // Here the VLAN tag goes along with the tunnel: the result has the outer addresses and the inner
  // packet's type directly after them. In the PPPoE row further down the tag stays.
  rows.push_back({"GTP-U with VLAN -> Ethernet + inner IP", Stage<tFrameProcessorGTPU>,
                  FrameBuilder().ethernet().vlan().ipv4().udp({.sourcePort = 2152, .destinationPort = 2152}).raw(gtp).build(),
                  1, 0, Concat({eth, Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  rows.push_back({"GTP-U over PPP -> PPP + inner IP", Stage<tFrameProcessorGTPU>,
                  Concat({Bytes{0xFF, 0x03}, Word(0x0021),
                          FrameBuilder().ipv4().udp({.sourcePort = 2152, .destinationPort = 2152}).raw(gtp).build()}),
                  9, 0, Concat({Bytes{0xFF, 0x03}, Word(0x0021), ip}), 9, 0, "ppp:ip:udp:data"});
  // 0x34 is 0x30 with the extension flag set, which adds four bytes to the header; the length
  // counts them, hence size + 4. Reading the inner packet at offset 8 would start in those bytes.
  rows.push_back({"GTP-U with an extension header passes unchanged", Stage<tFrameProcessorGTPU>,
                  OverIPv4(0, Concat({Bytes{0x34, 0xFF}, Word(static_cast<std::uint16_t>(ip.size() + 4)), Bytes{0, 0, 0, 7},
                                      Bytes{0, 0, 0, 0}, ip}), 2152), 1, 0, {}, 1, 0, "eth:ethertype:ip:udp:gtp",
                  {kComment}, {"1 frame kept its GTP-U header: extension headers follow it"}});
  // A tunnel inside another one stays when only its own step runs: the outer IP header counts
  // its bytes, and taking the outer tunnel away too would change what no step was asked to.
  const Bytes gtpOverIPv4 = WithoutEthernet(OverIPv4(0, gtp, 2152));
  const Bytes greOverIPv4 = WithoutEthernet(OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, ip})));
  const Bytes greEthernetOverIPv4 = WithoutEthernet(OverIPv4(47, Concat({Bytes{0, 0, 0x65, 0x58}, pseudowire})));
  rows.push_back({"GTP-U inside a GRE tunnel stays and is counted", Stage<tFrameProcessorGTPU>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, gtpOverIPv4})), 1, 0, {}, 1, 0,
                  "eth:ethertype:ip:gre:ip:udp:gtp", {kComment}, {"1 frame kept its GTP-U header: inside another tunnel"}});
  // The field before the IP header is a label, which cannot say IPv4 or IPv6. After taking the
  // tunnel away the stage would have no field to put the inner packet's type in.
  rows.push_back({"GTP-U after MPLS shims stays and is counted", Stage<tFrameProcessorGTPU>,
                  Concat({eth, Word(0x8847), label16, gtpOverIPv4}), 1, 0, {}, 1, 0, "eth:ethertype:mpls:ip:udp:gtp",
                  {kComment}, {"1 frame kept its GTP-U header: no type field announces the IP header before it"}});
  rows.push_back({"VLAN + PPPoE: GTP-U -> inner IPv4, the tag and the PPPoE session stay", Stage<tFrameProcessorGTPU>,
                  Concat({eth, Word(0x8100), Word(20), Word(0x8864), PPPoESession(0x0021, gtpOverIPv4)}), 1, 0,
                  Concat({eth, Word(0x8100), Word(20), Word(0x8864), PPPoESession(0x0021, ip)}), 1, 0,
                  "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:data"});
  // Two fields of the session change: the protocol from 0x0021 to 0x0057 and the payload length,
  // which must count the IPv6 packet plus the 2 protocol bytes and no more of the tunnel.
  rows.push_back({"Ethernet + PPPoE: GRE carrying IPv6 -> PPP protocol 0x0057", Stage<tFrameProcessorGRE>,
                  Concat({eth, Word(0x8864),
                          PPPoESession(0x0021, WithoutEthernet(OverIPv4(47, Concat({Bytes{0, 0, 0x86, 0xDD}, ip6}))))}),
                  1, 0, Concat({eth, Word(0x8864), PPPoESession(0x0057, ip6)}), 1, 0, "eth:ethertype:pppoes:ppp:ipv6:udp:data"});
  rows.push_back({"GRE inside GRE: both tunnels go", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, greOverIPv4})), 1, 0, Concat({eth, Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ip:udp:data"});
  // Ten GRE tunnels one inside the other: eight go in as many rounds, the last round only counts,
  // and the two innermost stay.
  const auto greNested = [&](int depth) {
    Bytes carried = ip;
    for (int level = 0; level < depth; ++level)
      carried = WithoutEthernet(OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, carried})));
    return Concat({eth, Word(0x0800), carried});
  };
  // The count is of frames, not of headers: two tunnels stay, yet the text says 1.
  rows.push_back({"GRE nested ten deep: eight go, two stay and are counted", Stage<tFrameProcessorGRE>, greNested(10), 1,
                  0, greNested(2), 1, 0, "eth:ethertype:ip:gre:ip:gre:ip:udp:data", {kComment},
                  {"1 frame kept its GRE header: nested more than 8 deep"}});
  rows.push_back({"GRE carrying MPLS -> the type field names MPLS", Stage<tFrameProcessorGRE>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x88, 0x47}, label16, ip})), 1, 0,
                  Concat({eth, Word(0x8847), label16, ip}), 1, 0, "eth:ethertype:mpls:ip:udp:data"});
  // GRE carrying Ethernet is normally replaced by the carried frame alone. Doing so here would
  // also throw away the GTP-U tunnel around it, which this stage was not asked to remove.
  rows.push_back({"GRE carrying Ethernet inside a GTP-U tunnel stays and is counted", Stage<tFrameProcessorGRE>,
                  OverIPv4(0, Concat({Bytes{0x30, 0xFF}, Word(static_cast<std::uint16_t>(greEthernetOverIPv4.size())),
                                      Bytes{0, 0, 0, 7}, greEthernetOverIPv4}),
                           2152),
                  1, 0, {}, 1, 0, "eth:ethertype:ip:udp:gtp:ip:gre", {kComment},
                  {"1 frame kept its GRE header: inside another tunnel"}});
  rows.push_back({"CAPWAP inside a GRE tunnel stays and is counted", Stage<tFrameProcessorCAPWAP>,
                  OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00},
                                       WithoutEthernet(OverIPv4(0, Concat({Bytes{0x00, 0x10, 0x02, 0x00, 0, 0, 0, 0}, pseudowire}), 5247))})),
                  1, 0, {}, 1, 0, "eth:ethertype:ip:gre:ip:udp:capwap", {kComment},
                  {"1 frame kept its CAPWAP header: inside another tunnel"}});
  // The first 32 bytes of capwap are its 8-byte header and the 24-byte 802.11 header (4 + 3 * 6 +
  // 2). The LLC header 42 42 03 put in place of AA AA 03 has no SNAP part, so there is no ether
  // type for a new Ethernet header.
  rows.push_back({"CAPWAP native 802.11 + LLC without SNAP stays and is counted", Stage<tFrameProcessorCAPWAP>,
                  OverIPv4(0, Concat({Bytes(capwap.begin(), capwap.begin() + 32), Bytes{0x42, 0x42, 0x03}, Bytes(30, 0x11)}),
                           5247),
                  1, 0, {}, 1, 0, "eth:ethertype:ip:udp:capwap", {kComment},
                  {"1 frame kept its CAPWAP header: the 802.11 frame names no ether type"}});
  // The 802.11 addresses are not carried over: the new header has 12 zero bytes and the ether type
  // from the end of the SNAP header.
  rows.push_back({"CAPWAP native 802.11 + LLC -> pseudo Ethernet", Stage<tFrameProcessorCAPWAP>, OverIPv4(0, capwap, 5247),
                  1, 0, Concat({Bytes(12, 0), Word(0x0800), ip}), 1, 0, "eth:ethertype:ip:udp:data"});
  // Without a pseudo header no link header is left, so the link type has to name the protocol: 228
  // for IPv4, and 229 for IPv6 in the next row.
  rows.push_back({"Juniper stripped, no pseudo header -> raw IPv4", [] { return JuniperStage(plmNone); },
                  Concat({Juniper(0x03), ip}), 178, 0, ip, 228, 0, "ip:udp:data"});
  rows.push_back({"Juniper stripped IPv6 -> raw IPv6", [] { return JuniperStage(plmNone); }, Concat({Juniper(0x03), ip6}),
                  178, 0, ip6, 229, 0, "ipv6:udp:data"});
  // This edit makes the frame longer: 6 bytes go and 14 come. The bytes removed are then -8, so
  // the test expects the wire size to grow by 8.
  rows.push_back({"Juniper stripped, silent pseudo header", [] { return JuniperStage(plmSilent); },
                  Concat({Juniper(0x02), ip6}), 178, 0, Concat({Bytes(12, 0), Word(0x86DD), ip6}), 1, 0,
                  "eth:ethertype:ipv6:udp:data"});
  rows.push_back({"Juniper stripped, pseudo header with comment", [] { return JuniperStage(plmWithFrameComment); },
                  Concat({Juniper(0x03), ip}), 178, 0, Concat({Bytes(12, 0), Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ip:udp:data", {kComment, tFrameProcessorJuniper::kPseudoHeaderComment}});
  // The mode asks for a pseudo header with a comment, but flag 0x02 is not set and the frame still
  // has its Ethernet header. Nothing is made up, so no comment is added.
  rows.push_back({"Juniper with Ethernet", [] { return JuniperStage(plmWithFrameComment); },
                  Concat({Juniper(0x01), eth, Word(0x0800), ip}), 178, 0, Concat({eth, Word(0x0800), ip}), 1, 0,
                  "eth:ethertype:ip:udp:data"});
  rows.push_back({"Juniper stripped, neither IPv4 nor IPv6, unchanged", [] { return JuniperStage(plmSilent); },
                  Concat({Juniper(0x03), Bytes(20, 0x11)}), 178, 0, {}, 178, 0, "juniper", {kComment},
                  {"1 frame kept its Juniper header: neither IP nor Ethernet follows it"}});
  return rows;
}

// Binary mode keeps the bytes as they are on each platform. A file that cannot be opened gives an
// empty string, not an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the frames into one PCAPng file, each on an interface of its own link type, and asks
// tshark once what it decodes in each (one tshark per frame cost minutes): a line per frame.
std::vector<std::string> PeerProtocols(const test::TempDir& dir, const std::vector<std::unique_ptr<tRawFrame>>& frames) {
  const std::string path = (dir / "edited.pcapng").string();
  {
    // The writer lives in a block of its own, so it is closed and gone before the file is read
    // back and handed to tshark.
    tPCAPngWriter writer(path, false);
    // The one line returned here does not match the number of rows, so the caller's size check
    // stops the test.
    if (!writer.Open()) return {"cannot write"};
    writer.WriteSectionHeaderBlock();
    // The interface blocks come before the packets, since a packet block refers to its interface
    // by number. Interface i takes the link type of frame i, which agrees with the interface id
    // the test gave that frame.
    for (std::uint32_t i = 0; i < frames.size(); ++i)
      writer.WriteInterfaceDescriptionBlock(tCaptureInterface(static_cast<std::int32_t>(i), frames[i]->LinkType(), ioAutogenerated));
    for (const std::unique_ptr<tRawFrame>& frame : frames) writer.WriteEnhancedBlock(*frame, 6);
    writer.Flush();
    writer.Close();
  }
  // The file's structure is checked before tshark reads it, so a failure here points at the
  // written file and not at an edit.
  const test::WalkResult walked = test::WalkPcapng(FileBytes(path));
  EXPECT_EQ(walked.error, "");
  const test::ProgramRun run =
      test::RunProgram("/usr/bin/tshark", {"-n", "-r", path, "-T", "fields", "-e", "frame.protocols"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(test::PeerWarnings(run.err), "");
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  // Empty lines are kept: a frame for which tshark names no protocol still takes its place, or the
  // later lines would be compared with the wrong rows.
  for (std::string line; std::getline(out, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Runs each row through a fresh stage into a stub, checks the result, and collects copies for a
// single tshark run at the end. The edits are thus checked byte by byte even where tshark is not
// installed.
TEST(EditStages, EachStageOnItsFrames) {
  test::TempDir dir;
  const std::vector<Row> rows = Rows();
  std::vector<std::unique_ptr<tRawFrame>> edited;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<tFrameProcessor> stage = row.stage();
    tFrameProcessorStub stub;
    stage->setNextProcessor(&stub);
    std::unique_ptr<tRawFrame> input = FrameOf(row.input, row.linkType, row.inputWire);
    // The address, time stamp and wire size are noted now because the frame moves into the context
    // below, after which input is empty and the stage may have replaced the frame.
    const tRawFrame* inputAddress = input.get();
    const tFrameTimeStamp stamp = input->Timestamp();
    const std::uint32_t inputWire = input->WireSize();
    tFrameContext context;
    context.Begin(std::move(input));
    stage->addFrame(context);
    const tRawFrame* out = stub.OutputFrame();
    ASSERT_NE(out, nullptr);
    const Bytes outBytes(out->Bytes().begin(), out->Bytes().end());
    if (row.expected.empty()) {
      // Comparing addresses is stricter than comparing bytes: a stage that makes an equal copy of
      // a frame it had no reason to edit fails here.
      EXPECT_EQ(out, inputAddress) << "an unchanged frame is passed on as it is";
      EXPECT_EQ(outBytes, row.input);
    } else {
      EXPECT_EQ(outBytes, row.expected);
    }
    EXPECT_EQ(out->LinkType(), row.expectedLinkType);
    // Signed 64-bit arithmetic, because the difference is negative when a stage makes the frame
    // longer. For one VLAN tag on a frame of 58 bytes it is 58 - (58 - 54) = 54.
    const std::int64_t wire = row.expectedWire != 0 ? row.expectedWire
                                                    : std::int64_t{inputWire} - (std::int64_t(row.input.size()) -
                                                                                 std::int64_t(outBytes.size()));
    EXPECT_EQ(out->WireSize(), wire);
    EXPECT_EQ(out->FrameSize(), outBytes.size());
    EXPECT_EQ(out->Timestamp(), stamp);
    // A frame made anew keeps the position its input frame brought from its file, which a
    // writer's error names.
    EXPECT_EQ(out->TracefileID(), 1);
    EXPECT_EQ(out->FileFrameID(), 7U);
    EXPECT_EQ(out->FileOffset(), 100);
    EXPECT_EQ(out->Commentlist(), row.comments);
    // Compared for rows without a text too: there the list has to be empty, so a stage may not
    // count a frame it edited fully or had nothing to do with.
    EXPECT_EQ(stage->FramesLeftTexts(), row.left);
    // A new frame is made from the result's bytes, link type and wire size, because stub and
    // context end with this turn of the loop. Its interface id is its index here, the number
    // PeerProtocols gives the matching interface.
    edited.push_back(FrameOf(outBytes, out->LinkType(), out->WireSize()));
    edited.back()->setInterfaceID(static_cast<std::uint32_t>(edited.size() - 1));
  }
  if (!test::HaveTshark()) return;
  const std::vector<std::string> peer = PeerProtocols(dir, edited);
  ASSERT_EQ(peer.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // Only the beginning is compared, so a row can stop where tshark's view of the payload no
    // longer matters. The message shows the whole line when it differs.
    EXPECT_EQ(peer[i].substr(0, std::string(rows[i].protocols).size()), rows[i].protocols) << peer[i];
  }
}

// Frames cut anywhere pass every stage without harm: a frame comes out, its wire size at
// least its captured size.
TEST(EditStages, CutFramesPassEveryStage) {
  // Three inputs that between them hold a VLAN tag, an MPLS shim, a GRE tunnel and a Juniper
  // header, so the cuts below fall inside each of these.
  for (const Bytes& full : {Concat({Mac(kDst), Mac(kSrc), Word(0x8100), Word(20), Word(0x8847), MplsLabel(16, true), InnerIPv4()}),
                           OverIPv4(47, Concat({Bytes{0, 0, 0x08, 0x00}, InnerIPv4()})), Concat({Juniper(0x03), InnerIPv4()})}) {
  std::vector<std::function<std::unique_ptr<tFrameProcessor>()>> stages = {
      Stage<tFrameProcessorVLAN>, Stage<tFrameProcessorMPLS>, Stage<tFrameProcessorFixEthertypes>,
      [] { return SLLStage(false); }, [] { return MetaStage(true); }, Stage<tFrameProcessorGRE>,
      Stage<tFrameProcessorGTPU>, Stage<tFrameProcessorCAPWAP>, [] { return JuniperStage(plmWithFrameComment); }};
  // Cuts at 0, 3, 6 and so on, starting with an empty frame. The whole length is reached only if
  // it is a multiple of 3.
  for (std::size_t cut = 0; cut <= full.size(); cut += 3) {
    // Each input runs under all of these link types, mostly wrong for its bytes. A stage then
    // reads addresses or payload as header fields, and must cope with any lengths and types it
    // finds there.
    for (std::uint32_t linkType : {1u, 113u, 178u, 9u, 104u, 0u, 229u, 276u}) {
      for (const auto& make : stages) {
        std::unique_ptr<tFrameProcessor> stage = make();
        tFrameProcessorStub stub;
        stage->setNextProcessor(&stub);
        tFrameContext context;
        context.Begin(FrameOf(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), linkType));
        stage->addFrame(context);
        ASSERT_NE(stub.OutputFrame(), nullptr);
        EXPECT_GE(stub.OutputFrame()->WireSize(), stub.OutputFrame()->FrameSize());
      }
    }
  }
  }
}

// A link header the stage replaces or removes that cannot be read (a cooked header of either
// version cut short, a Juniper header cut short or without its magic) is reported once, naming
// the frame, and the frame passes on as it is; a whole header raises nothing.
TEST(EditStages, AHeaderThatCannotBeReadIsReportedAndPassesUnchanged) {
  const Bytes cooked = Concat({Cooked(4, 0x0800), InnerIPv4()});
  // The same 20 bytes that CookedV2 gives for protocol 0x0800 with its default packet type 4.
  const Bytes cookedV2 = Concat({Word(0x0800), Word(0), Bytes{0, 0, 0, 3}, Word(1), Bytes{4, 6}, Mac(kSrc), Bytes{0, 0},
                                 InnerIPv4()});
  const Bytes juniper = Concat({Juniper(0x03), InnerIPv4()});
  struct Case {
    const char* name;
    std::function<std::unique_ptr<tFrameProcessor>()> stage;
    std::uint32_t linkType;
    Bytes input;
    bool reported;
  };
  std::vector<Case> cases;
  // The header takes 16 bytes, so 15 is one too few. The uncut frame is the counter-case that has
  // to pass without a report.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{15}, cooked.size()})
    cases.push_back({"cooked", [] { return SLLStage(false); }, 113, Bytes(cooked.begin(), cooked.begin() + static_cast<std::ptrdiff_t>(cut)),
                     cut != cooked.size()});
  for (std::size_t cut : {std::size_t{0}, std::size_t{19}, cookedV2.size()})
    cases.push_back({"cooked version 2", [] { return SLLStage(false); }, 276,
                     Bytes(cookedV2.begin(), cookedV2.begin() + static_cast<std::ptrdiff_t>(cut)), cut != cookedV2.size()});
  // 6 bytes are the complete Juniper header with nothing behind it, and that is reported like a
  // header cut short.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, juniper.size()})
    cases.push_back({"Juniper", [] { return JuniperStage(plmNone); }, 178,
                     Bytes(juniper.begin(), juniper.begin() + static_cast<std::ptrdiff_t>(cut)), cut != juniper.size()});
  // The first two magic bytes are right and the third is not, with a full packet behind, so the
  // magic alone causes the report.
  cases.push_back({"Juniper without its magic", [] { return JuniperStage(plmNone); }, 178,
                   Concat({Bytes{0x4D, 0x47, 0x00, 0x03, 0, 0}, InnerIPv4()}), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.input.size()) + " bytes");
    std::unique_ptr<tFrameProcessor> stage = c.stage();
    std::vector<std::string> reports;
    // Has to be set before addFrame, since the stage reports while it handles the frame. The
    // lambda collects the messages so that their number can be checked as well as their text.
    stage->setOnProcessingError([&](tFrameProcessor&, const std::string& message) { reports.push_back(message); });
    tFrameProcessorStub stub;
    stage->setNextProcessor(&stub);
    tFrameContext context;
    context.Begin(FrameOf(c.input, c.linkType));
    stage->addFrame(context);
    ASSERT_NE(stub.OutputFrame(), nullptr);
    if (!c.reported) {
      EXPECT_TRUE(reports.empty());
      // No report could also mean that the stage did nothing. The changed link type, 113 or 276 to
      // Ethernet and 178 to raw IP, shows that it read the header and replaced it.
      EXPECT_NE(stub.OutputFrame()->LinkType(), c.linkType);
      continue;
    }
    // Comparing the whole list demands exactly one message. The 7 is the frame number FrameOf puts
    // into the position, not a count kept by the stage.
    EXPECT_EQ(reports, (std::vector<std::string>{"Error: parsing failed, cannot process frame #7"}));
    EXPECT_EQ(stub.OutputFrame()->LinkType(), c.linkType);
    // Holds for the empty frame too: it comes out empty with its old link type, and no header is
    // invented for it.
    EXPECT_EQ(Bytes(stub.OutputFrame()->Bytes().begin(), stub.OutputFrame()->Bytes().end()), c.input);
  }
}

}  // namespace
}  // namespace vvd

// Display-filter texts, socket texts, record kinds, 5-tuples and comparisons of filters.
#include "filters/filter_model.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_test_support.h"

namespace vvd {
namespace {

using test::ICMPPart;
using test::MacPart;
using test::PortPart;
using test::TCPPart;
using test::V4;
using test::V4Part;
using test::V6;
using test::V6Part;

// Upper-case digits, because the texts are compared character by character and MAC addresses are
// rendered in upper case: 0a:0b:0c:0d:0e:0f below comes out as 0A:0B:0C:0D:0E:0F.
constexpr const char* kMacA = "00:1A:2B:3C:4D:5E";
constexpr const char* kMacB = "02:00:00:00:00:0B";

// The rendered texts are stored beside the expected ones, so parts of different types fit into one
// array.
struct TextCase {
  const char* name;
  std::string plain;      // asDisplayFilter(false)
  std::string bracketed;  // asDisplayFilter(true)
  std::string expectedPlain;
  std::string expectedBracketed;
};

// Works for a part type that has asDisplayFilter(bool). The expected texts are moved into the
// case, while name is kept as a bare pointer and must outlive the table.
template <class Part>
TextCase Texts(const char* name, const Part& part, std::string plain, std::string bracketed) {
  return {name, part.asDisplayFilter(false), part.asDisplayFilter(true), std::move(plain), std::move(bracketed)};
}

// With true a part brackets its text when it joins several terms, so that it can be combined with
// others. ICMP parts are bracketed even for one term, "(icmp)", while a port part with l4ICMP
// gives a bare "icmp" both times. A part without text stays empty instead of becoming "()".
TEST(FilterTexts, EveryPartAndScope) {
  // The TCP and the UDP pair keep their own brackets even in the plain form; the bracketed form
  // adds one more pair around the "or".
  const auto bothPorts = "(tcp.port==1 and tcp.port==2) or (udp.port==1 and udp.port==2)";
  // An IPv4 length of 32 is left out of the text, while 8, 16 and 24 are written. An ICMP type
  // filter renders the type alone, so type 8 with code 5 gives icmp.type==8. With all TCP flags
  // set the terms run syn, ack, fin, reset, push, urg, ece, cwr.
  const TextCase cases[] = {
      Texts("MAC any", MacPart(fsAny, kMacA), "eth.addr==00:1A:2B:3C:4D:5E", "eth.addr==00:1A:2B:3C:4D:5E"),
      Texts("MAC source", MacPart(fsSource, "0a:0b:0c:0d:0e:0f"), "eth.src==0A:0B:0C:0D:0E:0F", "eth.src==0A:0B:0C:0D:0E:0F"),
      Texts("MAC destination", MacPart(fsDestination, kMacB), "eth.dst==02:00:00:00:00:0B", "eth.dst==02:00:00:00:00:0B"),
      Texts("MAC both", MacPart(fsBoth, kMacA, kMacB), "eth.addr==00:1A:2B:3C:4D:5E and eth.addr==02:00:00:00:00:0B",
            "(eth.addr==00:1A:2B:3C:4D:5E and eth.addr==02:00:00:00:00:0B)"),
      Texts("IPv4 host", V4Part(fsAny, V4("10.0.0.1")), "ip.addr==10.0.0.1", "ip.addr==10.0.0.1"),
      Texts("IPv4 subnet", V4Part(fsAny, V4("10.0.0.0", 8)), "ip.addr==10.0.0.0/8", "ip.addr==10.0.0.0/8"),
      Texts("IPv4 source", V4Part(fsSource, V4("192.168.1.0", 24)), "ip.src==192.168.1.0/24", "ip.src==192.168.1.0/24"),
      Texts("IPv4 destination", V4Part(fsDestination, V4("8.8.8.8")), "ip.dst==8.8.8.8", "ip.dst==8.8.8.8"),
      Texts("IPv4 both", V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.0", 16)), "ip.addr==10.0.0.1 and ip.addr==10.0.0.0/16",
            "(ip.addr==10.0.0.1 and ip.addr==10.0.0.0/16)"),
      Texts("IPv6 prefix", V6Part(fsAny, V6("2001:db8::", 32)), "ipv6.addr==2001:db8::/32", "ipv6.addr==2001:db8::/32"),
      Texts("IPv6 /64 prefix", V6Part(fsSource, V6("fe80::", 64)), "ipv6.src==fe80::/64", "ipv6.src==fe80::/64"),
      // Host bits behind the length, or a length above 64: the address alone.
      Texts("IPv6 host /64", V6Part(fsDestination, V6("2001:db8::1", 64)), "ipv6.dst==2001:db8::1", "ipv6.dst==2001:db8::1"),
      Texts("IPv6 host /128", V6Part(fsAny, V6("2001:db8::1", 128)), "ipv6.addr==2001:db8::1", "ipv6.addr==2001:db8::1"),
      Texts("IPv6 /96", V6Part(fsAny, V6("2001:db8::", 96)), "ipv6.addr==2001:db8::", "ipv6.addr==2001:db8::"),
      Texts("IPv6 both", V6Part(fsBoth, V6("::1", 128), V6("fe80::", 10)), "ipv6.addr==::1 and ipv6.addr==fe80::/10",
            "(ipv6.addr==::1 and ipv6.addr==fe80::/10)"),
      Texts("ICMP reject", ICMPPart(IFTReject), "not icmp", "(not icmp)"),
      Texts("ICMP any", ICMPPart(IFTAny), "icmp", "(icmp)"),
      Texts("ICMP type", ICMPPart(IFTType, 8, 5), "icmp.type==8", "(icmp.type==8)"),
      Texts("ICMP ignore", ICMPPart(IFTIgnore), "", ""),
      Texts("port any", PortPart(l4Any, fsAny, 80), "tcp.port==80 or udp.port==80", "(tcp.port==80 or udp.port==80)"),
      Texts("port TCP/UDP source", PortPart(l4TCPUDP, fsSource, 1), "tcp.srcport==1 or udp.srcport==1",
            "(tcp.srcport==1 or udp.srcport==1)"),
      Texts("port any destination", PortPart(l4Any, fsDestination, 2), "tcp.dstport==2 or udp.dstport==2",
            "(tcp.dstport==2 or udp.dstport==2)"),
      Texts("port TCP/UDP both", PortPart(l4TCPUDP, fsBoth, 1, 2), bothPorts, std::string("(") + bothPorts + ")"),
      Texts("port TCP", PortPart(l4TCP, fsAny, 443), "tcp.port==443", "tcp.port==443"),
      Texts("port TCP source", PortPart(l4TCP, fsSource, 1), "tcp.srcport==1", "tcp.srcport==1"),
      Texts("port TCP both", PortPart(l4TCP, fsBoth, 1, 2), "tcp.port==1 and tcp.port==2", "(tcp.port==1 and tcp.port==2)"),
      Texts("port UDP destination", PortPart(l4UDP, fsDestination, 53), "udp.dstport==53", "udp.dstport==53"),
      Texts("port UDP both", PortPart(l4UDP, fsBoth, 1, 2), "udp.port==1 and udp.port==2", "(udp.port==1 and udp.port==2)"),
      Texts("port ICMP", PortPart(l4ICMP, fsBoth, 1, 2), "icmp", "icmp"),
      Texts("port unknown", PortPart(l4unknown, fsAny, 1), "", ""),
      Texts("TCP FIN", TCPPart({tcpFIN}), "tcp.flags.fin==1", "tcp.flags.fin==1"),
      Texts("TCP SYN handshake", TCPPart({tcpSYN}, true), "tcp.flags.syn==1 and tcp.handshake",
            "(tcp.flags.syn==1 and tcp.handshake)"),
      Texts("TCP every flag", TCPPart(tTCPFlagSet::all()),
            "tcp.flags.syn==1 and tcp.flags.ack==1 and tcp.flags.fin==1 and tcp.flags.reset==1 and "
            "tcp.flags.push==1 and tcp.flags.urg==1 and tcp.flags.ece==1 and tcp.flags.cwr==1",
            "(tcp.flags.syn==1 and tcp.flags.ack==1 and tcp.flags.fin==1 and tcp.flags.reset==1 and "
            "tcp.flags.push==1 and tcp.flags.urg==1 and tcp.flags.ece==1 and tcp.flags.cwr==1)"),
      Texts("TCP flags without a term", TCPPart({tcpNON, tcpRS1, tcpRS2}), "", ""),
      Texts("TCP no flags", TCPPart({}), "", ""),
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.plain, c.expectedPlain) << c.name;
    EXPECT_EQ(c.bracketed, c.expectedBracketed) << c.name;
  }
}

// With one active part the text is that part's plain form; with more, the bracketed forms are
// joined by " and ".
TEST(FilterTexts, PartsJoinedAndBracketedWhenMoreThanOne) {
  struct Case { const char* name; tFrameFilter filter; std::string text; };
  // Starts from a default filter, which renders as "", and lets the case set the parts it needs
  // through a generic lambda.
  const auto make = [](auto set) {
    tFrameFilter filter;
    set(filter);
    return filter;
  };
  const Case cases[] = {
      {"nothing", tFrameFilter{}, ""},
      {"IPv4 pair alone", make([](auto& f) { f.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2")); }),
       "ip.addr==10.0.0.1 and ip.addr==10.0.0.2"},
      {"IPv4 pair and TCP ports",
       make([](auto& f) {
         f.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
         f.PortFilter = PortPart(l4TCP, fsBoth, 1025, 80);
       }),
       "(ip.addr==10.0.0.1 and ip.addr==10.0.0.2) and (tcp.port==1025 and tcp.port==80)"},
      // Without brackets "or" would bind the UDP term to no address at all.
      {"host and any port", make([](auto& f) {
         f.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
         f.PortFilter = PortPart(l4Any, fsAny, 53);
       }),
       "ip.addr==10.0.0.1 and (tcp.port==53 or udp.port==53)"},
      {"MAC and FIN", make([](auto& f) {
         f.MACFilter = MacPart(fsAny, kMacA);
         f.TCPFilter = TCPPart({tcpFIN});
       }),
       "eth.addr==00:1A:2B:3C:4D:5E and tcp.flags.fin==1"},
      {"SYN handshake beside a port", make([](auto& f) {
         f.PortFilter = PortPart(l4TCP, fsAny, 80);
         // The port is one term and stays bare; the handshake adds a second term to the SYN flag,
         // which is why the TCP part is bracketed.
         f.TCPFilter = TCPPart({tcpSYN}, true);
       }),
       "tcp.port==80 and (tcp.flags.syn==1 and tcp.handshake)"},
      // An active part without a text of its own adds no separator.
      {"empty TCP part after a host", make([](auto& f) {
         f.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
         // The empty part still counts as active: the address pair gets its brackets although no
         // second text follows, unlike the pair alone above.
         f.TCPFilter = TCPPart({});
       }),
       "(ip.addr==10.0.0.1 and ip.addr==10.0.0.2)"},
      {"empty TCP part alone", make([](auto& f) { f.TCPFilter = TCPPart({}); }), ""},
      {"unknown protocol before flags", make([](auto& f) {
         // The port part comes first and has no text, so the result must begin with the flag term
         // and not with a leftover " and ".
         f.PortFilter = PortPart(l4unknown, fsAny, 1);
         f.TCPFilter = TCPPart({tcpRST});
       }),
       "tcp.flags.reset==1"},
      {"range rendered by its scope", make([](auto& f) {
         f.IPv4Filter = V4Part(fsSource, V4("10.0.0.1"));
         // The type is no longer ftSingle, yet the part is still written from its scope and
         // addresses. Frame matching treats a range differently and lets it restrict nothing.
         f.IPv4Filter.AddressFilterType = ftRange;
       }),
       "ip.src==10.0.0.1"},
      {"all six", make([](auto& f) {
         // Shows the order of the parts in the text: MAC, IPv4, IPv6, ICMP, port, TCP.
         f.MACFilter = MacPart(fsSource, kMacA);
         f.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
         f.IPv6Filter = V6Part(fsAny, V6("2001:db8::", 32));
         f.ICMPFilter = ICMPPart(IFTReject);
         f.PortFilter = PortPart(l4UDP, fsDestination, 53);
         f.TCPFilter = TCPPart({tcpACK});
       }),
       "eth.src==00:1A:2B:3C:4D:5E and ip.addr==10.0.0.1 and ipv6.addr==2001:db8::/32 and (not icmp) and "
       "udp.dstport==53 and tcp.flags.ack==1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filter.asDisplayFilter(), c.text) << c.name;
}

TEST(FilterTexts, SocketText) {
  tFrameFilter filter;
  EXPECT_EQ(filter.asSocketString(), "");
  filter.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
  // An address pair without a port part is written with port 0 on both sides.
  EXPECT_EQ(filter.asSocketString(), "10.0.0.1:0-10.0.0.2:0");
  filter.PortFilter = PortPart(l4TCP, fsBoth, 1234, 80);
  EXPECT_EQ(filter.asSocketString(), "10.0.0.1:1234-10.0.0.2:80");
  // The IPv4 part is still set, but the IPv6 pair now supplies the addresses, with the ports kept
  // from the port part. The addresses are written without brackets and without their /64, so the
  // port simply follows the last colon.
  filter.IPv6Filter = V6Part(fsBoth, V6("2001:db8::1"), V6("fe80::2"));
  EXPECT_EQ(filter.asSocketString(), "2001:db8::1:1234-fe80::2:80");
}

// The address part gives the base: fsBoth makes a conversation, the other scopes an endpoint. Two
// ports then refine an IP pair: l4TCP to TCP, l4UDP to UDP, l4Any and l4ICMP to the general L4
// kind; l4TCPUDP, l4unknown or a single port leave it an IP conversation. Without an address part
// the kind is csrNone.
TEST(FilterTexts, RecordKindFromTheSingleParts) {
  struct Case { const char* name; tFrameFilter filter; tConversationStoreRecType kind; };
  const auto v4Pair = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
  // The lambdas that capture v4Pair and ignoredBothPorts by reference run at once inside this
  // helper, while the table is built, and are not stored.
  const auto with = [](auto set) {
    tFrameFilter filter;
    set(filter);
    return filter;
  };
  // PortPart makes the part ftSingle; changing the type alone leaves scope, protocol and ports
  // describing a TCP pair.
  tPortFilter ignoredBothPorts = PortPart(l4TCP, fsBoth, 1, 2);
  ignoredBothPorts.PortFilterType = ftIgnore;
  const Case cases[] = {
      {"TCP", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4TCP, fsBoth, 1, 2); }), csrTCPConversation},
      {"UDP", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4UDP, fsBoth, 1, 2); }), csrUDPConversation},
      {"any", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4Any, fsBoth, 1, 2); }), csrL4Conversation},
      {"ICMP", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4ICMP, fsBoth, 1, 2); }), csrL4Conversation},
      {"TCP/UDP", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4TCPUDP, fsBoth, 1, 2); }),
       csrIPv4Conversation},
      {"unknown", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4unknown, fsBoth, 1, 2); }),
       csrIPv4Conversation},
      {"one port", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = PortPart(l4TCP, fsAny, 1); }), csrIPv4Conversation},
      // The port part's scope counts, whatever its type.
      {"ignored port part", with([&](auto& f) { f.IPv4Filter = v4Pair; f.PortFilter = ignoredBothPorts; }), csrTCPConversation},
      {"IPv4 pair", with([&](auto& f) { f.IPv4Filter = v4Pair; }), csrIPv4Conversation},
      {"IPv4 source", with([](auto& f) { f.IPv4Filter = V4Part(fsSource, V4("10.0.0.1")); }), csrIPv4Endpoint},
      {"IPv6 pair UDP", with([](auto& f) {
         f.IPv6Filter = V6Part(fsBoth, V6("::1"), V6("::2"));
         f.PortFilter = PortPart(l4UDP, fsBoth, 1, 2);
       }),
       csrUDPConversation},
      {"IPv6 pair", with([](auto& f) { f.IPv6Filter = V6Part(fsBoth, V6("::1"), V6("::2")); }), csrIPv6conversation},
      {"IPv6 any", with([](auto& f) { f.IPv6Filter = V6Part(fsAny, V6("::1")); }), csrIPv6Endpoint},
      {"MAC pair", with([](auto& f) { f.MACFilter = MacPart(fsBoth, kMacA, kMacB); }), csrMACConversation},
      {"MAC destination", with([](auto& f) { f.MACFilter = MacPart(fsDestination, kMacA); }), csrMACEndpoint},
      {"IPv4 range before a MAC", with([&](auto& f) {
         f.IPv4Filter = v4Pair;
         // A range is not a single address, so the pair of hosts is passed over and the MAC part
         // decides: fsAny makes it an endpoint.
         f.IPv4Filter.AddressFilterType = ftRange;
         f.MACFilter = MacPart(fsAny, kMacA);
       }),
       csrMACEndpoint},
      {"ports only", with([](auto& f) { f.PortFilter = PortPart(l4TCP, fsBoth, 1, 2); }), csrNone},
  };
  for (const auto& c : cases) {
    // updateRecType stores the kind in the filter, so it needs a copy of the constant case.
    tFrameFilter filter = c.filter;
    filter.updateRecType();
    EXPECT_EQ(filter.HelpRecType, c.kind) << c.name;
  }
}

TEST(FilterTexts, TupleOfTCPAndUDPConversationsOnly) {
  tFrameFilter tcp;
  tcp.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
  tcp.PortFilter = PortPart(l4TCP, fsBoth, 49152, 80);
  // HelpRecType has not been set here, so as5Tuple works out the kind from the parts.
  const t5Tuple tuple = tcp.as5Tuple();
  EXPECT_EQ(tuple.IPVersion, 4);
  EXPECT_EQ(tuple.DictionaryKey(), "TCP10.0.0.1:49152-10.0.0.2:80");
  EXPECT_EQ(tcp.HelpRecType, csrNone);  // computed, not stored

  tFrameFilter udp6;
  udp6.IPv6Filter = V6Part(fsBoth, V6("2001:db8::2"), V6("2001:db8::1"));
  // Address 2001:db8::2 with port 53 is the source, but the key starts with 2001:db8::1 and port
  // 5353: the ends are swapped together, address with port. IPv6 addresses are bracketed and
  // written with their zero groups.
  udp6.PortFilter = PortPart(l4UDP, fsBoth, 53, 5353);
  EXPECT_EQ(udp6.as5Tuple().IPVersion, 6);
  EXPECT_EQ(udp6.as5Tuple().DictionaryKey(), "UDP[2001:db8:0:0:0:0:0:1]:5353-[2001:db8:0:0:0:0:0:2]:53");

  // The copy must be taken while the kind of tcp is still csrNone. It then counts as
  // csrL4Conversation because of l4Any, which names no protocol for a tuple.
  tFrameFilter l4 = tcp;
  l4.PortFilter.Layer4Protocol = l4Any;
  EXPECT_TRUE(l4.as5Tuple().isUndefined());
  tFrameFilter endpoint;
  endpoint.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
  EXPECT_TRUE(endpoint.as5Tuple().isUndefined());
  // A record kind set beforehand is taken as it is.
  tcp.HelpRecType = csrIPv4Conversation;
  // The parts still describe the TCP pair that gave a tuple above; the stored kind alone makes the
  // result undefined. Code that changes the parts after a kind was stored has to update that kind
  // as well.
  EXPECT_TRUE(tcp.as5Tuple().isUndefined());
}

TEST(FilterTexts, FilterFromATuple) {
  tIPv4SocketPair pair;
  pair.Source.IPAddress = V4("10.0.0.1");
  pair.Source.Port = 1234;
  pair.Destination.IPAddress = V4("10.0.0.2");
  pair.Destination.Port = 53;
  t5Tuple tuple;
  tuple.initialize(pair, l4UDP);
  tFrameFilter filter;
  // Turns the tuple into an address pair and a port pair; as5Tuple must lead back to an equal
  // tuple, and the two parts make the section count 2.
  filter.initialize(tuple, "flow");
  EXPECT_EQ(filter.asDisplayFilter(), "(ip.addr==10.0.0.1 and ip.addr==10.0.0.2) and (udp.port==1234 and udp.port==53)");
  EXPECT_EQ(filter.FilterLabel, "flow");
  EXPECT_EQ(filter.as5Tuple(), tuple);
  EXPECT_EQ(filter.SectionCount(), 2);
}

TEST(FilterTexts, PartInitializersSetOnlyWhatTheyName) {
  tIPv4AddressFilter v4 = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
  v4.initialize(V4("192.0.2.1"));
  EXPECT_EQ(v4.AddressScope, fsAny);
  EXPECT_EQ(v4.SingleAddress, V4("192.0.2.1"));
  EXPECT_EQ(v4.SourceAddress, V4("10.0.0.1"));  // kept
  tPortFilter port = PortPart(l4UDP, fsBoth, 1, 2);
  // The protocol goes from l4UDP to l4Any, so one bare port number stands for TCP and UDP alike;
  // the old destination port 2 stays in the part.
  port.initialize(8080);
  EXPECT_EQ(port.Layer4Protocol, l4Any);
  EXPECT_EQ(port.SinglePort, 8080);
  EXPECT_EQ(port.DestinationPort, 2);
}

TEST(FilterTexts, ComparisonsFollowTheScope) {
  // Equal when the values the scope uses are equal; fsBoth in either direction.
  EXPECT_TRUE(V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2")) == V4Part(fsBoth, V4("10.0.0.2"), V4("10.0.0.1")));
  tIPv4AddressFilter any = V4Part(fsAny, V4("10.0.0.1"));
  tIPv4AddressFilter otherSource = any;
  // fsAny reads SingleAddress, so this leftover source address has no say in the comparison.
  otherSource.SourceAddress = V4("10.9.9.9");
  EXPECT_TRUE(any == otherSource);
  // The prefix length belongs to the value: the same address with /8 and /16 gives two different
  // filters.
  EXPECT_FALSE(V4Part(fsAny, V4("10.0.0.0", 8)) == V4Part(fsAny, V4("10.0.0.0", 16)));
  EXPECT_TRUE(PortPart(l4TCP, fsBoth, 1, 2) == PortPart(l4TCP, fsBoth, 2, 1));
  EXPECT_FALSE(PortPart(l4TCP, fsBoth, 1, 2) == PortPart(l4UDP, fsBoth, 1, 2));
  EXPECT_TRUE(MacPart(fsAny, kMacA) != MacPart(fsAny, kMacB));

  tFrameFilter a;
  a.IPv4Filter = V4Part(fsAny, V4("10.0.0.2"));
  a.FilterLabel = "a";
  tFrameFilter b = a;
  b.FilterLabel = "b";
  EXPECT_TRUE(a == b);  // labels do not count
  b.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
  EXPECT_TRUE(a > b);
  EXPECT_TRUE(b < a);
  EXPECT_TRUE(a >= b && b <= a);
  b.MACFilter = MacPart(fsAny, kMacA);  // differing MAC parts order nothing
  // Both directions are false although the IPv4 addresses still differ, so two false answers do
  // not show that the filters agree.
  EXPECT_FALSE(a > b);
  EXPECT_FALSE(b > a);
}

}  // namespace
}  // namespace vvd

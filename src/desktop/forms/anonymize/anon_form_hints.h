#pragma once
// What the anonymisation form tells about its pages: the hint sentence of each page and the
// bold mark of its navigation row, from the form's state alone.
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/forms/anonymize/anon_form_state.h"

namespace vvd::desktop::anon {

// The sixteen pages, in the order of the page stack.
enum class tAnonPage : std::uint8_t {
  Payload, PCAPng, WiFi, Ethernet, VLAN, Tunnel, IPv4, IPv6, ICMPv4, ICMPv6, TCP, UDP, DHCPv4, RTPS, Output, Settings
};
inline constexpr int kAnonPageCount = 16;

// The text of the page's hint memo; nothing for a page whose memo keeps its designed text
// (PCAPng, VLAN, Output, Settings).
std::optional<std::string> hintText(const AnonFormState& state, tAnonPage page);

// Whether the page's navigation row is bold: its settings change the output. Pages 1 to 13
// when "Replace" is checked; Payload when a truncation box is checked; Settings when
// reassembly is off or its time-out is not 100. The rows are bold only while the window shows.
bool pageMark(const AnonFormState& state, tAnonPage page);

}  // namespace vvd::desktop::anon

#pragma once
// The system proxy as the preferences show it for "Use System Proxy". Finding the proxy of the
// system is one replaceable function: the update check installs the real discovery (from the
// proxy environment variables), tests install their answers. Until one is installed the
// discovery answers 0 and an empty text, which means a direct connection.
//
//   SetProxyDiscovery([](const std::string& url) { return ProxyDiscovery{0, "p.example:3128", false}; });
//   const ProxyStatusDisplay shown = DisplayOfDiscoveredProxy(DiscoverProxyForURL(UpdateCheckURL()));
//
// Nothing is detected automatically on this system, so "Proxy autodetected:" is always "False"
// with the real discovery.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vvd::desktop {

struct ProxyDiscovery {
  // 0 when an answer was found (a direct connection included), else an error code.
  std::uint32_t result = 0;
  // "host:port"; several proxies may be listed, separated by ";" or blanks; empty: direct.
  std::string proxy;
  bool autoDetected = false;
};

using ProxyDiscoveryFunction = std::function<ProxyDiscovery(const std::string& url)>;

// Installs the discovery (an empty function puts the stand-in back).
void SetProxyDiscovery(ProxyDiscoveryFunction discovery);
ProxyDiscovery DiscoverProxyForURL(const std::string& url);

// The real discovery: the session's proxy variables (platform/system_proxy.h). corvane
// installs it at start.
ProxyDiscovery SystemProxyDiscovery(const std::string& url);

// The address the proxy is discovered for: the update server's version record.
std::string UpdateCheckURL();

// What the Startup page shows for a discovery: the status text, and the address and port the
// proxy edits take (nothing for an edit that keeps its text).
struct ProxyStatusDisplay {
  std::string status;
  std::optional<std::string> address;
  std::optional<std::string> port;
};

// Errors 12166, 12167 and 12180 have their own texts, any other "Last error: " and the code;
// an answer shows "Proxy autodetected: True/False" and fills address and port. The first proxy
// of a list is taken; the port follows the last ":" (after "]" for a bracketed IPv6 address:
// "[::1]:3128" is "[::1]" and "3128"). Without a port the whole text is the address and the
// status is "Unable to determine proxy port"; an empty answer leaves both edits alone.
ProxyStatusDisplay DisplayOfDiscoveredProxy(const ProxyDiscovery& discovery);

}  // namespace vvd::desktop

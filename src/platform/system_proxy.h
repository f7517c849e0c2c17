#pragma once
// Which proxy this user's system names for a URL. On this platform the proxy settings of a
// session are the proxy environment variables that curl and most command-line tools read, so
// the answer comes from them; automatic detection and proxy auto-configuration scripts do not
// exist here.
//
//   TProxyInfo info;
//   if (GetProxyForURL("https://example.org/x", info) == 0 && !info.ProxyURL.empty()) use(info.ProxyURL);
//
// Variables, in order, the first non-empty one counting:
//   https URLs: https_proxy, HTTPS_PROXY;  http URLs: http_proxy only (as curl: HTTP_PROXY may be
//   set by a web server from a request header);  then all_proxy, ALL_PROXY.
// no_proxy (else NO_PROXY) is the bypass list: comma-separated host names, each matching the
// host itself and its subdomains (with or without a leading "."), or "*" for every host.
#include <cstdint>
#include <string>
#include <string_view>

namespace vvd::platform {

struct TProxyInfo {
  // "host:port" of the proxy to use; empty for a direct connection. An IPv6 address keeps its
  // brackets ("[::1]:3128"), so the port follows the last ":".
  std::string ProxyURL;
  // The bypass list as the system gives it.
  std::string ProxyBypass;
  // True when the answer came from automatic detection; never on this platform.
  bool ProxyAutoDetected = false;
};

// Error codes of automatic proxy detection, kept for callers that map them to their own
// messages; GetProxyForURL never returns them here.
inline constexpr std::uint32_t kProxyAutoConfigScriptError = 12166;
inline constexpr std::uint32_t kProxyAutoConfigDownloadFailed = 12167;
inline constexpr std::uint32_t kProxyAutoDetectionFailed = 12180;

// Fills info for url; 0 when an answer was found, a direct connection included (always, here).
// A proxy without a port gets 443 when written "https://...", else 1080 (curl's defaults);
// scheme, credentials and path of the variable's value are dropped.
std::uint32_t GetProxyForURL(std::string_view url, TProxyInfo& info);

// The parts of the answer, exposed for their tests: the host of a URL (lower case, without
// brackets, credentials and port), whether a bypass list covers a host, and a proxy variable's
// value as "host:port" (empty for an empty value).
std::string HostOfURL(std::string_view url);
bool BypassListMatches(std::string_view bypassList, std::string_view host);
std::string ProxyHostAndPort(std::string_view value);

}  // namespace vvd::platform

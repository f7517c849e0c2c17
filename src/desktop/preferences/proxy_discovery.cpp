#include "desktop/preferences/proxy_discovery.h"

#include "desktop/update/update_check.h"
#include "platform/system_proxy.h"

#include <string_view>
#include <utility>

namespace vvd::desktop {

namespace {

ProxyDiscoveryFunction& InstalledDiscovery() {
  static ProxyDiscoveryFunction discovery;
  return discovery;
}

// The first entry of a proxy list ("a:1;b:2" or "a:1 b:2").
std::string_view FirstProxy(std::string_view proxies) {
  const std::size_t begin = proxies.find_first_not_of("; \t");
  if (begin == std::string_view::npos) return {};
  proxies.remove_prefix(begin);
  return proxies.substr(0, proxies.find_first_of("; \t"));
}

// The position of the ":" before the port, npos when the text names no port.
std::size_t PortSeparator(std::string_view proxy) {
  const std::size_t colon = proxy.rfind(':');
  if (colon == std::string_view::npos) return colon;
  // A bracketed IPv6 address holds colons of its own: only one after "]" starts a port.
  if (proxy.front() == '[') {
    const std::size_t close = proxy.find(']');
    if (close == std::string_view::npos || colon < close) return std::string_view::npos;
  }
  return colon;
}

}  // namespace

void SetProxyDiscovery(ProxyDiscoveryFunction discovery) { InstalledDiscovery() = std::move(discovery); }

ProxyDiscovery DiscoverProxyForURL(const std::string& url) {
  const ProxyDiscoveryFunction& discovery = InstalledDiscovery();
  if (!discovery) return {};
  return discovery(url);
}

ProxyDiscovery SystemProxyDiscovery(const std::string& url) {
  platform::TProxyInfo info;
  const std::uint32_t result = platform::GetProxyForURL(url, info);
  return ProxyDiscovery{result, info.ProxyURL, info.ProxyAutoDetected};
}

std::string UpdateCheckURL() { return VersionRecordURL(""); }

ProxyStatusDisplay DisplayOfDiscoveredProxy(const ProxyDiscovery& discovery) {
  ProxyStatusDisplay shown;
  switch (discovery.result) {
    case 0: break;
    case 12166: shown.status = "Error in proxy auto-config script code"; return shown;
    case 12167: shown.status = "Unable to download proxy auto-config script"; return shown;
    case 12180: shown.status = "WPAD detection failed"; return shown;
    default: shown.status = "Last error: " + std::to_string(discovery.result); return shown;
  }
  shown.status = std::string("Proxy autodetected: ") + (discovery.autoDetected ? "True" : "False");
  const std::string_view proxy = FirstProxy(discovery.proxy);
  const std::size_t separator = proxy.empty() ? std::string_view::npos : PortSeparator(proxy);
  if (separator == std::string_view::npos) {
    // Nothing discovered must not wipe an address the user typed for "Proxy Server:".
    if (!proxy.empty()) shown.address = std::string(proxy);
    shown.status = "Unable to determine proxy port";
    return shown;
  }
  shown.address = std::string(proxy.substr(0, separator));
  shown.port = std::string(proxy.substr(separator + 1));
  return shown;
}

}  // namespace vvd::desktop

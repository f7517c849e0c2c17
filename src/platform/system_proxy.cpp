/*
 * Picks a proxy for a URL from environment variables, cutting strings as views rather than parsing
 * URLs in full. GetProxyForURL chooses the variable by scheme, checks the URL's host against the
 * bypass list, and only then reduces the variable's value to host and port. The URL and the proxy
 * value both pass through AuthorityOf and SplitAuthority, so the same rules cut both. No answer is
 * cached: the environment is read again on each call.
 */
#include "platform/system_proxy.h"

#include <cstdlib>

namespace vvd::platform {
namespace {

// Independent of the C locale; bytes outside A-Z pass unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The first of the variables that is set and not empty; empty when none is.
std::string_view FirstSetVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // A value of blanks alone counts as unset, so the next name is tried. The view points into the
    // environment's own storage: copy it before anything changes the variable.
    if (value != nullptr && !Trimmed(value).empty()) return Trimmed(value);
  }
  return {};
}

// The scheme of a URL in lower case ("https"), empty when it names none.
std::string SchemeOf(std::string_view url) {
  const std::size_t separator = url.find("://");
  return separator == std::string_view::npos ? std::string() : LowerText(url.substr(0, separator));
}

// The authority of a URL or proxy value without scheme, credentials and what follows it.
std::string_view AuthorityOf(std::string_view text) {
  if (const std::size_t separator = text.find("://"); separator != std::string_view::npos) {
    text.remove_prefix(separator + 3);
  }
  // Cut before the search for "@", so that one in a path or query is not taken for the end of
  // credentials.
  text = text.substr(0, text.find_first_of("/?#"));
  // The last "@" counts, since a password may hold one: "user:p@ss@proxy:3128" leaves
  // "proxy:3128".
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  return text;
}

// Splits an authority into host (brackets kept) and port text (empty when none is given).
void SplitAuthority(std::string_view authority, std::string_view& host, std::string_view& port) {
  host = authority;
  port = {};
  // Brackets come first because an IPv6 address has colons of its own: "[::1]:3128" gives "[::1]"
  // and "3128".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    return;
  }
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
}

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::string HostOfURL(std::string_view url) {
  std::string_view host;
  std::string_view port;
  SplitAuthority(AuthorityOf(url), host, port);
  return LowerText(WithoutBrackets(host));
}

bool BypassListMatches(std::string_view bypassList, std::string_view host) {
  const std::string lowerHost = LowerText(WithoutBrackets(host));
  while (!bypassList.empty()) {
    const std::size_t comma = bypassList.find(',');
    std::string_view entry = Trimmed(bypassList.substr(0, comma));
    bypassList = comma == std::string_view::npos ? std::string_view() : bypassList.substr(comma + 1);
    if (entry == "*") return true;
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    std::string_view entryHost;
    std::string_view entryPort;
    // A bracketed IPv6 entry may carry a port, which does not narrow the match here.
    if (!entry.empty() && entry.front() == '[') {
      SplitAuthority(entry, entryHost, entryPort);
    } else {
      // Kept whole, so the colons of a bare "::1" are not read as a port separator.
      entryHost = entry;
    }
    const std::string name = LowerText(WithoutBrackets(entryHost));
    // Entries such as "" or "." leave no name, which would otherwise equal the empty host of a URL
    // without one.
    if (name.empty()) continue;
    if (lowerHost == name) return true;
    if (lowerHost.size() > name.size() && lowerHost.ends_with(name) &&
        lowerHost[lowerHost.size() - name.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string ProxyHostAndPort(std::string_view value) {
  value = Trimmed(value);
  if (value.empty()) return {};
  std::string_view host;
  std::string_view port;
  SplitAuthority(AuthorityOf(value), host, port);
  if (host.empty()) return {};
  // A trailing colon with nothing after it ("proxy:") also gets the default port.
  if (port.empty()) port = SchemeOf(value) == "https" ? "443" : "1080";
  return std::string(host) + ":" + std::string(port);
}

std::uint32_t GetProxyForURL(std::string_view url, TProxyInfo& info) {
  info = TProxyInfo{};
  const std::string scheme = SchemeOf(url);
  std::string_view proxy;
  if (scheme == "https") {
    proxy = FirstSetVariable({"https_proxy", "HTTPS_PROXY"});
  } else if (scheme == "http") {
    proxy = FirstSetVariable({"http_proxy"});
  }
  // For schemes other than http and https this is the sole source.
  if (proxy.empty()) proxy = FirstSetVariable({"all_proxy", "ALL_PROXY"});
  info.ProxyBypass = std::string(FirstSetVariable({"no_proxy", "NO_PROXY"}));
  // The bypass list stays filled in for a direct connection too; only ProxyURL is left empty.
  if (proxy.empty() || BypassListMatches(info.ProxyBypass, HostOfURL(url))) return 0;
  info.ProxyURL = ProxyHostAndPort(proxy);
  return 0;
}

}  // namespace vvd::platform

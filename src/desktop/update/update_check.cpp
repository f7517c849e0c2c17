/*
 * Asks the update server for its version record and turns the answer into what the user is to see.
 * RetrieveVersionRecord chooses a direct connection or a proxy, fills the request and hands it to
 * the injected getter; a good reply goes on to ReadVersionReply. Failures travel as the record's
 * status, which EvaluateVersionRecord judges first, comparing versions only when it is vsOkay. The
 * two steps share nothing but the record.
 */
#include "desktop/update/update_check.h"

#include <charconv>
#include <cstdlib>

#include "base/date_time.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "base/log.h"

#ifndef VVD_UPDATE_URL
#error "VVD_UPDATE_URL must name the update server (CMake cache variable CORVANE_UPDATE_URL)"
#endif

namespace vvd::desktop {
namespace {

constexpr std::size_t kMaxVersionTextLength = 16;

// Callers append paths that begin with "/", so a slash left here would be doubled.
std::string WithoutTrailingSlashes(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// Reads the whole text as a number; none for anything else (signs, blanks, overflow).
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use without reporting an error, so the end
  // is compared too: "80a" reads as 80 but is refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One of several proxies ("a:1;b:2"): the first.
std::string_view FirstProxy(std::string_view proxies) {
  // Leading separators are skipped first, so " ;a:1;b:2" gives "a:1"; text of separators alone
  // gives an empty view.
  const std::size_t begin = proxies.find_first_not_of("; \t");
  if (begin == std::string_view::npos) return {};
  proxies.remove_prefix(begin);
  return proxies.substr(0, proxies.find_first_of("; \t"));
}

std::optional<net::HttpProxy> ProxyOf(std::string_view host, std::string_view port, const UpdateConnectionSettings& settings) {
  const std::optional<std::int32_t> number = WholeNumber<std::int32_t>(TrimText(port));
  // Number 0 and negative numbers are readable but no ports, hence the range check after the
  // parse.
  if (TrimText(host).empty() || !number || *number < 1 || *number > 65535) return std::nullopt;
  return net::HttpProxy{std::string(TrimText(host)), *number, settings.proxyUser, settings.proxyPassword};
}

std::string CrLfAsLineBreaks(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown.push_back(text[i]);
  }
  return shown;
}

}  // namespace

std::string UpdateServerAddress() {
  const char* overridden = std::getenv("CORVANE_UPDATE_URL");
  // A variable that is set but empty counts as unset.
  if (overridden != nullptr && *overridden != '\0') return WithoutTrailingSlashes(overridden);
  return WithoutTrailingSlashes(VVD_UPDATE_URL);
}

std::string VersionRecordURL(std::string_view query) {
  return UpdateServerAddress() + "/download/version.xml?" + std::string(query);
}

std::string UpdateDownloadURL() { return UpdateServerAddress() + "/download/corvane.zip"; }

UpdateConnectionSettings ConnectionSettingsOf(const PreferenceValues& values) {
  // The values are matched to the fields by position. The last four fields are all strings, so a
  // changed order could compile and send the password as the user name.
  return {values.Connection, values.ProxyAddress, values.ProxyPort, values.ProxyUser, values.ProxyPassword};
}

UpdateCheck::UpdateCheck(net::HttpGetter getter, std::function<ProxyDiscovery(const std::string& url)> discovery)
    : getter_(std::move(getter)), discovery_(std::move(discovery)) {}

void UpdateCheck::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  connectTimeout_ = connect;
  totalTimeout_ = total;
}

tVersionStruct UpdateCheck::RetrieveVersionRecord(const UpdateConnectionSettings& settings, std::string_view query) const {
  tVersionStruct record;
  net::HttpRequest request;
  // Set before the switch, because the proxy discovery is asked about this very address.
  request.url = VersionRecordURL(query);
  request.connectTimeout = connectTimeout_;
  request.totalTimeout = totalTimeout_;
  request.userAgent = "Corvane";
  switch (settings.connection) {
    case ProxyConnection::Direct:
      break;
    case ProxyConnection::ProxyServer:
      request.proxy = ProxyOf(settings.proxyAddress, settings.proxyPort, settings);
      if (!request.proxy) {
        log::Warning("Update check: the proxy server \"" + settings.proxyAddress + "\" port \"" + settings.proxyPort +
                     "\" cannot be used");
        record.status = vsProxyFail;
        return record;
      }
      break;
    case ProxyConnection::SystemProxy: {
      // Calling an empty std::function would throw, so a missing discovery is replaced by a
      // default result.
      const ProxyDiscovery found = discovery_ ? discovery_(request.url) : ProxyDiscovery{};
      switch (found.result) {
        case 0: {
          const std::string_view proxy = FirstProxy(found.proxy);
          if (proxy.empty()) break;  // the system names no proxy: a direct connection
          const std::size_t colon = proxy.rfind(':');
          // The last colon separates the port unless it lies inside an IPv6 bracket. In "[::1]" it
          // is at 2, before the "]" at 4, so there is no port and the entry is refused; in
          // "[::1]:8080" it is at 5, which gives host "[::1]" and port "8080".
          const bool bracketOnly = proxy.front() == '[' && (colon == std::string_view::npos || colon < proxy.find(']'));
          if (colon == std::string_view::npos || bracketOnly) {
            record.status = vsProxyAutoConfigError;
            return record;
          }
          request.proxy = ProxyOf(proxy.substr(0, colon), proxy.substr(colon + 1), settings);
          if (!request.proxy) {
            record.status = vsProxyAutoConfigError;
            return record;
          }
          break;
        }
        case 12166: record.status = vsProxyAutoConfigError; return record;
        case 12167: record.status = vsProxyScriptDownloadFail; return record;
        case 12180: record.status = vsWPADDetectionFail; return record;
        default:
          // The look-up failed: the request still goes out directly, but the check fails.
          record.status = vsConnectionFail;
          break;
      }
      break;
    }
  }
  const net::HttpReply reply = getter_(request);
  if (!reply.ok) {
    log::Warning("Update check failed: " + reply.error + " (" + request.url + ")");
    if (request.proxy) {
      record.status = vsProxyFail;
      record.content = reply.body;
    } else {
      record.status = vsConnectionFail;
    }
    return record;
  }
  // A failed proxy look-up has already set the status, and it outlives a successful request: the
  // reply is then not read.
  if (record.status != vsOkay) return record;
  return ReadVersionReply(reply.body);
}

std::string_view VersionStatusText(tVersionStatus status) {
  switch (status) {
    case vsOkay: return {};
    case vsConnectionFail:
      return "Update check failed, maybe there is no direct connection to the internet or outgoing https on port 443 "
             "is blocked.";
    case vsProxyAutoConfigError: return "Update check failed, caused by an error in the proxy auto config script.";
    case vsProxyScriptDownloadFail:
      return "Update check failed, caused by download failure of the proxy auto config script.";
    case vsWPADDetectionFail: return "Update check failed, caused by proxy WPAD detection failure.";
    case vsFormatError: return "Update check failed, version record has a bad format";
    case vsProxyFail: return "Proxy Connection failed, probably due to an authentication failure";
  }
  return {};
}

UpdateOutcome EvaluateVersionRecord(const tVersionStruct& record, const std::string& currentVersion, bool fromMenu,
                                    bool doNotWarnIfNoConnection) {
  UpdateOutcome outcome;
  tVersionStatus status = record.status;
  std::optional<tVersionNumbers> offered;
  if (status == vsOkay) {
    offered = ReadVersionNumbers(record.version);
    // Past this check offered holds a value, which the comparison further down relies on when it
    // dereferences it.
    if (record.version.size() > kMaxVersionTextLength || record.version.find("build") == std::string::npos || !offered) {
      status = vsFormatError;
    }
  }
  if (status != vsOkay) {
    // At start-up with doNotWarnIfNoConnection set, vsProxyFail leaves the outcome at Nothing,
    // while vsFormatError still gives an Error.
    const bool show = fromMenu || status == vsFormatError || !doNotWarnIfNoConnection;
    if (show) {
      outcome.kind = UpdateOutcomeKind::Error;
      outcome.text = std::string(VersionStatusText(status));
    }
    return outcome;
  }
  // A running version that cannot be read counts as the oldest.
  const tVersionNumbers running = ReadVersionNumbers(currentVersion).value_or(tVersionNumbers{});
  if (*offered > running) {
    outcome.kind = UpdateOutcomeKind::OfferNewVersion;
    outcome.newVersion = record.version + " (" + FormatShortDate(record.builddate) + ")";
    outcome.currentVersion = currentVersion;
    outcome.changeLog = CrLfAsLineBreaks(record.changelog);
    return outcome;
  }
  if (!fromMenu) return outcome;
  outcome.kind = UpdateOutcomeKind::Information;
  // Offered is not newer here, so anything but equal means that the running version is ahead of
  // the server's.
  outcome.text = std::string(*offered == running ? kLatestVersionText : kSpecialVersionText);
  return outcome;
}

}  // namespace vvd::desktop

#pragma once
// The update check as plain values: where the version record is asked from, the request
// through the proxy the preferences choose, the reading of the reply, the comparison with the
// running version, and what the window then shows. The HTTP request and the proxy discovery
// are injected, so that tests run against a server on 127.0.0.1 and a discovery of their own.
//
//   const UpdateCheck check(net::HttpGet, DiscoverProxyForURL);
//   const tVersionStruct record = check.RetrieveVersionRecord(ConnectionSettingsOf(values), "startup=0");
//   const UpdateOutcome outcome = EvaluateVersionRecord(record, current, /*fromMenu=*/true, false);
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/base_records.h"
#include "base/version_record.h"
#include "desktop/preferences/preference_values.h"
#include "desktop/preferences/proxy_discovery.h"
#include "net/http_get.h"

namespace vvd::desktop {

// The update server: the environment variable CORVANE_UPDATE_URL when set, else the address
// the program was built with (the CMake cache variable of the same name); no trailing "/".
std::string UpdateServerAddress();
// Address + "/download/version.xml?" + query ("startup=1" at start-up, "startup=0" from the menu).
std::string VersionRecordURL(std::string_view query);
// Address + "/download/corvane.zip".
std::string UpdateDownloadURL();

// The connection part of the preferences' Startup page.
struct UpdateConnectionSettings {
  ProxyConnection connection = ProxyConnection::Direct;
  std::string proxyAddress;
  std::string proxyPort = "8080";
  std::string proxyUser;
  std::string proxyPassword;
};
UpdateConnectionSettings ConnectionSettingsOf(const PreferenceValues& values);

class UpdateCheck {
public:
  UpdateCheck(net::HttpGetter getter, std::function<ProxyDiscovery(const std::string& url)> discovery);

  // Time-outs of the request (5 s to connect, 10 s in all unless changed).
  void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);

  // One request for the version record through the chosen connection. "Use System Proxy"
  // without a proxy found connects directly; a discovery error of automatic configuration
  // sends nothing; "Proxy Server:" with an address or port that cannot be used sends nothing
  // and is a proxy failure. A failed request is vsConnectionFail on a direct connection, else
  // vsProxyFail with what the proxy answered in content.
  tVersionStruct RetrieveVersionRecord(const UpdateConnectionSettings& settings, std::string_view query) const;

private:
  net::HttpGetter getter_;
  std::function<ProxyDiscovery(const std::string& url)> discovery_;
  std::chrono::milliseconds connectTimeout_{5000};
  std::chrono::milliseconds totalTimeout_{10000};
};

// What the window does with a record.
enum class UpdateOutcomeKind { Nothing, OfferNewVersion, Information, Error };

struct UpdateOutcome {
  UpdateOutcomeKind kind = UpdateOutcomeKind::Nothing;
  // The box text (Information, Error).
  std::string text;
  // The notification window's values (OfferNewVersion): version + " (" + build date + ")", the
  // running version, and the change log with its CR LF as line breaks.
  std::string newVersion;
  std::string currentVersion;
  std::string changeLog;
};

inline constexpr std::string_view kLatestVersionText = "You're running the latest version.";
inline constexpr std::string_view kSpecialVersionText =
    "You're running a special version that is newer than the latest official release.";
// The error box text of a failed check.
std::string_view VersionStatusText(tVersionStatus status);

// fromMenu: the user asked (every outcome is said); else the start-up check, which says a
// newer version and errors only: a version record of bad format always, a connection or proxy
// failure unless doNotWarnIfNoConnection (the box, when enabled and checked).
UpdateOutcome EvaluateVersionRecord(const tVersionStruct& record, const std::string& currentVersion, bool fromMenu,
                                    bool doNotWarnIfNoConnection);

}  // namespace vvd::desktop

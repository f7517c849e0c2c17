#pragma once
// Help "Check for &Update" and the start-up check: the request with the preferences'
// connection, then the notification window, a box or nothing (update_check.h decides).
//
// The request, the time-outs and the opening of the download address are replaceable, so
// tests point the check at a server on 127.0.0.1 and see what "&Download" opens:
//
//   ScopedUpdateServices services({.get = net::HttpGet, .openUrl = [&](const std::string& u) { opened = u; }});
#include <chrono>
#include <functional>
#include <string>

#include "net/http_get.h"

namespace vvd::desktop {

struct UpdateServices {
  net::HttpGetter get;
  // Opens an address in the user's browser.
  std::function<void(const std::string& url)> openUrl;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds totalTimeout{10000};
};

// libcurl and QDesktopServices::openUrl.
UpdateServices DefaultUpdateServices();

// Installs services for the scope (scopes nest).
class ScopedUpdateServices {
public:
  explicit ScopedUpdateServices(UpdateServices services);
  ~ScopedUpdateServices();
  ScopedUpdateServices(const ScopedUpdateServices&) = delete;
  ScopedUpdateServices& operator=(const ScopedUpdateServices&) = delete;

private:
  UpdateServices previous_;
};

// fromMenu false: the start-up check ("startup=1", quiet unless there is news or an error the
// preferences want shown); true: the menu ("startup=0", every outcome said). "&Download" opens
// the download address.
void MenuCheckForUpdateClick(bool fromMenu);

}  // namespace vvd::desktop

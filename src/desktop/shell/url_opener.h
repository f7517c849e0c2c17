#pragma once
// Handing a file or a web address to the desktop's application for it (a capture file to the
// packet analyser, a page to the browser). Windows that do this take an opener, so that tests
// see what would be opened instead of starting other programs.
//
//   window.SetUrlOpener([&](const QUrl& url) { opened.push_back(url); return true; });
#include <QUrl>
#include <functional>

namespace vvd::desktop {

// True when the desktop took the address (not whether the application then managed to open it).
using UrlOpener = std::function<bool(const QUrl& url)>;

// The desktop's own: QDesktopServices::openUrl.
UrlOpener DesktopUrlOpener();

}  // namespace vvd::desktop

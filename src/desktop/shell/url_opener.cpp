/*
 * Supplies the opener that passes addresses to Qt's desktop services and returns their answer.
 */
#include "desktop/shell/url_opener.h"

#include <QDesktopServices>

namespace vvd::desktop {

UrlOpener DesktopUrlOpener() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

}  // namespace vvd::desktop

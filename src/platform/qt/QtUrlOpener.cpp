/*
 * Hands an address to the desktop only when qtWebUrl accepts it, otherwise does nothing.
 */
#include "platform/qt/QtUrlOpener.h"

#include <QDesktopServices>

#include "platform/qt/QtWebUrl.h"

namespace murmel {

void QtUrlOpener::open(const std::string& url) {
    if (auto address = qtWebUrl(url)) {
        QDesktopServices::openUrl(*address);
    }
}

}  // namespace murmel

#include "platform/qt/QtUrlOpener.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace murmel {

void QtUrlOpener::open(const std::string& url) {
    // The text is already encoded: take it as it is, without re-escaping.
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
}

}  // namespace murmel

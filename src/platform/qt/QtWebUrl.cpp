#include "platform/qt/QtWebUrl.h"

#include <QByteArray>

#include "updates/WebUrl.h"

namespace murmel {

std::optional<QUrl> qtWebUrl(const std::string& text) {
    if (!isWebUrl(text)) {
        return std::nullopt;
    }
    QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;  // never, while the rule holds (a fuzz target checks it)
    }
    return url;
}

}  // namespace murmel

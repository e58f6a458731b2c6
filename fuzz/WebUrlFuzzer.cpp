// The web-address rule against Qt: every address the rule accepts, Qt reads
// as an http or https address with a host (so it can be opened), and Qt's
// normal form of it is accepted too.
#include <QByteArray>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFolder.h"
#include "platform/qt/QtWebUrl.h"
#include "updates/WebUrl.h"

using murmel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!murmel::isWebUrl(text)) {
        require(!murmel::qtWebUrl(text), "Qt's form of an address the rule refuses");
        return 0;
    }
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
    require(url.isValid(), "Qt refuses an address the rule accepts");
    require(url.scheme() == "http" || url.scheme() == "https", "Qt reads another scheme");
    require(!url.host().isEmpty(), "Qt reads no host");
    require(murmel::isWebUrl(url.toEncoded().toStdString()), "the rule refuses Qt's normal form");
    return 0;
}

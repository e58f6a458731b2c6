#pragma once

#include "platform/UrlOpener.h"

namespace murmel {

// Opens http and https addresses (those the web-address rule accepts) with the
// desktop's default application (QDesktopServices, which asks xdg-open or the
// portal); anything else is not opened. Main thread; needs a QGuiApplication.
class QtUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

}  // namespace murmel

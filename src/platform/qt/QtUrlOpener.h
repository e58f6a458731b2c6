#pragma once

#include "platform/UrlOpener.h"

namespace murmel {

// Opens addresses with the desktop's default application
// (QDesktopServices, which asks xdg-open or the portal). Main thread; needs a
// QGuiApplication.
class QtUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

}  // namespace murmel

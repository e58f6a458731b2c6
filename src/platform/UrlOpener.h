#pragma once

#include <string>

namespace murmel {

// Hands an address to the user's default application for it (a web address
// to the browser). Main thread.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Returns at once; whether it worked is not reported.
    virtual void open(const std::string& url) = 0;
};

}  // namespace murmel

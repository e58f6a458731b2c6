#pragma once

#include <string>
#include <vector>

#include "platform/UrlOpener.h"

namespace murmel {

// Records the addresses it is asked to open; opens nothing.
class FakeUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override { opened_.push_back(url); }

    // Test control.
    const std::vector<std::string>& opened() const { return opened_; }
    void clear() { opened_.clear(); }

private:
    std::vector<std::string> opened_;
};

}  // namespace murmel

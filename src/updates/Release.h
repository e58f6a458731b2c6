#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmel {

// The latest release as the update feed ("version.json") describes it.
struct Release {
    // Compared with the running version and shown unchanged.
    std::string version;
    // Where the release is downloaded: an absolute http or https address.
    std::string url;
    // Release notes, when the feed has them.
    std::optional<std::string> notes;

    bool operator==(const Release&) const = default;

    // Reads a feed document: one JSON object with the string "version", the
    // string "url" holding an absolute http(s) address, and optionally "notes"
    // as a string or null; other members are ignored. Anything else, as a
    // whole, gives none.
    static std::optional<Release> decode(std::string_view body);
};

}  // namespace murmel

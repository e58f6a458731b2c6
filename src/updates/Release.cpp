/*
 * Turns the text of an update feed into a Release, or into none as soon as one member breaks the
 * rules, so callers never get a half-filled one.
 */
#include "updates/Release.h"

#include <nlohmann/json.hpp>

#include "updates/WebUrl.h"

namespace murmel {

std::optional<Release> Release::decode(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;  // not JSON (parse failures are discarded values) or no object
    }
    auto version = json.find("version");
    auto url = json.find("url");
    // The string test has to come before get_ref, which throws on another JSON type.
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string() ||
        !isWebUrl(url->get_ref<const std::string&>())) {
        return std::nullopt;
    }
    Release release{version->get<std::string>(), url->get<std::string>(), std::nullopt};
    // Absent and null notes mean the same; a number here rejects the whole document.
    if (auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
        if (!notes->is_string()) {
            return std::nullopt;
        }
        release.notes = notes->get<std::string>();
    }
    return release;
}

}  // namespace murmel

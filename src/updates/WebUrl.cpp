#include "updates/WebUrl.h"

#include <cctype>
#include <string_view>

namespace murmel {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Every character is one of `allowed` or a well-formed percent escape.
template <typename Allowed>
bool isEncoded(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool isHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        // An IP literal: hexadecimal groups, colons and dots between brackets.
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isHex(c) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    return isEncoded(host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

}  // namespace

bool isWebUrl(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view scheme = text.substr(0, colon);
    if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) {
        return false;
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        return false;
    }
    rest.remove_prefix(2);

    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view tail = rest.substr(authority.size());

    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        if (!isEncoded(userInfo,
                       [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
            return false;
        }
        authority.remove_prefix(at + 1);
    }
    // A port follows the last colon after any IP literal.
    std::size_t literalEnd =
        authority.empty() || authority.front() != '[' ? 0 : authority.find(']');
    if (literalEnd == std::string_view::npos) {
        return false;
    }
    if (auto portColon = authority.find(':', literalEnd); portColon != std::string_view::npos) {
        for (char c : authority.substr(portColon + 1)) {
            if (!isDigit(c)) {
                return false;
            }
        }
        authority = authority.substr(0, portColon);
    }
    if (!isHost(authority)) {
        return false;
    }

    // Path and query, then at most one fragment.
    auto fragment = tail.find('#');
    std::string_view beforeFragment = tail.substr(0, fragment);
    auto pathChar = [](char c) {
        return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    };
    if (!isEncoded(beforeFragment, pathChar)) {
        return false;
    }
    return fragment == std::string_view::npos || isEncoded(tail.substr(fragment + 1), pathChar);
}

}  // namespace murmel

#include "updates/WebUrl.h"

#include <algorithm>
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

// A decimal octet of a dotted IPv4 address: 0 to 255, no leading zero.
bool isOctet(std::string_view text) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isDottedIpv4(std::string_view text) {
    for (int part = 0; part < 3; ++part) {
        const auto dot = text.find('.');
        if (dot == std::string_view::npos || !isOctet(text.substr(0, dot))) {
            return false;
        }
        text.remove_prefix(dot + 1);
    }
    return isOctet(text);
}

// An IPv6 address in its text form: eight groups of one to four hexadecimal
// digits between colons, of which one "::" may stand for one or more zero
// groups, and the last two may be written as a dotted IPv4 address. No zone.
bool isIpv6(std::string_view text) {
    int groups = 0;
    bool compressed = false;
    if (text.substr(0, 2) == "::") {
        compressed = true;
        text.remove_prefix(2);
        if (text.empty()) {
            return true;
        }
    }
    while (true) {
        const auto colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (colon == std::string_view::npos && part.find('.') != std::string_view::npos) {
            if (!isDottedIpv4(part)) {
                return false;
            }
            groups += 2;
            break;
        }
        if (part.empty() || part.size() > 4) {
            return false;
        }
        for (char c : part) {
            if (!isHex(c)) {
                return false;
            }
        }
        ++groups;
        if (colon == std::string_view::npos) {
            break;
        }
        text.remove_prefix(colon + 1);
        if (!text.empty() && text.front() == ':') {
            if (compressed) {
                return false;  // a second "::"
            }
            compressed = true;
            text.remove_prefix(1);
            if (text.empty()) {
                break;
            }
        } else if (text.empty()) {
            return false;  // ends in a single colon
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

// A host name label: 1 to 63 letters, digits and hyphens, neither starting nor
// ending with a hyphen. Labels in the ASCII form of an internationalized name
// ("xn--…") are left out, as are internationalized names as a whole: Qt
// rewrites or refuses those that do not decode.
bool isLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (char c : label) {
        if (!isAlpha(c) && !isDigit(c) && c != '-') {
            return false;
        }
    }
    return !equalsIgnoringCase(label.substr(0, 4), "xn--");
}

bool isHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return isIpv6(host.substr(1, host.size() - 2));
    }
    // Labels between single dots; one dot may end the name (it is fully
    // qualified).
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    while (true) {
        const auto dot = host.find('.');
        if (!isLabel(host.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        host.remove_prefix(dot + 1);
    }
}

// Empty (the scheme's port) or a number up to 65535, leading zeros allowed.
bool isPort(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = std::min(value * 10 + (c - '0'), 65536);
    }
    return value <= 65535;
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
        if (!isPort(authority.substr(portColon + 1))) {
            return false;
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

#pragma once

#include <QUrl>
#include <optional>
#include <string>

namespace murmel {

// Qt's form of an address that the web-address rule (isWebUrl) accepts, read
// strictly from its encoded text as it is, without re-escaping. The rule only
// accepts what Qt reads as an http or https address with a host, so every
// address the update checker offers, fetches or opens is one Qt opens too;
// none for anything the rule rejects.
std::optional<QUrl> qtWebUrl(const std::string& text);

}  // namespace murmel

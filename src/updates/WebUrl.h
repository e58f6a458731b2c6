#pragma once

#include <string_view>

namespace murmel {

// True when `text` is a well-formed absolute http or https address with a
// host: the only kind of address the update checker fetches, offers or opens.
// The host is an IPv6 address in brackets or a name of letters, digits,
// hyphens and dots (an IPv4 address is such a name); the port is at most
// 65535; everything else is plain ASCII with well-formed percent escapes.
// Qt reads every address accepted here as the same http(s) address, so one
// that is offered can be opened (internationalized names are not accepted).
bool isWebUrl(std::string_view text);

}  // namespace murmel

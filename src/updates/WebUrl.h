#pragma once

#include <string_view>

namespace murmel {

// True when `text` is a well-formed absolute http or https address with a
// host: the only kind of address the update checker fetches, offers or opens.
bool isWebUrl(std::string_view text);

}  // namespace murmel

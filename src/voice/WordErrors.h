#pragma once

#include <string>
#include <vector>

namespace murmel {

// The word errors of a recognition against what was read: the fewest words
// substituted, left out or added to turn `heard` into `read`.
int wordErrors(const std::vector<std::string>& read, const std::vector<std::string>& heard);

}  // namespace murmel

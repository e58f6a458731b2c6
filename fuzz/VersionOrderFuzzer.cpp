// The version order on three texts cut from the input: it is a total order
// (reflexive, antisymmetric, transitive), so "newer" never flips.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzFolder.h"
#include "updates/VersionComparison.h"

using murmel::compareVersions;
using murmel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Three texts separated by newlines (missing ones are empty).
    std::string_view parts[3];
    for (auto& part : parts) {
        const auto end = input.find('\n');
        part = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    const auto& [a, b, c] = parts;
    require(compareVersions(a, a) == 0, "not reflexive");
    const auto ab = compareVersions(a, b);
    require(compareVersions(b, a) == (0 <=> ab), "not antisymmetric");
    const auto bc = compareVersions(b, c);
    const auto ac = compareVersions(a, c);
    if (ab <= 0 && bc <= 0) {
        require(ac <= 0, "not transitive");
    }
    if (ab == 0 && bc == 0) {
        require(ac == 0, "equality is not transitive");
    }
    return 0;
}

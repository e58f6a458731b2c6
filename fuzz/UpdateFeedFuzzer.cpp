// The update feed as it comes from the network (any body): a release read
// from it has a download address the web-address rule accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzFolder.h"
#include "updates/Release.h"
#include "updates/WebUrl.h"

using murmel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto release =
        murmel::Release::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (release) {
        require(murmel::isWebUrl(release->url), "a release with an address the rule refuses");
    }
    return 0;
}

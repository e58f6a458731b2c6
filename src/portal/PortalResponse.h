#pragma once

#include <cstdint>

namespace murmel {

// How a portal request ended: the response code of the desktop portals
// (0 success, 1 cancelled by the user, 2 ended otherwise), and a call the
// portal did not answer at all (no such portal, a D-Bus error) as `failed`.
enum class PortalResponse { success, cancelled, failed };

inline PortalResponse portalResponseOf(std::uint32_t code) {
    switch (code) {
        case 0:
            return PortalResponse::success;
        case 1:
            return PortalResponse::cancelled;
        default:
            return PortalResponse::failed;
    }
}

}  // namespace murmel

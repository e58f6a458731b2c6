/*
 * Hands the scan code unchanged to X11KeyTable and returns its answer as is.
 */
#include "platform/x11/X11RecorderKeys.h"

#include "platform/x11/X11KeyTable.h"

namespace murmel {

std::optional<std::uint16_t> X11RecorderKeys::keyCode(std::uint32_t nativeScanCode) {
    return X11KeyTable::keyCode(nativeScanCode);
}

}  // namespace murmel

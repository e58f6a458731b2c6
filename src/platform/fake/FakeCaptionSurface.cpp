#include "platform/fake/FakeCaptionSurface.h"

namespace murmel {

double FakeCaptionSurface::textWidth(std::string_view text) const {
    double width = 0;
    for (char c : text) {
        // Every byte but a UTF-8 continuation byte starts a character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            width += kCharacterWidth;
        }
    }
    return width;
}

std::string FakeCaptionSurface::text() const {
    std::string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines_[i];
    }
    return joined;
}

}  // namespace murmel

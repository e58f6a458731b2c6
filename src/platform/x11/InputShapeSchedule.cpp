#include "platform/x11/InputShapeSchedule.h"

namespace murmel {

std::optional<InputShapeSchedule::Milliseconds> InputShapeSchedule::turn(Milliseconds since) {
    if (since > kAfterLastPicture) {
        return std::nullopt;
    }
    // Once more before the next picture is due; after that, often.
    return since < kPicturesStopped ? kPicturesStopped - since : kInterval;
}

}  // namespace murmel

#include "platform/x11/InputShapeSchedule.h"

namespace murmel {

InputShapeSchedule::Turn InputShapeSchedule::turn(Milliseconds since) {
    if (since > kAfterLastPicture) {
        return {};
    }
    // Once more before the next picture is due; after that, often.
    return {true, since < kPicturesStopped ? kPicturesStopped - since : kInterval};
}

}  // namespace murmel

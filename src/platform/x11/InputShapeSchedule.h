#pragma once

#include <chrono>
#include <optional>

namespace murmel {

// When an overlay window under a compositor that forgets its input shape at
// each new buffer (see X11OverlayHints) sets the shape again. A change that
// comes with a picture mostly reaches the compositor just before the
// picture's buffer; the one a few milliseconds later, after it. Once the
// pictures stop, the last buffer may still be on its way: the shape is set
// every few milliseconds for a while. An animation thus costs two changes
// per picture, one of them on a wakeup of its own.
class InputShapeSchedule {
public:
    using Milliseconds = std::chrono::milliseconds;

    // After a picture, with which the shape was set: the wait until it is
    // set again.
    static constexpr Milliseconds kAfterPicture{6};

    // When the time for setting it again has come, `since` the last picture:
    // the wait from setting it now until the next time, or none when it is
    // not set any more until the next picture.
    static std::optional<Milliseconds> turn(Milliseconds since);

    // No picture for this long means that the pictures stopped: longer than
    // the time between two pictures of an animation.
    static constexpr Milliseconds kPicturesStopped{40};
    // How often the shape is set after that, and for how long after the
    // last picture: XWayland sends a buffer at most once per frame of the
    // compositor.
    static constexpr Milliseconds kInterval{5};
    static constexpr Milliseconds kAfterLastPicture{100};
};

}  // namespace murmel

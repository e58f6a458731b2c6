#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/CaptionSurface.h"
#include "platform/Geometry.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/TaskHandle.h"

namespace murmel {

// The bubble beside the orb window that shows the live transcript while
// dictation listens. Each `show` sets the text (at most three lines; a longer
// text loses its beginning), sizes the bubble to it and places it on the side
// of the orb window that faces the middle of the screen; `hide` fades it out.
// Created hidden. Main thread only.
class CaptionPanel {
public:
    // Text shown while nothing has been recognised yet.
    static constexpr std::string_view kPlaceholder = "Listening\u2026";
    static constexpr int kMaxLines = 3;
    static constexpr double kMinWidth = 120;
    static constexpr double kMaxWidth = 420;
    static constexpr double kHorizontalInset = 14;  // left and right of the text
    static constexpr double kVerticalInset = 10;    // below and above the text
    static constexpr double kOrbOverlap = 8;        // how far the bubble reaches over the orb
    static constexpr Seconds kFadeDuration{0.25};

    // The surface, screens and run loop outlive the caption.
    CaptionPanel(CaptionSurface& surface, const Screens& screens, RunLoop& runLoop);
    CaptionPanel(const CaptionPanel&) = delete;
    CaptionPanel& operator=(const CaptionPanel&) = delete;

    // Shows `text` (UTF-8; empty: the placeholder in the secondary colour)
    // beside the orb window whose frame is `orbFrame` (desktop coordinates),
    // fully opaque and in front. Interrupts a fade.
    void show(std::string_view text, const Rect& orbFrame);
    // Fades the bubble out over kFadeDuration, then takes it off the screen
    // unless a `show` came in between.
    void hide();

    // The lines `text` takes in a text area `maxWidth` points wide with at
    // most `maxLines` lines, measured by `surface`: wrapped at spaces (a word
    // wider than the area between characters), line feeds respected. When the
    // text needs more lines, its beginning is dropped and the first line
    // starts with "…", so that the end of the text stays in view.
    static std::vector<std::string> fitLines(std::string_view text, double maxWidth, int maxLines,
                                             const CaptionSurface& surface);

private:
    CaptionSurface& surface_;
    const Screens& screens_;
    RunLoop& runLoop_;
    TaskHandle fadeEnd_;
};

}  // namespace murmel

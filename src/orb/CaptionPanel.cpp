#include "orb/CaptionPanel.h"

#include <algorithm>
#include <cmath>

namespace murmel {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Line height of the text when the surface has no font.
constexpr double kFallbackLineHeight = 18;

bool startsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Byte offsets at which the characters (code points) of `text` start, and the
// length of the text at the end.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsCharacter(text[i])) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

// Greedy wrapping of one paragraph (no line feeds) into `lines`.
void wrapParagraph(std::string_view paragraph, double maxWidth, const CaptionSurface& surface,
                   std::vector<std::string>& lines) {
    std::string line;
    bool lineStarted = false;
    auto fits = [&](std::string_view text) { return surface.textWidth(text) <= maxWidth; };

    std::size_t position = 0;
    while (true) {
        const std::size_t space = paragraph.find(' ', position);
        std::string_view word = paragraph.substr(
            position, space == std::string_view::npos ? std::string_view::npos : space - position);

        if (lineStarted) {
            std::string candidate = line + ' ' + std::string(word);
            if (fits(candidate)) {
                line = std::move(candidate);
            } else {
                lines.push_back(std::move(line));
                line.clear();
                lineStarted = false;
            }
        }
        if (!lineStarted) {
            // A word wider than a whole line is broken between characters.
            while (!fits(word)) {
                const auto starts = characterStarts(word);
                std::size_t count = 1;  // at least one character per line
                while (count + 1 < starts.size() && fits(word.substr(0, starts[count + 1]))) {
                    ++count;
                }
                if (starts[count] == word.size()) {
                    break;
                }
                lines.emplace_back(word.substr(0, starts[count]));
                word.remove_prefix(starts[count]);
            }
            line = std::string(word);
            lineStarted = true;
        }

        if (space == std::string_view::npos) {
            break;
        }
        position = space + 1;
    }
    lines.push_back(std::move(line));
}

std::vector<std::string> wrap(std::string_view text, double maxWidth,
                              const CaptionSurface& surface) {
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (true) {
        const std::size_t feed = text.find('\n', position);
        wrapParagraph(text.substr(position, feed == std::string_view::npos ? std::string_view::npos
                                                                           : feed - position),
                      maxWidth, surface, lines);
        if (feed == std::string_view::npos) {
            break;
        }
        position = feed + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::string> CaptionPanel::fitLines(std::string_view text, double maxWidth,
                                                int maxLines, const CaptionSurface& surface) {
    auto lines = wrap(text, maxWidth, surface);
    if (lines.size() <= static_cast<std::size_t>(maxLines)) {
        return lines;
    }
    // Find the earliest character from which "…" and the rest of the text fit
    // the lines; dropping more of the beginning never needs more lines.
    const auto starts = characterStarts(text);
    auto tail = [&](std::size_t index) {
        std::string_view rest = text.substr(starts[index]);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) {
            rest.remove_prefix(1);
        }
        return wrap(std::string(kEllipsis) + std::string(rest), maxWidth, surface);
    };
    std::size_t tooLong = 0;                  // "…" + text from here needs too many lines
    std::size_t fitting = starts.size() - 1;  // "…" alone
    while (fitting - tooLong > 1) {
        const std::size_t middle = tooLong + (fitting - tooLong) / 2;
        if (tail(middle).size() <= static_cast<std::size_t>(maxLines)) {
            fitting = middle;
        } else {
            tooLong = middle;
        }
    }
    return tail(fitting);
}

CaptionPanel::CaptionPanel(CaptionSurface& surface, const Screens& screens, RunLoop& runLoop)
    : surface_(surface), screens_(screens), runLoop_(runLoop) {}

void CaptionPanel::show(std::string_view text, const Rect& orbFrame) {
    const bool placeholder = text.empty();
    const double maxTextWidth = kMaxWidth - 2 * kHorizontalInset;
    auto lines = fitLines(placeholder ? kPlaceholder : text, maxTextWidth, kMaxLines, surface_);

    // The size the text needs, then the bubble around it.
    double fittingWidth = 0;
    for (const auto& line : lines) {
        fittingWidth = std::max(fittingWidth, surface_.textWidth(line));
    }
    const auto metrics = surface_.fontMetrics();
    const double lineHeight =
        metrics ? metrics->ascender - metrics->descender + metrics->leading : kFallbackLineHeight;
    const double fittingHeight = lineHeight * static_cast<double>(lines.size());
    const double maxTextHeight =
        metrics ? std::ceil(lineHeight) * kMaxLines : kFallbackLineHeight * kMaxLines;
    const double textHeight = std::min(maxTextHeight, std::ceil(fittingHeight));
    const double width =
        std::clamp(std::ceil(fittingWidth) + 2 * kHorizontalInset, kMinWidth, kMaxWidth);
    const double height = textHeight + 2 * kVerticalInset;

    surface_.setText(std::move(lines),
                     placeholder ? CaptionTextColor::secondary : CaptionTextColor::primary);
    surface_.setTextFrame(
        Rect(kHorizontalInset, kVerticalInset, width - 2 * kHorizontalInset, textHeight));

    // The side facing the middle of the orb's screen: the visible area of the
    // first screen the orb window lies on, or the orb window itself.
    Rect reference = orbFrame;
    for (const auto& screen : screens_.screens()) {
        if (screen.frame.intersects(orbFrame)) {
            reference = screen.visibleFrame;
            break;
        }
    }
    const double x = reference.midX() < orbFrame.midX() ? orbFrame.minX() - width + kOrbOverlap
                                                        : orbFrame.maxX() - kOrbOverlap;
    const double y = orbFrame.midY() - height / 2;

    fadeEnd_.cancel();
    OverlayPanel& panel = surface_.panel();
    panel.setFrame(Rect(x, y, width, height));
    panel.setAlpha(1);
    panel.showWithoutActivating();
}

void CaptionPanel::hide() {
    OverlayPanel& panel = surface_.panel();
    panel.animateAlpha(0, kFadeDuration);
    // The handle belongs to this object: the completion never outlives it.
    fadeEnd_ = runLoop_.after(kFadeDuration, [this] {
        OverlayPanel& faded = surface_.panel();
        if (faded.alpha() == 0) {
            faded.hide();
        }
    });
}

}  // namespace murmel

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmel {

// How calm or lively the orb animates.
class Motion {
public:
    // The animation constants of one motion style. "voice" is the smoothed
    // voice level (0…1), "focus" the smoothed dictation state (0 idle, 1 dictating).
    struct Profile {
        double attack;       // share of the gap closed per 1/60 s while the voice rises
        double release;      // the same while the voice falls
        double wake;         // the same for focus moving toward its target
        double spin;         // extra rotation, radians per second, at full focus
        double flowFocus;    // extra wobble-phase speed per second at full focus
        double flowVoice;    // extra wobble-phase speed per second at full voice
        double swell;        // radius growth at full voice, share of the shorter side
        double wobbleFocus;  // extra wobble amplitude at full focus
        double wobbleVoice;  // extra wobble amplitude at full voice
        double glow;         // extra glow radius in points at full voice

        bool operator==(const Profile&) const = default;
    };

    enum Case : std::uint8_t { calm, balanced, lively };

    constexpr Motion(Case value) noexcept : value_(value) {}
    constexpr operator Case() const noexcept { return value_; }

    // Every style, in menu order.
    static std::span<const Motion> allCases();
    // Exact (case-sensitive) raw value, or none.
    static std::optional<Motion> fromRawValue(std::string_view raw);
    // Raw value, or title ignoring case; none for anything else or no text.
    static std::optional<Motion> fromStored(const std::optional<std::string>& stored);

    std::string_view rawValue() const;  // "balanced"
    std::string_view title() const;     // "Balanced"
    const Profile& profile() const;

private:
    Case value_;
};

}  // namespace murmel

template <>
struct std::hash<murmel::Motion> {
    std::size_t operator()(murmel::Motion motion) const noexcept {
        return std::hash<murmel::Motion::Case>{}(motion);
    }
};

#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/AppDialogs.h"

namespace murmel {

// Records which windows were shown; the test plays the user in the colour
// panel.
class FakeAppDialogs final : public AppDialogs {
public:
    void showAbout(const AboutInfo& about) override { abouts_.push_back(about); }
    void showKeystrokePermissionHelp() override { ++keystrokePermissionHelpShown_; }
    void showColorPanel(const Color& color, std::function<void(const Color&)> onChange) override {
        ++colorPanelShown_;
        colorPanelColor_ = color;
        onColorChange_ = std::move(onChange);
    }

    // Test control.
    const std::vector<AboutInfo>& abouts() const { return abouts_; }
    int keystrokePermissionHelpShown() const { return keystrokePermissionHelpShown_; }
    int colorPanelShown() const { return colorPanelShown_; }
    // The colour the panel shows: the one it was opened with, then the user's.
    std::optional<Color> colorPanelColor() const { return colorPanelColor_; }
    // The user picks `color` in the panel (also while dragging). Does nothing
    // before the panel was shown.
    void pickColor(const Color& color) {
        colorPanelColor_ = color;
        if (onColorChange_) {
            auto onChange = onColorChange_;
            onChange(color);
        }
    }

private:
    std::vector<AboutInfo> abouts_;
    int keystrokePermissionHelpShown_ = 0;
    int colorPanelShown_ = 0;
    std::optional<Color> colorPanelColor_;
    std::function<void(const Color&)> onColorChange_;
};

}  // namespace murmel

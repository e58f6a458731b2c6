#pragma once

#include <QColorDialog>
#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <memory>

#include "platform/AppDialogs.h"

namespace murmel {

// The About window, the help on typing into other applications and the colour
// panel as Qt windows. Each is made once, on first use, and kept: showing it
// again brings the same window back to the front. None is modal. Main thread;
// needs a QApplication.
class QtAppDialogs final : public AppDialogs {
public:
    QtAppDialogs();
    ~QtAppDialogs() override;
    QtAppDialogs(const QtAppDialogs&) = delete;
    QtAppDialogs& operator=(const QtAppDialogs&) = delete;

    void showAbout(const AboutInfo& about) override;
    void showKeystrokePermissionHelp() override;
    void showColorPanel(const Color& color, std::function<void(const Color&)> onChange) override;

    // What the help on posting keystrokes says.
    static const char* const kKeystrokePermissionMessage;
    static const char* const kKeystrokePermissionDetails;

    // For tests: the windows made so far, or null.
    QDialog* aboutWindow() const { return about_.get(); }
    QMessageBox* keystrokePermissionHelp() const { return help_.get(); }
    QColorDialog* colorPanel() const { return colorPanel_.get(); }

private:
    std::unique_ptr<QDialog> about_;
    std::unique_ptr<QMessageBox> help_;
    std::unique_ptr<QColorDialog> colorPanel_;
    std::function<void(const Color&)> onColorChange_;
};

}  // namespace murmel

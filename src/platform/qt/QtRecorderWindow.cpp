/*
 * Turns the keys typed into a small window into key reports for `onKey`. The outer class converts
 * strings and forwards each call to the nested Window, which does the work. present() shows the
 * window and makes the first attempt at the keyboard grab; a timer repeats it until the grab is
 * given or the attempts run out. A key event then goes through event(), key() and report(), with
 * the modifier flags taken from the set of keys held down. Closing and hiding both lead to
 * endGrab(), which may run more than once for one hide.
 */
#include "platform/qt/QtRecorderWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <set>

#include "platform/GlobalKeyboard.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 360;
constexpr int kHeight = 130;
constexpr int kSideMargin = 20;
constexpr int kTitlePixels = 18;
constexpr int kDetailPixels = 11;
// The keyboard grab fails until the window is on the screen, or while another
// client holds a grab (a menu that is just closing): try again for a while.
constexpr auto kGrabRetryInterval = 20ms;
// At 20 ms apart, the timer keeps trying for about two seconds.
constexpr int kGrabAttempts = 100;

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the key types without Control, Alt and Super (Shift still counts): the
// character of its Qt key code, none for keys that type nothing.
std::string characters(const QKeyEvent& event) {
    const int key = event.key();
    // Qt's codes for printable keys are the Unicode characters themselves, while Escape starts the
    // range of special keys. The A key has code 0x41 and gives "A", with or without Shift.
    if (key < 0x20 || key >= Qt::Key_Escape) {
        return {};
    }
    const char32_t character = static_cast<char32_t>(key);
    return QString::fromUcs4(&character, 1).toStdString();
}

}  // namespace

class QtRecorderWindow::Window final : public QWidget {
public:
    Window(QtRecorderWindow& owner, KeyMap keyMap)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
          owner_(owner),
          keyMap_(std::move(keyMap)) {
        setFixedSize(kWidth, kHeight);
        setFocusPolicy(Qt::StrongFocus);

        titleFont_ = font();
        titleFont_.setPixelSize(kTitlePixels);
        titleFont_.setWeight(QFont::DemiBold);
        title_->setFont(titleFont_);
        title_->setAlignment(Qt::AlignCenter);

        QFont detailFont = font();
        detailFont.setPixelSize(kDetailPixels);
        detail_->setFont(detailFont);
        detail_->setAlignment(Qt::AlignCenter);
        detail_->setWordWrap(true);
        QPalette secondary = detail_->palette();
        secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
        detail_->setPalette(secondary);

        auto* layout = new QVBoxLayout(this);  // owned by the window
        layout->setSpacing(10);
        layout->setContentsMargins(kSideMargin, 22, kSideMargin, 22);
        layout->addWidget(title_);
        layout->addWidget(detail_);

        grabRetry_.setInterval(kGrabRetryInterval);
        QObject::connect(&grabRetry_, &QTimer::timeout, this, [this] { tryGrab(); });
    }

    // The title on one line: a text too wide for the window at the title's
    // size is set smaller, down to the detail text's size.
    void setTitle(const QString& text) {
        QFont fitted = titleFont_;
        const int width = kWidth - 2 * kSideMargin;
        // Starts from the full size each time, so a short title after a long one is large again.
        // The text has 360 - 2 * 20 = 320 pixels; at 11 pixels the loop stops even if it is still
        // too wide.
        for (int pixels = kTitlePixels;
             pixels > kDetailPixels && QFontMetrics(fitted).horizontalAdvance(text) > width;) {
            fitted.setPixelSize(--pixels);
        }
        title_->setFont(fitted);
        title_->setText(text);
    }

    QLabel& title() { return *title_; }
    QLabel& detail() { return *detail_; }
    bool hasGrab() const { return grabbed_; }

    void present() {
        // A release that came while the window was hidden was not seen here, so old entries would
        // stay held for ever. A modifier already down at this point counts only once it is pressed
        // again.
        heldModifiers_.clear();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(kWidth / 2, kHeight / 2));
        }
        QWidget::show();
        raise();
        activateWindow();
        // Must come before tryGrab(), which gives up at once when an earlier showing has used up
        // the attempts.
        attempts_ = 0;
        tryGrab();
        if (!grabbed_) {
            grabRetry_.start();
        }
    }

    void dismiss() {
        // The grab goes first, so that the keyboard is free by the time the window disappears. The
        // hide event calls endGrab() again, which then finds nothing to release.
        endGrab();
        QWidget::hide();
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Claim the key so that no shortcut of the application sees it.
                event->accept();
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                // Handled here, before QWidget turns Tab into focus moves.
                key(static_cast<QKeyEvent&>(*event), event->type() == QEvent::KeyPress);
                event->accept();
                return true;
            case QEvent::WindowActivate:
                // An activated window has a better chance of the grab, so this does not wait for
                // the timer. It uses up one of the same attempts.
                if (!grabbed_) {
                    tryGrab();
                }
                break;
            default:
                break;
        }
        return QWidget::event(event);
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        dismiss();
        // The window is already hidden and the grab released when the handler runs. The copy keeps
        // the handler alive if it replaces `onClose`.
        if (auto handler = owner_.onClose) {
            handler();
        }
    }

    void hideEvent(QHideEvent* event) override {
        // Also covers a hide that does not come through dismiss(), which would otherwise leave the
        // keyboard grabbed.
        endGrab();
        QWidget::hideEvent(event);
    }

private:
    void key(const QKeyEvent& event, bool pressed) {
        // Without a key map, or for a scan code the map does not know, the key is still reported,
        // as kUnknownKeyCode.
        const std::uint16_t keyCode = (keyMap_ ? keyMap_(event.nativeScanCode()) : std::nullopt)
                                          .value_or(RecorderWindow::kUnknownKeyCode);
        if (isModifierKey(keyCode)) {
            if (event.isAutoRepeat()) {
                return;
            }
            // The set is changed before the report, so the flags describe the state after the
            // event: pressing a modifier includes it, releasing it does not.
            if (pressed) {
                heldModifiers_.insert(keyCode);
            } else {
                heldModifiers_.erase(keyCode);
            }
            report(RecorderKeyKind::flagsChanged, {keyCode, modifierFlags(), {}});
            return;
        }
        if (!pressed && event.isAutoRepeat()) {
            return;  // the release half of an auto-repeat
        }
        // Repeated presses do get here, so a key held down gives several keyDown reports and one
        // keyUp.
        report(pressed ? RecorderKeyKind::keyDown : RecorderKeyKind::keyUp,
               {keyCode, modifierFlags(), characters(event)});
    }

    std::uint64_t modifierFlags() const {
        std::uint64_t flags = 0;
        for (std::uint16_t keyCode : heldModifiers_) {
            // Flags are combined anew from the held keys, so when one of two modifiers is
            // released, whatever the other one sets remains.
            flags |= heldModifierFlags(keyCode);
        }
        return flags;
    }

    void report(RecorderKeyKind kind, const KeyEvent& event) {
        // A copy: the handler may replace the window's callbacks.
        if (auto handler = owner_.onKey) {
            handler(kind, event);
        }
    }

    void tryGrab() {
        // Each reason to stop also stops the timer, so a late tick after hiding or success ends
        // the retries.
        if (!QWidget::isVisible() || grabbed_ || attempts_ >= kGrabAttempts) {
            grabRetry_.stop();
            return;
        }
        ++attempts_;
        QWindow* window = windowHandle();
        // Not on the screen yet: the attempt still counts, and the running timer makes the next
        // one.
        if (window == nullptr || !window->isExposed()) {
            return;
        }
        // Routes the application's key events to this window, and asks the
        // system for the grab; the second call tells whether it was given.
        grabKeyboard();
        grabbed_ = window->setKeyboardGrabEnabled(true);
        if (grabbed_) {
            grabRetry_.stop();
        }
    }

    void endGrab() {
        grabRetry_.stop();
        // Asks Qt rather than `grabbed_`, because a refused attempt has already called
        // grabKeyboard() and left the application's keys routed here.
        if (QWidget::keyboardGrabber() == this) {
            releaseKeyboard();
        }
        grabbed_ = false;
    }

    QtRecorderWindow& owner_;
    KeyMap keyMap_;
    QFont titleFont_;
    QLabel* title_ = new QLabel(this);  // Qt children of the window
    QLabel* detail_ = new QLabel(this);
    QTimer grabRetry_;
    // Attempts since the window was last presented, including those made before it was exposed.
    int attempts_ = 0;
    // True only once the system has given the grab; Qt's own routing may be in place earlier.
    bool grabbed_ = false;
    std::set<std::uint16_t> heldModifiers_;
};

// Window only stores the reference to its owner while being constructed, so passing the unfinished
// object is fine.
QtRecorderWindow::QtRecorderWindow(KeyMap keyMap)
    : window_(std::make_unique<Window>(*this, std::move(keyMap))) {}

// Defined here because the unique_ptr can delete Window only where its definition is known.
QtRecorderWindow::~QtRecorderWindow() = default;

void QtRecorderWindow::setWindowTitle(const std::string& text) {
    window_->setWindowTitle(toQString(text));
}

void QtRecorderWindow::setTitleText(const std::string& text) {
    window_->setTitle(toQString(text));
}

void QtRecorderWindow::setDetailText(const std::string& text) {
    window_->detail().setText(toQString(text));
}

void QtRecorderWindow::show() {
    window_->present();
}

void QtRecorderWindow::hide() {
    window_->dismiss();
}

bool QtRecorderWindow::isVisible() const {
    return window_->isVisible();
}

QWidget& QtRecorderWindow::widget() {
    return *window_;
}

std::string QtRecorderWindow::titleText() const {
    return window_->title().text().toStdString();
}

std::string QtRecorderWindow::detailText() const {
    return window_->detail().text().toStdString();
}

// May still be false just after show(), while the retries are running.
bool QtRecorderWindow::hasKeyboardGrab() const {
    return window_->hasGrab();
}

}  // namespace murmel

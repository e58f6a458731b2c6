// murmel-test-receiver [--maximized] [--read-delay MS | --ignore-paste] OUTPUT_FILE
//
// A plain text field that stands for "the application in front" in desktop
// tests. It takes the keyboard focus, prints "ready" once it has it, and after
// every change of its text writes the whole text to OUTPUT_FILE (atomically:
// a reader sees either the old or the new text). The file is created empty at
// start. Runs until it is terminated.
//
// It also prints "click X Y" for every mouse button press on the text (window
// coordinates), and "focus lost" whenever its window stops being the active
// one after "ready".
//
// Its Wayland application id is org.murmel.TestReceiver, or what the
// environment variable MURMEL_RECEIVER_APP_ID says.
//
// --read-delay MS  a busy application: on Ctrl+V it prints "paste key" and
//                  reads the clipboard MS milliseconds later
// --ignore-paste   an application that takes no paste: on Ctrl+V it prints
//                  "paste key" and never reads the clipboard
// --maximized      the window fills the screen (it lies under any overlay);
//                  "ready" waits for that too
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <optional>

namespace {

// Takes Ctrl+V from the editor and pastes late, or not at all.
class PasteKeyFilter : public QObject {
public:
    PasteKeyFilter(QPlainTextEdit& editor, int delayMs) : editor_(editor), delayMs_(delayMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return QObject::eventFilter(watched, event);
        }
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::KeyPress) {
            std::printf("paste key\n");
            std::fflush(stdout);
            if (delayMs_ >= 0) {
                QTimer::singleShot(delayMs_, &editor_, [this] { editor_.paste(); });
            }
        }
        event->accept();
        return true;
    }

private:
    QPlainTextEdit& editor_;
    int delayMs_;
};

// Reports clicks on the editor and the window losing the focus.
class ClickAndFocusReporter : public QObject {
public:
    bool ready = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent*>(event)->scenePosition().toPoint();
            std::printf("click %d %d\n", at.x(), at.y());
            std::fflush(stdout);
        } else if (event->type() == QEvent::WindowDeactivate && ready) {
            std::printf("focus lost\n");
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xlib.h>

namespace {

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Without a window manager nobody gives the new window the focus: ask Qt, and
// set the X input focus directly as well.
void takeFocus(QPlainTextEdit& editor) {
    editor.raise();
    editor.activateWindow();
    editor.setFocus(Qt::OtherFocusReason);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->display() != nullptr && editor.windowHandle() != nullptr &&
        editor.windowHandle()->isExposed()) {
        XSetInputFocus(x11->display(), static_cast<Window>(editor.winId()), RevertToParent,
                       CurrentTime);
        XFlush(x11->display());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The application id of its window on Wayland; MURMEL_RECEIVER_APP_ID
    // makes it stand for another application (a terminal, …).
    QGuiApplication::setDesktopFileName(
        qEnvironmentVariable("MURMEL_RECEIVER_APP_ID", "org.murmel.TestReceiver"));
    QStringList arguments = QApplication::arguments().mid(1);
    std::optional<int> pasteDelay;
    const bool maximized = !arguments.isEmpty() && arguments[0] == "--maximized";
    if (maximized) {
        arguments = arguments.mid(1);
    }
    if (arguments.size() == 3 && arguments[0] == "--read-delay") {
        pasteDelay = arguments[1].toInt();
        arguments = arguments.mid(2);
    } else if (arguments.size() == 2 && arguments[0] == "--ignore-paste") {
        pasteDelay = -1;
        arguments = arguments.mid(1);
    }
    if (arguments.size() != 1) {
        std::fprintf(stderr,
                     "usage: murmel-test-receiver [--maximized] [--read-delay MS | --ignore-paste] "
                     "OUTPUT_FILE\n");
        return 2;
    }
    const QString output = arguments[0];
    if (!writeAtomically(output, {})) {
        std::fprintf(stderr, "murmel-test-receiver: cannot write %s\n", qPrintable(output));
        return 1;
    }

    QPlainTextEdit editor;
    editor.setWindowTitle("Murmel test receiver");
    editor.resize(480, 240);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] {
        if (!writeAtomically(output, editor.toPlainText().toUtf8())) {
            std::fprintf(stderr, "murmel-test-receiver: cannot write %s\n", qPrintable(output));
        }
    });
    std::optional<PasteKeyFilter> pasteFilter;
    if (pasteDelay) {
        pasteFilter.emplace(editor, *pasteDelay);
        editor.installEventFilter(&*pasteFilter);
    }
    ClickAndFocusReporter reporter;
    editor.viewport()->installEventFilter(&reporter);
    editor.installEventFilter(&reporter);
    if (maximized) {
        editor.showMaximized();
    } else {
        editor.show();
    }

    // Keep asking for the focus until it is there, then say so once.
    QTimer focusTimer;
    QObject::connect(&focusTimer, &QTimer::timeout, [&] {
        // Maximized: once the window fills the screen (the desktop may take a
        // while after it is shown; decorations of its own may take a margin).
        const bool placed =
            !maximized || (editor.isMaximized() && editor.screen() != nullptr &&
                           editor.width() * 2 > editor.screen()->availableGeometry().width());
        if (editor.isActiveWindow() && editor.hasFocus() && placed) {
            focusTimer.stop();
            reporter.ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
            return;
        }
        takeFocus(editor);
    });
    focusTimer.start(20);
    return QApplication::exec();
}

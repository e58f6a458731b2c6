// murmel-test-receiver OUTPUT_FILE
//
// A plain text field that stands for "the application in front" in desktop
// tests. It takes the keyboard focus, prints "ready" once it has it, and after
// every change of its text writes the whole text to OUTPUT_FILE (atomically:
// a reader sees either the old or the new text). The file is created empty at
// start. Runs until it is terminated.
#include <QApplication>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>
#include <cstdio>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: murmel-test-receiver OUTPUT_FILE\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    if (!writeAtomically(output, {})) {
        std::fprintf(stderr, "murmel-test-receiver: cannot write %s\n", argv[1]);
        return 1;
    }

    QPlainTextEdit editor;
    editor.setWindowTitle("Murmel test receiver");
    editor.resize(480, 240);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] {
        if (!writeAtomically(output, editor.toPlainText().toUtf8())) {
            std::fprintf(stderr, "murmel-test-receiver: cannot write %s\n", argv[1]);
        }
    });
    editor.show();

    // Keep asking for the focus until it is there, then say so once.
    QTimer focusTimer;
    QObject::connect(&focusTimer, &QTimer::timeout, [&] {
        if (editor.isActiveWindow() && editor.hasFocus()) {
            focusTimer.stop();
            std::printf("ready\n");
            std::fflush(stdout);
            return;
        }
        takeFocus(editor);
    });
    focusTimer.start(20);
    return QApplication::exec();
}

// murmel-test-clipboard: another application's view of the clipboard, for
// desktop tests.
//
//   own MIME FILE [MIME FILE …]  puts the files' bytes on the clipboard under
//                                those formats (any name, empty files too),
//                                prints "ready" and serves them until it is
//                                terminated
//   hang MIME FILE [MIME FILE …] the same, but then prints "hung" and stops
//                                answering anyone, as a hung application
//                                does
//   watch                        prints "ready", then one line per change of
//                                the clipboard: its formats, comma-separated
//   dump                         prints one line per format of the clipboard:
//                                the format, a tab, the bytes in base64
//
// With --primary first, own, hang and dump use the primary selection instead.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr,
                 "usage: murmel-test-clipboard [--primary] own|hang MIME FILE [MIME FILE ...] | "
                 "watch | dump\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QStringList arguments = QGuiApplication::arguments().mid(1);
    const bool primary = !arguments.isEmpty() && arguments.front() == "--primary";
    if (primary) {
        arguments.removeFirst();
    }
    if (arguments.isEmpty()) {
        return usage();
    }
    const QClipboard::Mode selection = primary ? QClipboard::Selection : QClipboard::Clipboard;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString mode = arguments.front();

    if (mode == "own" || mode == "hang") {
        if (arguments.size() < 3 || arguments.size() % 2 == 0) {
            return usage();
        }
        auto data = std::make_unique<QMimeData>();
        for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
            QFile file(arguments[i + 1]);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "murmel-test-clipboard: cannot read %s\n",
                             qPrintable(arguments[i + 1]));
                return 1;
            }
            data->setData(arguments[i], file.readAll());
        }
        clipboard->setMimeData(data.release(), selection);
        printLine("ready");
        if (mode == "hang") {
            QTimer::singleShot(0, [] {
                printLine("hung");
                while (true) {
                    std::this_thread::sleep_for(std::chrono::hours(1));
                }
            });
        }
        return QGuiApplication::exec();
    }
    if (mode == "watch") {
        QObject::connect(clipboard, &QClipboard::dataChanged, [clipboard] {
            const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
            printLine(data != nullptr ? data->formats().join(',').toUtf8() : QByteArray());
        });
        printLine("ready");
        return QGuiApplication::exec();
    }
    if (mode == "dump") {
        const QMimeData* data = clipboard->mimeData(selection);
        if (data != nullptr) {
            for (const QString& format : data->formats()) {
                printLine(format.toUtf8() + '\t' + data->data(format).toBase64());
            }
        }
        return 0;
    }
    return usage();
}

/*
 * Builds three non-modal windows on demand and shows them again on later calls. Each show method
 * creates its window only while its pointer is null, refreshes whatever depends on the arguments,
 * and ends by bringing the window to the front. Closing a window merely hides it, since the
 * unique_ptr members keep owning it. The colour panel also keeps the latest caller's callback,
 * which its single signal connection looks up at the time of each change.
 */
#include "platform/qt/QtAppDialogs.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QVBoxLayout>
#include <utility>

#include "platform/qt/TrayIcon.h"

namespace murmel {

namespace {

// Showing a window that is already visible does not move it, so it is raised and activated as
// well.
void bringToFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

// The object name is what showAbout later finds the label by, so the two must match. Plain text
// keeps markup in the given strings from being interpreted.
QLabel* label(QWidget* parent, const char* name) {
    auto* text = new QLabel(parent);  // owned by the parent
    text->setObjectName(QString::fromLatin1(name));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    return text;
}

}  // namespace

const char* const QtAppDialogs::kKeystrokePermissionMessage =
    "Murmel needs an X11 session to type into other applications";
const char* const QtAppDialogs::kKeystrokePermissionDetails =
    "Murmel types what you said by pasting it with a synthesised Ctrl+V. That needs an X server "
    "with the XTEST extension, which every usual X11 (Xorg) session has.\n\n"
    "On a Wayland session, choose an X11 (Xorg) session at the login screen; through XWayland, "
    "Murmel can only type into applications that also run on XWayland.\n\n"
    "Until then, the recognised text is left on the clipboard: paste it with Ctrl+V.";

QtAppDialogs::QtAppDialogs() = default;

QtAppDialogs::~QtAppDialogs() = default;

void QtAppDialogs::showAbout(const AboutInfo& about) {
    // The layout is built once; the texts are filled in below on every call, so a second call with
    // other details updates the same window.
    if (!about_) {
        about_ = std::make_unique<QDialog>();
        about_->setObjectName(QStringLiteral("about"));
        auto* layout = new QVBoxLayout(about_.get());  // owned by the window
        // The window follows the layout's size hint and cannot be resized by hand, so it adapts
        // when the texts change.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->setContentsMargins(32, 24, 32, 16);
        layout->setSpacing(6);

        auto* icon = label(about_.get(), "aboutIcon");
        // The icon's halo reads on light window backgrounds too.
        icon->setPixmap(TrayIcon::icon(TrayIcon::State::idle).pixmap(64, 64));
        layout->addWidget(icon);

        QLabel* name = label(about_.get(), "aboutName");
        QFont nameFont = name->font();
        nameFont.setBold(true);
        // Relative to the application's font: 10 points become 13.
        nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
        name->setFont(nameFont);
        layout->addWidget(name);

        layout->addWidget(label(about_.get(), "aboutVersion"));

        // Small and subdued, like secondary text.
        QLabel* credits = label(about_.get(), "aboutCredits");
        QFont creditsFont = credits->font();
        // Scaled down from the default size: 13 points become 11.
        creditsFont.setPointSizeF(creditsFont.pointSizeF() * 11.0 / 13.0);
        credits->setFont(creditsFont);
        QPalette palette = credits->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        credits->setPalette(palette);
        layout->addSpacing(6);
        layout->addWidget(credits);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, about_.get());
        // A Close button has the reject role, so a click on it arrives as rejected.
        QObject::connect(buttons, &QDialogButtonBox::rejected, about_.get(), &QDialog::close);
        layout->addSpacing(8);
        layout->addWidget(buttons);
    }
    about_->setWindowTitle(QString::fromStdString("About " + about.name));
    about_->findChild<QLabel*>(QStringLiteral("aboutName"))
        ->setText(QString::fromStdString(about.name));
    about_->findChild<QLabel*>(QStringLiteral("aboutVersion"))
        ->setText(QStringLiteral("Version ") + QString::fromStdString(about.version));
    // Trailing line breaks would only add empty space below the last line.
    QString credits = QString::fromStdString(about.credits);
    // Credits of "A\nB\n\n" become "A\nB"; breaks between lines stay, and an empty text ends the
    // loop at once.
    while (credits.endsWith(QLatin1Char('\n'))) {
        credits.chop(1);
    }
    about_->findChild<QLabel*>(QStringLiteral("aboutCredits"))->setText(credits);
    bringToFront(*about_);
}

void QtAppDialogs::showKeystrokePermissionHelp() {
    // The texts are constants, so unlike the About window nothing needs refreshing on later calls.
    if (!help_) {
        help_ = std::make_unique<QMessageBox>();
        help_->setObjectName(QStringLiteral("keystrokePermissionHelp"));
        help_->setWindowTitle(QStringLiteral("Murmel"));
        help_->setIcon(QMessageBox::Information);
        help_->setTextFormat(Qt::PlainText);
        help_->setText(QString::fromUtf8(kKeystrokePermissionMessage));
        help_->setInformativeText(QString::fromUtf8(kKeystrokePermissionDetails));
        help_->setStandardButtons(QMessageBox::Ok);
        help_->setWindowModality(Qt::NonModal);
    }
    bringToFront(*help_);
}

void QtAppDialogs::showColorPanel(const Color& color, std::function<void(const Color&)> onChange) {
    if (!colorPanel_) {
        colorPanel_ = std::make_unique<QColorDialog>();
        colorPanel_->setObjectName(QStringLiteral("colorPanel"));
        colorPanel_->setWindowTitle(QStringLiteral("Orb Color"));
        // Qt's own dialog reports every colour while the user drags; changes
        // apply at once, so there is nothing to confirm or cancel.
        colorPanel_->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
        colorPanel_->setWindowModality(Qt::NonModal);
        // Connected once, when the panel is made. The handler reads onColorChange_ at each change,
        // so a later showColorPanel call only has to replace that member, not the connection.
        QObject::connect(colorPanel_.get(), &QColorDialog::currentColorChanged, colorPanel_.get(),
                         [this](const QColor& picked) {
                             if (!onColorChange_) {
                                 return;
                             }
                             QColor rgb = picked.toRgb();
                             // Called through a copy, because the callback may call showColorPanel
                             // again and so replace onColorChange_ while it is still running.
                             auto onChange = onColorChange_;
                             // The components range from 0 to 1, and alpha is reported as 1.0
                             // whatever was picked.
                             onChange(Color{rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0});
                         });
    }
    // Showing the starting colour is not a change made by the user.
    onColorChange_ = nullptr;
    // Setting a different colour emits currentColorChanged during this call; the handler then
    // finds no callback and returns. The alpha of the given colour is not used.
    colorPanel_->setCurrentColor(QColor::fromRgbF(static_cast<float>(color.red),
                                                  static_cast<float>(color.green),
                                                  static_cast<float>(color.blue)));
    // Must come after setCurrentColor, or the new caller would be told of its own starting colour.
    // The previous caller gets no further changes.
    onColorChange_ = std::move(onChange);
    bringToFront(*colorPanel_);
}

}  // namespace murmel

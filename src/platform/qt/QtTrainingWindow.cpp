/*
 * Builds the training window from plain Qt widgets and shows in it the view it is given. The outer
 * class forwards to an inner QWidget, which keeps a reference to its owner and looks up the
 * owner's callbacks at the moment of a click, key press or close. Clicks and keys only call out;
 * texts and buttons change when the next setView arrives.
 */
#include "platform/qt/QtTrainingWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace murmel {
namespace {

// The bars take whole numbers, so a fraction from 0 to 1 is scaled to these steps: 0.25 becomes
// 250.
constexpr int kMeterSteps = 1000;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

class QtTrainingWindow::Window final : public QWidget {
public:
    // Runs while the owner is still being constructed, so it only keeps the reference; the lambdas
    // read the callbacks later.
    explicit Window(QtTrainingWindow& owner) : owner_(owner) {
        setWindowTitle("Train to My Voice");
        setObjectName("trainingWindow");
        setMinimumWidth(520);
        setFocusPolicy(Qt::StrongFocus);

        heading_ = label("heading");
        QFont headingFont = heading_->font();
        headingFont.setBold(true);
        heading_->setFont(headingFont);
        sentence_ = label("sentence");
        QFont sentenceFont = sentence_->font();
        sentenceFont.setPointSizeF(sentenceFont.pointSizeF() * 1.6);
        sentence_->setFont(sentenceFont);
        sentence_->setMinimumHeight(80);
        sentence_->setAlignment(Qt::AlignCenter);
        level_ = bar("level", "Microphone level");
        level_->setRange(0, kMeterSteps);
        message_ = label("message");
        progress_ = bar("progress", "Adaptation progress");
        progress_->setRange(0, kMeterSteps);
        progress_->hide();

        redo_ = button("redo", "Redo Previous", [this] { call(owner_.onRedo); });
        record_ = button("record", "Record", [this] { call(owner_.onRecord); });
        cancel_ = button("cancel", "Cancel", [this] { call(owner_.onCancel); });

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(redo_);
        buttons->addStretch();
        buttons->addWidget(cancel_);
        buttons->addWidget(record_);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(heading_);
        layout->addWidget(sentence_);
        layout->addWidget(level_);
        layout->addWidget(message_);
        layout->addWidget(progress_);
        layout->addLayout(buttons);
    }

    // Sets every part from the view each time, so nothing of the previous view lingers.
    void setView(const TrainingView& view) {
        heading_->setText(q(view.heading));
        sentence_->setText(q(view.sentence));
        sentence_->setAccessibleName(q(view.sentence));
        sentence_->setVisible(!view.sentence.empty());
        level_->setVisible(view.canRecord);
        message_->setText(q(view.message));
        message_->setAccessibleName(q(view.message));
        progress_->setVisible(view.progress.has_value());
        // Missing progress counts as 0, so the hidden bar does not keep an old value.
        progress_->setValue(static_cast<int>(view.progress.value_or(0) * kMeterSteps));
        record_->setVisible(view.canRecord);
        record_->setText(view.isRecording ? "Stop" : "Record");
        redo_->setVisible(view.canRecord);
        redo_->setEnabled(view.canRedo);
        cancel_->setText(view.isOver ? "Close" : "Cancel");
    }

    // A progress bar ignores values outside its range, so without the clamp a level of 1.3 would
    // leave the meter standing instead of filling it to 1000.
    void setLevel(float level) {
        level_->setValue(static_cast<int>(std::clamp(level, 0.0f, 1.0f) * kMeterSteps));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The record button's visibility stands for the view's canRecord here; otherwise Space
        // goes on to the default handling.
        if (event->key() == Qt::Key_Space && record_->isVisible()) {
            // A held key sends repeats. They are swallowed, so that holding Space does not keep
            // switching the recording on and off.
            if (!event->isAutoRepeat()) {
                call(owner_.onRecord);
            }
            return;
        }
        // Does the same as the Cancel button: the window stays until the owner hides it.
        if (event->key() == Qt::Key_Escape) {
            call(owner_.onCancel);
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // Called after the window has gone from the screen.
        QMetaObject::invokeMethod(
            this, [this] { call(owner_.onClose); }, Qt::QueuedConnection);
    }

private:
    // Skips an unset callback, since calling an empty std::function throws.
    static void call(const std::function<void()>& callback) {
        if (callback) {
            callback();
        }
    }
    QLabel* label(const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        return label;
    }
    QProgressBar* bar(const char* name, const char* accessibleName) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(name);
        bar->setAccessibleName(accessibleName);
        bar->setTextVisible(false);
        return bar;
    }
    // The window is the button's parent and deletes it; the connection holds its own copy of the
    // action.
    QPushButton* button(const char* name, const char* title, std::function<void()> action) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        button->setFocusPolicy(Qt::NoFocus);
        QObject::connect(button, &QPushButton::clicked, this, [action] { action(); });
        return button;
    }

    QtTrainingWindow& owner_;
    QLabel* heading_ = nullptr;
    QLabel* sentence_ = nullptr;
    QProgressBar* level_ = nullptr;
    QLabel* message_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* redo_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

QtTrainingWindow::QtTrainingWindow() : window_(std::make_unique<Window>(*this)) {}

// Defined here because unique_ptr needs the complete Window type to delete it.
QtTrainingWindow::~QtTrainingWindow() = default;

void QtTrainingWindow::setView(const TrainingView& view) {
    window_->setView(view);
}

void QtTrainingWindow::setLevel(float level) {
    window_->setLevel(level);
}

// Showing a window that is already visible does not bring it forward, hence raise and activate.
// The focus goes to the window itself, where keyPressEvent waits for Space and Escape.
void QtTrainingWindow::show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->setFocus();
}

void QtTrainingWindow::hide() {
    window_->hide();
}

bool QtTrainingWindow::isVisible() const {
    return window_->isVisible();
}

QWidget& QtTrainingWindow::widget() {
    return *window_;
}

}  // namespace murmel

/*
 * Turns each alert into its own message box, opened without blocking, and reports the index of the
 * chosen button through a callback. The open_ list owns a box from the moment it is shown until
 * its finished signal arrives. The handler then takes the box off the list, leaves its deletion to
 * Qt's event loop and calls the callback last.
 */
#include "platform/qt/QtAlerts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <algorithm>
#include <utility>

namespace murmel {

QtAlerts::QtAlerts() = default;

QtAlerts::~QtAlerts() = default;

void QtAlerts::show(Alert alert, std::function<void(std::optional<std::size_t> button)> onAnswer) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QStringLiteral("Murmel"));
    box->setIcon(QMessageBox::Information);
    box->setText(QString::fromStdString(alert.message));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    // Texts from the update feed are shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    // The label exists only once a non-empty informative text has been set, so it is looked up
    // after that and may be null.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }

    if (alert.buttons.empty()) {
        alert.buttons.push_back("OK");
    }
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        // The first button is the default; the others (and Escape) decline.
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box->addButton(QString::fromStdString(alert.buttons[i]), role);
        buttons.push_back(button);
        if (i == 0) {
            box->setDefaultButton(button);
        }
    }

    // Taken before open_ takes over the unique_ptr; the handler finds its box in the list by this
    // address.
    QMessageBox* raw = box.get();
    QObject::connect(
        raw, &QDialog::finished, raw,
        [this, raw, buttons = std::move(buttons), onAnswer = std::move(onAnswer)] {
            // Stays empty when the clicked button is not in the list; with two buttons, the second
            // gives 1.
            std::optional<std::size_t> answer;
            auto chosen = std::find(buttons.begin(), buttons.end(), raw->clickedButton());
            if (chosen != buttons.end()) {
                answer = static_cast<std::size_t>(chosen - buttons.begin());
            }
            // The box goes once this signal has been delivered.
            auto it = std::find_if(open_.begin(), open_.end(),
                                   [raw](const auto& box) { return box.get() == raw; });
            if (it != open_.end()) {
                // Released first, so that erase does not delete the box while it is still emitting
                // its signal.
                it->release()->deleteLater();
                open_.erase(it);
            }
            if (onAnswer) {
                // Runs after the list is settled, so the callback may show another alert.
                onAnswer(answer);
            }
        });
    open_.push_back(std::move(box));

    // Not modal: without a parent window, open() blocks no other window.
    raw->open();
    raw->raise();
    raw->activateWindow();
}

std::vector<QMessageBox*> QtAlerts::openAlerts() const {
    std::vector<QMessageBox*> boxes;
    for (const auto& box : open_) {
        boxes.push_back(box.get());
    }
    return boxes;
}

}  // namespace murmel

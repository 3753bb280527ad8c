/*
 * Drives the client's window from a test by finding items in its graphics scene and sending them
 * Qt mouse and key events. Items and dialogs are looked up afresh on each call, so no pointer is
 * kept to something the window may have replaced. The PIN dialog is searched for among the
 * application's top-level widgets instead of in the scene.
 */
#include "ClientDriver.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "FullscreenButton.h"
#include "MainButton.h"
#include "QPinLineEdit.h"
#include "RoundedRectButton.h"
#include "ServerLabel.h"

void RecordingPresenter::information(QWidget*, const QString&, const QString& text) {
    shown << QStringLiteral("information: ") + text;
}

bool RecordingPresenter::confirm(QWidget*, const QString&, const QString& text) {
    shown << QStringLiteral("confirm: ") + text;
    return confirmAnswer;
}

void RecordingPresenter::warning(QWidget*, const QString&, const QString& text) {
    shown << QStringLiteral("warning: ") + text;
}

// messages_ is declared before host_, so it exists before the window receives its address and
// outlives the host.
ClientDriver::ClientDriver(const MainWindow::EngineFactory& createEngine, MessagePresenter* messages)
    : host_(std::make_unique<HostWidget>()),
      window_(new MainWindow(host_.get(), createEngine, messages ? messages : &messages_)) {
    host_->setContent(window_);
    host_->show();
    // Clicks need the window on screen. A timeout here only warns, and the test goes on.
    if (!QTest::qWaitForWindowExposed(host_.get()))
        qWarning("the client's window was not shown");
}

// A PIN dialog is a top-level widget and could outlast the host, and pinDialog() would then find
// it for a later driver. The cast gives null for other widgets, and deleting null does nothing.
ClientDriver::~ClientDriver() {
    host_.reset();
    for (QWidget* widget : QApplication::topLevelWidgets())
        delete qobject_cast<QPinLineEdit*>(widget);
}

// Returns the first item of the type in the scene's order, so it suits types the scene holds once.
// Shown or hidden makes no difference here; click() checks that.
template <typename T>
T* ClientDriver::item() const {
    for (QGraphicsItem* candidate : window_->scene()->items()) {
        if (auto* found = dynamic_cast<T*>(candidate))
            return found;
    }
    return nullptr;
}

MainButton* ClientDriver::mirrorButton() const { return item<MainButton>(); }

FullscreenButton* ClientDriver::fullscreenButton() const { return item<FullscreenButton>(); }

RoundedRectButton* ClientDriver::selector() const {
    // The host panel's boxes have rounded buttons too; the selector is the
    // only one of its size.
    for (QGraphicsItem* candidate : window_->scene()->items()) {
        auto* button = dynamic_cast<RoundedRectButton*>(candidate);
        if (button && button->size() == QSizeF(262, 39))
            return button;
    }
    return nullptr;
}

// Needs the selector to be in the scene, as its pointer is used without a test.
QString ClientDriver::selection() const { return selector()->text(); }

QStringList ClientDriver::receiverRows() const {
    QStringList rows;
    for (QGraphicsItem* candidate : window_->scene()->items()) {
        auto* row = dynamic_cast<ServerLabel*>(candidate);
        if (row && row->isVisible())
            rows << row->text();
    }
    return rows;
}

bool ClientDriver::click(QGraphicsItem* target) const {
    if (!target || !target->isVisible())
        return false;
    // A graphics view takes its mouse events on the viewport, so the item's centre is mapped from
    // the scene to viewport coordinates. The true that follows says the click was sent, not that
    // it had an effect.
    QTest::mouseClick(window_->viewport(), Qt::LeftButton, {},
                      window_->mapFromScene(target->sceneBoundingRect().center()));
    return true;
}

bool ClientDriver::clickMirror() const { return click(mirrorButton()); }

QPinLineEdit* ClientDriver::pinDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QPinLineEdit*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QString ClientDriver::pinProblem() {
    QPinLineEdit* dialog = pinDialog();
    auto* problem = dialog ? dialog->findChild<QLabel*>(QStringLiteral("problem")) : nullptr;
    return problem && problem->isVisible() ? problem->text() : QString();
}

bool ClientDriver::enterPin(const QString& digits, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // qWait runs the event loop between looks, without which the dialog could not appear.
    while (!pinDialog() && !deadline.hasExpired())
        QTest::qWait(20);
    QPinLineEdit* dialog = pinDialog();
    if (!dialog)
        return false;
    // Only direct children count as digit boxes, which leaves out line edits nested deeper. Each
    // box gets one digit in child order, and the loop ends with the shorter of the two: two digits
    // fill the first two boxes.
    const QList<QLineEdit*> boxes = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < boxes.size() && i < digits.size(); ++i)
        QTest::keyClicks(boxes[i], digits.mid(i, 1));
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    return true;
}

/*
 * Builds three actions once and afterwards only switches their visibility, so the same objects can
 * sit in several menus. A triggered action just emits holdRequested with its own hold; what is
 * visible changes when show is next called.
 */
#include "HoldActions.h"

#include <QAction>

HoldActions::HoldActions(QObject* parent) : QObject(parent) {
    pause_ = add(tr("暂停投屏"), MirrorController::Hold::Paused);
    blank_ = add(tr("黑屏"), MirrorController::Hold::Blanked);
    resume_ = add(tr("继续投屏"), MirrorController::Hold::None);
    show(false, MirrorController::Hold::None);
}

QList<QAction*> HoldActions::actions() const { return {pause_, blank_, resume_}; }

void HoldActions::show(bool mirroring, MirrorController::Hold hold) {
    // While mirroring with hold Paused, for example, blank and resume are visible and pause is
    // not.
    pause_->setVisible(mirroring && hold != MirrorController::Hold::Paused);
    blank_->setVisible(mirroring && hold != MirrorController::Hold::Blanked);
    resume_->setVisible(mirroring && hold != MirrorController::Hold::None);
}

// Queued, as the tray's other entries: the menu closes first.
QAction* HoldActions::add(const QString& text, MirrorController::Hold hold) {
    auto* action = new QAction(text, this);
    connect(
        action, &QAction::triggered, this, [this, hold] { emit holdRequested(hold); }, Qt::QueuedConnection);
    return action;
}

// Keeps a mirror fit for a whole presentation: while a call streams the
// desktop neither blanks nor locks itself for idleness, and a sleep of the
// computer (a closed lid) ends the call with a hang-up before the system
// goes down, instead of leaving the receiver on a frozen picture until its
// keep-alive gives up. GUI thread.
#pragma once

#include <QObject>

#include "IdleInhibitor.h"
#include "MirrorController.h"
#include "SleepInhibitor.h"

class MirrorKeeper : public QObject {
    Q_OBJECT

public:
    MirrorKeeper(MirrorController& mirroring, IdleInhibitor& idle, SleepInhibitor& sleep, QObject* parent = nullptr);

signals:
    // After the computer woke up again: the mirror ended because it slept.
    void endedBySleep();

private:
    void onStateChanged(MirrorController::State state);
    void onSleeping();
    void onResumed();

    MirrorController& mirroring_;
    IdleInhibitor& idle_;
    SleepInhibitor& sleep_;
    // Set when a sleep stopped the call; the sleep lock is let go once the
    // hang-up is done.
    bool stoppedForSleep_ = false;
};

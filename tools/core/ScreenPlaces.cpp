/*
 * Keeps the calls on the screen and the full-screen one, and signals changes. add() does not check
 * the capacity, so callers ask hasFreePlace() first.
 */
#include "ScreenPlaces.h"

#include "ReceiverCall.h"

ScreenPlaces::ScreenPlaces(int capacity, QObject* parent) : QObject(parent), capacity_(capacity) {}

void ScreenPlaces::add(ReceiverCall* call) {
    calls_.append(call);
    emit changed();
}

void ScreenPlaces::remove(ReceiverCall* call) {
    if (!calls_.removeOne(call))
        return;
    // Otherwise the pointer would outlast the call.
    if (fullScreen_ == call)
        fullScreen_ = nullptr;
    emit changed();
}

ReceiverCall* ScreenPlaces::find(int callId) const {
    for (ReceiverCall* call : calls_) {
        if (call->id() == callId)
            return call;
    }
    return nullptr;
}

void ScreenPlaces::setFullScreen(ReceiverCall* call, bool on) {
    ReceiverCall* previous = fullScreen_;
    if (on)
        fullScreen_ = call;
    else if (fullScreen_ == call)
        fullScreen_ = nullptr;
    // Emitted after fullScreen_ has changed, so listeners already see the new state.
    if (on && previous && previous != call)
        emit fullScreenTaken(previous);
    emit changed();
}

/*
 * Each time the places change, this marks one call as heard and the others as not heard, so at
 * most one of them sounds.
 */
#include "SoundFocus.h"

#include "ReceiverCall.h"
#include "ScreenPlaces.h"

SoundFocus::SoundFocus(const ScreenPlaces& places, QObject* parent) : QObject(parent), places_(places) {
    connect(&places_, &ScreenPlaces::changed, this, &SoundFocus::follow);
}

void SoundFocus::follow() {
    const QList<ReceiverCall*>& calls = places_.calls();
    ReceiverCall* heard = places_.fullScreenCall();
    if (!heard && !calls.isEmpty())
        heard = calls.first();
    for (ReceiverCall* call : calls)
        call->setHeard(call == heard);
}

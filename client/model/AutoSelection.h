// Which receiver the main window picks by itself while the user has chosen
// none: a receiver the user used before (same address and serial number),
// the most recent first, over any newcomer; else the first receiver of a
// sweep that reports version 1.0.8. Never one whose name or serial number
// another listed receiver shares: anyone on the LAN can answer a sweep, one
// of the two may be an impostor, and only the user can tell them apart by
// their addresses. GUI thread.
#pragma once

#include <QString>

#include "HistoryList.h"
#include "ServerList.h"

class AutoSelection {
public:
    // Version 1.0.8: receivers of this version may be picked without the user.
    static constexpr qint32 kNewcomerVersion = 0x01000008;

    enum class Outcome {
        Keep,    // the selection stays as it is
        Select,  // select index
        Clear,   // the selection has a twin now: select none
    };
    struct Decision {
        Outcome outcome;
        int index;
    };

    // After entry added joined discovered in this sweep. selectedIp is the
    // receiver selected now (empty for none); sweepFresh says that nothing
    // was selected by itself in this sweep yet.
    static Decision afterAdded(const ServerList& discovered, const HistoryList& history, int added,
                               const QString& selectedIp, bool sweepFresh);
};

/*
 * Weighs the entry just added against the current selection: twins are ruled out first, then
 * history ranks are compared, and a newcomer is considered last.
 */
#include "AutoSelection.h"

AutoSelection::Decision AutoSelection::afterAdded(const ServerList& discovered, const HistoryList& history, int added,
                                                  const QString& selectedIp, bool sweepFresh) {
    const Decision keep{Outcome::Keep, -1};
    const ServerList::ServerInfo& info = discovered.entry(added);
    const int selected = selectedIp.isEmpty() ? -1 : discovered.indexOfIp(selectedIp);
    if (discovered.hasTwin(added))
        return selected >= 0 && discovered.hasTwin(selected) ? Decision{Outcome::Clear, -1} : keep;

    const int rank = history.rank(info);
    const int selectedRank = selected >= 0 ? history.rank(discovered.entry(selected)) : -1;
    // The lower rank is the more recent: an added 1 replaces a selected 3, but not the reverse. A
    // selected receiver outside the history (-1) gives way too.
    if (rank >= 0)
        return selectedRank < 0 || rank < selectedRank ? Decision{Outcome::Select, added} : keep;
    if (sweepFresh && info.version == kNewcomerVersion && selectedRank < 0)
        return Decision{Outcome::Select, added};
    return keep;
}

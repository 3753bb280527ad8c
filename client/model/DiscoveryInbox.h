// The replies of the detection sweeps on their way from the engine's receive
// thread to the GUI thread. The engine thread puts each reply in; the GUI
// thread takes all that arrived at once, so that a flood of replies costs
// one update of the window per batch instead of one per reply. The inbox
// holds a bounded number of replies, one per address; what comes while it
// is full is dropped (and counted) until the GUI thread has taken the batch.
//
// put: any thread; everything else: the GUI thread.
#pragma once

#include <QList>
#include <QSet>
#include <mutex>

#include "ServerList.h"

class DiscoveryInbox {
public:
    static constexpr int kCapacity = 256;

    // True when info is the first reply since the last take (or clear): the
    // caller then arranges for one take.
    bool put(const ServerList::ServerInfo& info);
    // The replies in order of arrival; the inbox is empty afterwards.
    QList<ServerList::ServerInfo> take();
    // Drops what has not been taken: replies to an earlier sweep.
    void clear();
    // How many replies were dropped because the inbox was full, since the
    // last call.
    int takeDropped();

private:
    std::mutex lock_;
    QList<ServerList::ServerInfo> replies_;
    QSet<QString> addresses_;  // of replies_
    int dropped_ = 0;
};

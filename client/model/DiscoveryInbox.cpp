/*
 * Gathers replies under one mutex until they are taken as a batch; put() returns true just for the
 * reply that starts a batch.
 */
#include "DiscoveryInbox.h"

bool DiscoveryInbox::put(const ServerList::ServerInfo& info) {
    std::lock_guard<std::mutex> guard(lock_);
    if (addresses_.contains(info.ip))
        return false;  // the first answer of an address wins, as in the list
    if (replies_.size() >= kCapacity) {
        ++dropped_;
        return false;
    }
    addresses_.insert(info.ip);
    replies_.append(info);
    return replies_.size() == 1;
}

QList<ServerList::ServerInfo> DiscoveryInbox::take() {
    std::lock_guard<std::mutex> guard(lock_);
    // Must be emptied together with replies_: an address left behind would have its later replies
    // refused as duplicates.
    addresses_.clear();
    QList<ServerList::ServerInfo> taken;
    taken.swap(replies_);
    return taken;
}

void DiscoveryInbox::clear() { take(); }

int DiscoveryInbox::takeDropped() {
    std::lock_guard<std::mutex> guard(lock_);
    const int dropped = dropped_;
    dropped_ = 0;
    return dropped;
}

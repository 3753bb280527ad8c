// The receivers the user has mirrored to, the one used last first. It lives
// in the history file between runs, which every change rewrites at once (a
// crash loses nothing); the host panel's history page shows it and removes
// entries from it through removeAt.
#pragma once

#include <functional>

#include "ServerList.h"

class HistoryList {
public:
    using ServerInfo = ServerList::ServerInfo;

    // What went wrong with the file, for the user to be told.
    enum class Problem {
        NotSaved,  // a change could not be written (a full disk); the old file stays
        NotRead,   // the file was unreadable; it was moved aside (unreadableFileName)
    };
    using ProblemHandler = std::function<void(Problem)>;

    // The receivers used most recently, this many at most: every sweep
    // probes each of them.
    static constexpr int kMaxEntries = 32;

    explicit HistoryList(const QString& fileName = QStringLiteral("server_list.dat"));

    // Called the first time each problem happens in this run (every time is
    // traced); nullptr for none.
    void setProblemHandler(ProblemHandler handler) { problemHandler = std::move(handler); }

    // Replaces the entries with those of the file. A missing file gives an
    // empty history; so does an unreadable or malformed one, which is moved
    // aside to unreadableFileName() (replacing an older one there). The file
    // keeps no version or mask, so loaded entries have 0 in both. Of a longer
    // file only the first kMaxEntries are kept.
    void load();
    QString unreadableFileName() const;
    // Writes the entries to the file (owner-only), replacing it only once the
    // new file is complete on the disk. Returns false if it could not be
    // written; the old file then stays as it was.
    bool save();

    // Makes info the first entry, noting whether its mask asks for a PIN. A
    // listed receiver swaps places with the first entry and its index is
    // returned; a new one is put in front (the oldest entry goes when the
    // list is full) and the new count is returned. Saves the file.
    int remember(const ServerInfo& info);
    // Ignores an index outside the list; otherwise saves the file.
    void removeAt(int index);

    // Whether the user used this receiver before: an entry with its address
    // and serial number; rank() is that entry's index (0 the most recent),
    // -1 for none.
    bool remembers(const ServerInfo& info) const { return rank(info) >= 0; }
    int rank(const ServerInfo& info) const;
    // Whether a receiver of this serial number asked for a casting PIN when
    // it was mirrored to (remember notes it from the mask).
    bool pinExpected(const QString& serial) const;
    // The user accepts that the receiver no longer asks for a PIN.
    void forgetPin(const QString& serial);

    int count() const { return entries.size(); }
    const ServerInfo& entry(int index) const { return entries.at(index); }

private:
    int indexOf(const ServerInfo& info) const;
    void report(Problem problem);
    void keepUnreadable();

    QString fileName;
    QList<ServerInfo> entries;
    ProblemHandler problemHandler;
    QList<Problem> reported;
};

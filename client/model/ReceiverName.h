// A receiver's name (or serial) as the client shows and logs it. Both come
// unchecked from the network: control characters would break a row or a log
// line in two or show as boxes, and bidirectional overrides and isolates
// would reorder what the user reads ("gnp.exe" shown as "exe.png"). Any
// thread.
#pragma once

#include <QString>

class ReceiverName {
public:
    // name with line breaks and tabs as spaces, other control characters and
    // every bidirectional embedding, override, isolate and mark removed, and
    // no spaces at either end.
    static QString shown(const QString& name);
};

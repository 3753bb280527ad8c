/*
 * Filters text one code point at a time: line breakers become spaces, other control and
 * bidirectional characters are dropped, and the ends are trimmed.
 */
#include "ReceiverName.h"

#include <QVector>

namespace {

bool isBidiControl(uint c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool breaksTheLine(uint c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString ReceiverName::shown(const QString& name) {
    QString shown;
    shown.reserve(name.size());
    for (const uint c : name.toUcs4()) {
        // Tested first because a tab is also Other_Control: the branch below would drop it and
        // turn "a\tb" into "ab".
        if (breaksTheLine(c))
            shown += QLatin1Char(' ');
        else if (!isBidiControl(c) && QChar::category(c) != QChar::Other_Control)
            shown += QString::fromUcs4(&c, 1);
    }
    return shown.trimmed();
}

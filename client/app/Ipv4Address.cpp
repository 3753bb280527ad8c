/*
 * Splits the text at its dots and tests each part's length, digits and range.
 */
#include "Ipv4Address.h"

#include <QStringList>

bool Ipv4Address::isValid(const QString& text)
{
    // Empty parts are kept: "1..2.3" splits into four and fails on the empty second.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// An entry of a configuration list: a round mark, ticked while checked (the
// chosen entry), its caption and, after it, a detail in smaller print (what
// a mirror mode sends). 34 high; its layout gives its width.
#pragma once

#include "GraphicsButton.h"

#include <QString>

class ConfigLabel : public GraphicsButton {
public:
    ConfigLabel(const QString& text, QGraphicsItem* parent);

    // Repaints; empty for none.
    void setDetail(const QString& detail);
    const QString& detail() const { return detailText; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QString text;
    QString detailText;
};

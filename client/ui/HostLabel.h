// A row of a host list: the host's name over a separator line. It takes the
// press, so the press does not drag the window, and clicks when released
// inside the row.
#pragma once

#include <QGraphicsWidget>
#include <QString>

class HostLabel : public QGraphicsWidget {
    Q_OBJECT
public:
    HostLabel(int index, const QString& text, QGraphicsItem* parent);

    int index() const { return rowIndex; }
    const QString& text() const { return rowText; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void clicked(int index);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    // A release inside the row, in row coordinates.
    virtual void releasedAt(const QPointF& pos);

private:
    const int rowIndex;
    const QString rowText;
};

// An editable text line in a scene that reports Return and Enter instead of
// breaking the line.
#pragma once

#include <QGraphicsTextItem>

class GraphicsLineEditItem : public QGraphicsTextItem {
    Q_OBJECT
public:
    explicit GraphicsLineEditItem(QGraphicsItem* parent);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

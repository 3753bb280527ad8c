// An editable text line in a scene that reports Return and Enter instead of
// breaking the line, and shows a grey example while it is empty.
#pragma once

#include <QGraphicsTextItem>

class GraphicsLineEditItem : public QGraphicsTextItem {
    Q_OBJECT
public:
    explicit GraphicsLineEditItem(QGraphicsItem* parent);

    void setPlaceholderText(const QString& text);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString placeholder_;
};

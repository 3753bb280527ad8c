// The big round start/stop button; checked while mirroring runs. While the
// client connects or stops it says so, with an arc running round its ring;
// a held mirror (paused, blanked) says that instead. A right click asks for
// the window's menu.
#pragma once

#include "ShapedButton.h"

#include <QTimer>

class MainButton : public ShapedButton {
    Q_OBJECT

public:
    enum class Work { None, Connecting, Stopping };

    explicit MainButton(QGraphicsItem* parent);

    void setWork(Work work);
    Work work() const { return work_; }
    // What the mirroring button says it is held at; empty while not held.
    void setHeldCaption(const QString& caption) { heldCaption_ = caption; }

    // What a click does now: start, stop or cancel.
    QString accessibleName() const override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void menuRequested(const QPoint& screenPos);

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    void paintRings(QPainter* painter) const;
    void paintFocus(QPainter* painter) const;
    void paintRunningArc(QPainter* painter) const;
    void paintHandCaption(QPainter* painter, const QPixmap& hand, qreal handTop, qreal baseline,
                          const QString& text) const;
    void paintIdleCaption(QPainter* painter) const;
    void paintMirroringCaption(QPainter* painter) const;
    void paintWorkCaption(QPainter* painter) const;

    Work work_ = Work::None;
    QString heldCaption_;
    QTimer animation_;
    int arcAngle_ = 0;  // degrees, where the running arc starts
};

#pragma once

#include "FrameConverter.h"

#include <QHash>
#include <QTimer>
#include <QWidget>
#include <memory>

class ReceiverCall;
class ScreenPlaces;

// The receiver's display: one tile per call in a grid, or the full-screen
// call alone, each showing the call's latest picture, its device name and a
// meter of its sound. Like a receiver's screen it shows the casting PIN to
// the room: large while idle, in a corner while senders are shown.
// Pictures and levels are pulled at the display rate; the decoders never
// wait for it.
class ScreenWall : public QWidget {
    Q_OBJECT

public:
    // pin is the casting PIN a login must give, empty when none is asked.
    ScreenWall(const ScreenPlaces& places, const QString& receiverName, const QString& pin, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Tile {
        FrameConverter converter;
        quint64 serial = 0;
        QImage image;
    };

    QList<ReceiverCall*> visibleCalls() const;
    void forgetEndedCalls();
    void paintIdle(QPainter& painter);
    void paintPinBadge(QPainter& painter);
    void paintTile(QPainter& painter, ReceiverCall* call, const QRect& area);
    void paintLabel(QPainter& painter, ReceiverCall* call, const QRect& area);
    void paintLevelMeter(QPainter& painter, ReceiverCall* call, const QRect& row);
    const QImage& pictureFor(ReceiverCall* call, const QSize& fit);

    const ScreenPlaces& places_;
    QString receiverName_;
    QString pin_;
    QHash<int, std::shared_ptr<Tile>> tiles_;  // by call id
    QTimer refresh_;
};

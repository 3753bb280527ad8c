#pragma once

#include "FrameConverter.h"

#include <QHash>
#include <QTimer>
#include <QWidget>
#include <memory>

class ReceiverCall;
class ScreenPlaces;

// The receiver's display: one tile per call in a grid, or the full-screen
// call alone, each showing the call's latest picture and its device name.
// Pictures are pulled at the display rate; the decoders never wait for it.
class ScreenWall : public QWidget {
    Q_OBJECT

public:
    ScreenWall(const ScreenPlaces& places, const QString& receiverName, QWidget* parent = nullptr);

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
    void paintTile(QPainter& painter, ReceiverCall* call, const QRect& area);
    const QImage& pictureFor(ReceiverCall* call, const QSize& fit);

    const ScreenPlaces& places_;
    QString receiverName_;
    QHash<int, std::shared_ptr<Tile>> tiles_;  // by call id
    QTimer refresh_;
};

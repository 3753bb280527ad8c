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
// Pictures and levels are pulled at the display rate, or, once it repaints
// when due, whenever a shown call's next picture is due; the decoders never
// wait for it. GUI thread.
class ScreenWall : public QWidget {
    Q_OBJECT

public:
    // What the screen shows while nobody mirrors: the emulator's short note,
    // or a receiver's guide for the room (the addresses to add it by hand,
    // the PIN or that none is needed, and how to connect).
    enum class IdleScreen { Short, Guide };

    // pin is the casting PIN a login must give, empty when none is asked.
    ScreenWall(const ScreenPlaces& places, const QString& receiverName, const QString& pin, QWidget* parent = nullptr);

    void setIdleScreen(IdleScreen idle);
    // The PIN shown from now on, as the receiver renews it.
    void setPin(const QString& pin);
    const QString& pin() const { return pin_; }
    // The receiver's IPv4 addresses, for the guide.
    void setAddresses(const QStringList& addresses);
    const QStringList& addresses() const { return addresses_; }
    // Repaints when a shown call's next picture is due (calls with playout)
    // instead of at the fixed rate.
    void repaintWhenDue();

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
    void watchCalls();
    void scheduleRepaint();
    void paintIdle(QPainter& painter);
    void paintGuide(QPainter& painter);
    void paintPinBadge(QPainter& painter);
    void paintTile(QPainter& painter, ReceiverCall* call, const QRect& area);
    void paintLabel(QPainter& painter, ReceiverCall* call, const QRect& area);
    void paintLevelMeter(QPainter& painter, ReceiverCall* call, const QRect& row);
    const QImage& pictureFor(ReceiverCall* call, const QSize& fit);

    const ScreenPlaces& places_;
    QString receiverName_;
    QString pin_;
    IdleScreen idle_ = IdleScreen::Short;
    QStringList addresses_;
    QHash<int, std::shared_ptr<Tile>> tiles_;  // by call id
    QTimer refresh_;
    bool whenDue_ = false;
};

/*
 * Paints the current calls as a grid of scaled pictures, driven by a timer and not by arriving
 * frames. Each tick requests a repaint; paintEvent() picks the calls, lays out the grid and draws
 * every tile from pictureFor(), which converts a frame only when it is new or the tile's size has
 * changed. tiles_ keeps converters and finished images between repaints, and is pruned when the
 * places change.
 */
#include "ScreenWall.h"

#include "ReceiverCall.h"
#include "ScreenPlaces.h"

#include <QPainter>
#include <cmath>

namespace {
// About 30 repaints a second.
constexpr int kRefreshMs = 33;
// Taken off every side of a tile, so neighbours stand 8 pixels apart.
constexpr int kGap = 4;
}

ScreenWall::ScreenWall(const ScreenPlaces& places, const QString& receiverName, QWidget* parent)
    : QWidget(parent), places_(places), receiverName_(receiverName)
{
    setWindowTitle(QStringLiteral("%1 (Tavi receiver emulator)").arg(receiverName));
    // Qt no longer clears the background, so paintEvent() must cover the whole widget itself; its
    // black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&places_, &ScreenPlaces::changed, this, &ScreenWall::forgetEndedCalls);
    connect(&refresh_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    refresh_.start(kRefreshMs);
}

QList<ReceiverCall*> ScreenWall::visibleCalls() const
{
    if (ReceiverCall* fullScreen = places_.fullScreenCall())
        return {fullScreen};
    return places_.calls();
}

void ScreenWall::forgetEndedCalls()
{
    // erase() returns the next entry, so the iterator advances by hand only when a tile is kept.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (places_.find(it.key()))
            ++it;
        else
            it = tiles_.erase(it);
    }
    update();
}

void ScreenWall::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QList<ReceiverCall*> calls = visibleCalls();
    if (calls.isEmpty()) {
        painter.setPen(Qt::gray);
        painter.drawText(rect(), Qt::AlignCenter,
                         QStringLiteral("%1\nwaiting for senders").arg(receiverName_));
        return;
    }
    // Five calls: the root 2.24 rounds up to 3 columns, and (5 + 2) / 3 gives 2 rows. Pixels left
    // over by the divisions below stay black at the right and bottom edges.
    const int columns = static_cast<int>(std::ceil(std::sqrt(calls.size())));
    const int rows = (calls.size() + columns - 1) / columns;
    const int tileWidth = width() / columns;
    const int tileHeight = height() / rows;
    for (int i = 0; i < calls.size(); ++i) {
        const QRect area((i % columns) * tileWidth, (i / columns) * tileHeight, tileWidth,
                         tileHeight);
        paintTile(painter, calls[i], area.adjusted(kGap, kGap, -kGap, -kGap));
    }
}

void ScreenWall::paintTile(QPainter& painter, ReceiverCall* call, const QRect& area)
{
    painter.fillRect(area, QColor(24, 24, 24));
    const QImage& picture = pictureFor(call, area.size());
    if (picture.isNull()) {
        painter.setPen(Qt::gray);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("waiting for video"));
    } else {
        QRect target(QPoint(), picture.size());
        target.moveCenter(area.center());
        painter.drawImage(target, picture);
    }
    const QString label = call->deviceName().isEmpty() ? QStringLiteral("(unnamed sender)")
                                                       : call->deviceName();
    // Only the size of this rectangle matters, as the next line moves it into the tile's corner.
    QRect labelArea = painter.fontMetrics().boundingRect(label).adjusted(-6, -3, 6, 3);
    labelArea.moveBottomLeft(area.bottomLeft() + QPoint(8, -8));
    painter.fillRect(labelArea, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(labelArea, Qt::AlignCenter, label);
}

const QImage& ScreenWall::pictureFor(ReceiverCall* call, const QSize& fit)
{
    // A call's first repaint inserts an empty pointer here. The Tile lives on the heap, so the
    // returned image reference survives a rehash of tiles_.
    std::shared_ptr<Tile>& tile = tiles_[call->id()];
    if (!tile)
        tile = std::make_shared<Tile>();
    quint64 serial = 0;
    const std::shared_ptr<const AVFrame> frame = call->media().latestFrame(&serial);
    // Before the first frame the image is null, which paintTile() shows as "waiting for video".
    if (!frame)
        return tile->image;
    // Fits the frame inside the tile without distortion: 1920x1080 in 640x640 becomes 640x360.
    const QSize size = QSize(frame->width, frame->height).scaled(fit, Qt::KeepAspectRatio);
    if (serial != tile->serial || size != tile->image.size()) {
        tile->image = tile->converter.convert(*frame, size);
        tile->serial = serial;
    }
    return tile->image;
}

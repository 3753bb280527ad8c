/*
 * Draws the receiver's screen: a grid of the running calls, or an idle screen when there are none.
 * The calls come from ScreenPlaces at each paint; only the converted pictures are kept, one tile
 * per call id. At first a timer repaints at a fixed rate. After repaintWhenDue() the same timer
 * runs once at a time, to the moment the next picture is due, and is set again by newly queued
 * pictures and by each paint that shows calls.
 */
#include "ScreenWall.h"

#include "AudioLevelMeter.h"
#include "ReceiverCall.h"
#include "ScreenPlaces.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kRefreshMs = 33;
constexpr int kGap = 4;
constexpr int kMeterHeight = 8;
// The meter spans this many dB below full scale.
constexpr double kMeterRangeDb = 60;
const QColor kAccent(79, 210, 194);

// The base font needs a size in points: pointSizeF() is -1 for a font sized in pixels.
QFont scaledFont(const QFont& base, double factor, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// A font whose lines are that many pixels high, so that the guide fills a
// television as it fills a small window.
QFont pixelFont(const QFont& base, int pixels, bool bold = false) {
    // At least 8 pixels, since a very low window would otherwise ask for a size of 0, which Qt
    // does not accept.
    QFont font = base;
    font.setPixelSize(std::max(8, pixels));
    font.setBold(bold);
    return font;
}

// Draws text centred in a band of the given height below top, and returns
// the top of the next band.
int drawCentredLine(QPainter& painter, int top, int width, int height, const QString& text) {
    painter.drawText(QRect(0, top, width, height), Qt::AlignCenter, text);
    return top + height;
}

}  // namespace

ScreenWall::ScreenWall(const ScreenPlaces& places, const QString& receiverName, const QString& pin, QWidget* parent)
    : QWidget(parent), places_(places), receiverName_(receiverName), pin_(pin) {
    setWindowTitle(QStringLiteral("%1 (Tavi receiver emulator)").arg(receiverName));
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&places_, &ScreenPlaces::changed, this, &ScreenWall::forgetEndedCalls);
    connect(&refresh_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    refresh_.start(kRefreshMs);
}

void ScreenWall::setIdleScreen(IdleScreen idle) {
    idle_ = idle;
    update();
}

void ScreenWall::setPin(const QString& pin) {
    pin_ = pin;
    update();
}

void ScreenWall::setAddresses(const QStringList& addresses) {
    addresses_ = addresses;
    update();
}

// A full-screen call hides the others, which then count neither for the grid nor for the next
// repaint.
QList<ReceiverCall*> ScreenWall::visibleCalls() const {
    if (ReceiverCall* fullScreen = places_.fullScreenCall())
        return {fullScreen};
    return places_.calls();
}

// Switches from the fixed rate to repaints on demand. Calls already present are watched here,
// later ones when ScreenPlaces signals a change. The last step covers pictures that were queued
// before the watching began.
void ScreenWall::repaintWhenDue() {
    whenDue_ = true;
    refresh_.stop();
    refresh_.setSingleShot(true);
    refresh_.setTimerType(Qt::PreciseTimer);
    watchCalls();
    scheduleRepaint();
}

void ScreenWall::forgetEndedCalls() {
    // erase() returns the next entry, so the iterator is advanced only when the tile stays.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (places_.find(it.key()))
            ++it;
        else
            it = tiles_.erase(it);
    }
    if (whenDue_)
        watchCalls();
    update();
}

void ScreenWall::watchCalls() {
    // Runs again at each change of the places; the unique connection keeps a call from being
    // connected twice. That check works for member functions, not for lambdas.
    for (ReceiverCall* call : places_.calls())
        connect(&call->media(), &MediaReceiver::pictureQueued, this, &ScreenWall::scheduleRepaint,
                Qt::UniqueConnection);
}

// The timer runs to the earliest picture due among the calls shown.
void ScreenWall::scheduleRepaint() {
    std::optional<int> earliest;
    for (ReceiverCall* call : visibleCalls()) {
        const auto ms = call->media().msUntilPictureDue();
        if (ms && (!earliest || *ms < *earliest))
            earliest = ms;
    }
    // A running timer is only ever shortened: with 12 ms left, a picture due in 5 ms restarts it,
    // while one due in 20 ms leaves it alone and is picked up by the paint that follows.
    if (earliest && (!refresh_.isActive() || refresh_.remainingTime() > *earliest))
        refresh_.start(*earliest);
}

void ScreenWall::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QList<ReceiverCall*> calls = visibleCalls();
    // Also keeps the grid below from dividing by zero columns.
    if (calls.isEmpty()) {
        paintIdle(painter);
        return;
    }
    // The smallest square that holds all calls, less the rows it does not need: 5 calls give 3
    // columns and (5 + 2) / 3 = 2 rows, and the last call lands in column 1 of row 1, counted from
    // 0.
    const int columns = static_cast<int>(std::ceil(std::sqrt(calls.size())));
    const int rows = (calls.size() + columns - 1) / columns;
    // Whole pixels only: a width of 1000 in 3 columns gives 333 each and leaves one black pixel
    // column at the right.
    const int tileWidth = width() / columns;
    const int tileHeight = height() / rows;
    for (int i = 0; i < calls.size(); ++i) {
        const QRect area((i % columns) * tileWidth, (i / columns) * tileHeight, tileWidth, tileHeight);
        paintTile(painter, calls[i], area.adjusted(kGap, kGap, -kGap, -kGap));
    }
    // Painted after the tiles so that it lies on top of them.
    paintPinBadge(painter);
    // Keeps the chain going: the single-shot timer led to this paint, and pictures still waiting
    // need it started again.
    if (whenDue_)
        scheduleRepaint();
}

void ScreenWall::paintIdle(QPainter& painter) {
    if (idle_ == IdleScreen::Guide) {
        paintGuide(painter);
        return;
    }
    const QFont base = font();
    const QFontMetrics nameMetrics(scaledFont(base, 2.0, true));
    const int lineHeight = nameMetrics.height();
    // Every row is as high as the name's line, starting two rows above the middle. The PIN takes a
    // row of double height, so the full text runs from two rows above the middle to three below.
    QRect line(0, height() / 2 - 2 * lineHeight, width(), lineHeight);
    painter.setFont(scaledFont(base, 2.0, true));
    painter.setPen(Qt::white);
    painter.drawText(line, Qt::AlignCenter, receiverName_);
    line.translate(0, lineHeight);
    painter.setFont(scaledFont(base, 1.2));
    painter.setPen(Qt::gray);
    painter.drawText(line, Qt::AlignCenter, QStringLiteral("waiting for senders"));
    if (pin_.isEmpty())
        return;
    line.translate(0, lineHeight);
    painter.drawText(line, Qt::AlignCenter, QStringLiteral("Casting PIN"));
    line.translate(0, lineHeight);
    line.setHeight(2 * lineHeight);
    painter.setFont(scaledFont(base, 4.0, true));
    painter.setPen(kAccent);
    painter.drawText(line, Qt::AlignCenter, pin_);
}

// Sizes in parts of the height: the PIN is what the room must read from
// the back, the lines about connecting are read from close by.
void ScreenWall::paintGuide(QPainter& painter) {
    const QFont base = font();
    // With a PIN the guide is 19 units high, 9 above the middle and 10 below. At a height of 1080
    // a unit is 45 pixels and the text runs from 135 to 990. Without a PIN it ends two units
    // earlier.
    const int unit = height() / 24;
    const int w = width();
    int top = height() / 2 - 9 * unit;
    painter.setPen(Qt::white);
    painter.setFont(pixelFont(base, 2 * unit, true));
    top = drawCentredLine(painter, top, w, 3 * unit, receiverName_);
    painter.setPen(Qt::gray);
    painter.setFont(pixelFont(base, unit));
    if (pin_.isEmpty()) {
        top = drawCentredLine(painter, top + unit, w, 5 * unit, QStringLiteral("无需投屏码 · No PIN needed"));
    } else {
        top = drawCentredLine(painter, top, w, 2 * unit, QStringLiteral("投屏码 · Casting PIN"));
        painter.setPen(kAccent);
        QFont pinFont = pixelFont(base, 5 * unit, true);
        pinFont.setLetterSpacing(QFont::AbsoluteSpacing, unit);
        painter.setFont(pinFont);
        // The spacing follows the last digit too: half of it to each side.
        painter.translate(unit / 2, 0);
        top = drawCentredLine(painter, top, w, 6 * unit, pin_);
        // Undone at once, or the lines below would be off centre as well.
        painter.translate(-unit / 2, 0);
    }
    painter.setPen(Qt::gray);
    painter.setFont(pixelFont(base, unit));
    const QString addresses =
        addresses_.isEmpty() ? QStringLiteral("无网络 · No network") : addresses_.join(QStringLiteral("   "));
    top = drawCentredLine(painter, top + unit, w, 2 * unit, QStringLiteral("手动添加 · Add by address:  ") + addresses);
    painter.setPen(Qt::white);
    top = drawCentredLine(painter, top + unit, w, 2 * unit,
                          QStringLiteral("在电脑上打开 Tavi投屏，选择“%1”，点击“开始投屏”").arg(receiverName_));
    painter.setPen(Qt::gray);
    // Multiplied first to lose less in the integer division: 44 gives 35, not 32.
    painter.setFont(pixelFont(base, unit * 4 / 5));
    drawCentredLine(painter, top, w, 2 * unit,
                    QStringLiteral("On your PC, open TaviClient, choose “%1” and start mirroring").arg(receiverName_));
}

void ScreenWall::paintPinBadge(QPainter& painter) {
    if (pin_.isEmpty())
        return;
    painter.setFont(scaledFont(font(), 1.2, true));
    const QString text = QStringLiteral("PIN %1").arg(pin_);
    // The bounding rectangle lies around the text's baseline origin, so only its size is of use
    // here; the next line puts it in the corner.
    QRect badge = painter.fontMetrics().boundingRect(text).adjusted(-8, -4, 8, 4);
    badge.moveTopRight(rect().topRight() + QPoint(-12, 12));
    painter.fillRect(badge, QColor(0, 0, 0, 180));
    painter.setPen(kAccent);
    painter.drawText(badge, Qt::AlignCenter, text);
}

void ScreenWall::paintTile(QPainter& painter, ReceiverCall* call, const QRect& area) {
    painter.fillRect(area, QColor(24, 24, 24));
    const QImage& picture = pictureFor(call, area.size());
    // The image stays null until the call's first frame has been converted.
    if (picture.isNull()) {
        painter.setPen(Qt::gray);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("waiting for video"));
    } else {
        // The picture keeps its proportions and may be smaller than the tile; centring leaves grey
        // bars on both sides.
        QRect target(QPoint(), picture.size());
        target.moveCenter(area.center());
        painter.drawImage(target, picture);
    }
    const QRect meterRow(area.left() + 8, area.bottom() - 8 - kMeterHeight, area.width() - 16, kMeterHeight);
    paintLevelMeter(painter, call, meterRow);
    // Lifts the label clear of the meter: its lower edge ends 22 pixels above the tile's, while
    // the meter starts 16 above it.
    paintLabel(painter, call, area.adjusted(0, 0, 0, -kMeterHeight - 6));
}

void ScreenWall::paintLabel(QPainter& painter, ReceiverCall* call, const QRect& area) {
    const QString label = call->deviceName().isEmpty() ? QStringLiteral("(unnamed sender)") : call->deviceName();
    painter.setFont(font());
    QRect labelArea = painter.fontMetrics().boundingRect(label).adjusted(-6, -3, 6, 3);
    labelArea.moveBottomLeft(area.bottomLeft() + QPoint(8, -8));
    painter.fillRect(labelArea, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(labelArea, Qt::AlignCenter, label);
}

// A bar as long as the sound is loud: full at 0 dBFS, empty at silence.
void ScreenWall::paintLevelMeter(QPainter& painter, ReceiverCall* call, const QRect& row) {
    painter.fillRect(row, QColor(0, 0, 0, 160));
    const double level = call->media().currentAudioLevel();
    // At -15 dB this is 45 / 60 = 0.75, so a row of 200 pixels shows a bar of 150. Levels outside
    // the range are held at an empty or a full bar.
    const double fraction = std::clamp((level + kMeterRangeDb) / kMeterRangeDb, 0.0, 1.0);
    QRect bar = row;
    bar.setWidth(static_cast<int>(row.width() * fraction));
    painter.fillRect(bar, kAccent);
}

const QImage& ScreenWall::pictureFor(ReceiverCall* call, const QSize& fit) {
    // Creates the entry on first use; forgetEndedCalls() removes it once the call has left the
    // screen.
    std::shared_ptr<Tile>& tile = tiles_[call->id()];
    if (!tile)
        tile = std::make_shared<Tile>();
    quint64 serial = 0;
    // The shared pointer keeps the frame alive through the conversion, even if the receiver moves
    // on to a newer one.
    const std::shared_ptr<const AVFrame> frame = call->media().latestFrame(&serial);
    if (!frame)
        return tile->image;
    // The largest size of the same shape that fits: a frame of 1080 by 2400 in 800 by 600 becomes
    // 270 by 600.
    const QSize size = QSize(frame->width, frame->height).scaled(fit, Qt::KeepAspectRatio);
    // Converts only for a new frame or a new tile size; other repaints, such as those of the level
    // meter, reuse the image.
    if (serial != tile->serial || size != tile->image.size()) {
        tile->image = tile->converter.convert(*frame, size);
        tile->serial = serial;
    }
    return tile->image;
}

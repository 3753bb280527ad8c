/*
 * Paints the round button in layers: rings first, then the keyboard focus circle, then a caption
 * chosen by state. Work in progress takes precedence over the checked state, both in paint() and
 * in accessibleName(), so the picture and the spoken name agree. setWork() starts and stops the
 * timer that turns the arc, and each tick only advances the angle and asks for a repaint.
 */
#include "MainButton.h"

#include "GraphicsStyle.h"

#include <QGraphicsSceneContextMenuEvent>

#include <QPainter>

namespace {

QPainterPath ringPath(const QRectF& outer, const QRectF& inner) {
    QPainterPath ring;  // odd-even fill leaves the inner ellipse empty
    ring.addEllipse(outer);
    ring.addEllipse(inner);
    return ring;
}

// At 12 degrees every 40 ms a full turn takes 30 frames, or 1.2 seconds.
constexpr int kFrameMs = 40;
constexpr int kDegreesPerFrame = 12;
constexpr int kArcDegrees = 90;
constexpr qreal kHandGap = 8;  // between the hand and its caption

}  // namespace

MainButton::MainButton(QGraphicsItem* parent) : ShapedButton(QSizeF(244, 244), Outline::Ellipse, parent) {
    // The one control a keyboard user needs: Tab reaches it, Space or Return
    // clicks it.
    setFocusPolicy(Qt::StrongFocus);
    animation_.setInterval(kFrameMs);
    QObject::connect(&animation_, &QTimer::timeout, [this] {
        arcAngle_ = (arcAngle_ + kDegreesPerFrame) % 360;
        update();
    });
}

void MainButton::setWork(Work work) {
    // Repeating the same state must neither restart the timer's interval nor announce the name
    // again.
    if (work == work_)
        return;
    work_ = work;
    if (work_ == Work::None)
        animation_.stop();
    else
        animation_.start();
    update();
    // Comes after work_ is set, because accessibleName() reads it.
    announceNameChange();
}

QString MainButton::accessibleName() const {
    switch (work_) {
        case Work::Connecting: return tr("正在连接，点击取消");
        case Work::Stopping: return tr("正在停止投屏");
        case Work::None: break;
    }
    // A held caption counts only while the button is checked; otherwise the name falls back to
    // plain start or stop.
    if (isChecked() && !heldCaption_.isEmpty())
        return tr("%1，点击结束投屏").arg(heldCaption_);
    return isChecked() ? tr("结束投屏") : tr("开始投屏");
}

void MainButton::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    emit menuRequested(event->screenPos());
    event->accept();
}

void MainButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    paintRings(painter);
    if (hasFocus())
        paintFocus(painter);
    if (work_ != Work::None) {
        paintRunningArc(painter);
        paintWorkCaption(painter);
    } else if (isChecked()) {
        paintMirroringCaption(painter);
    } else {
        paintIdleCaption(painter);
    }
}

void MainButton::paintRings(QPainter* painter) const {
    const GraphicsStyle& style = GraphicsStyle::instance();
    // From a 244 wide button r6 leaves 232 and r9 leaves 226: an outer ring 6 wide and an inner
    // one 3 wide.
    const QRectF r6 = buttonRect.adjusted(6, 6, -6, -6);
    const QRectF r9 = buttonRect.adjusted(9, 9, -9, -9);
    painter->fillPath(ringPath(buttonRect, r6), style.lightAccentColor);
    // While checked, a filled disc takes the place of the thin inner ring, giving the white
    // captions a dark ground.
    if (isChecked()) {
        QPainterPath disc;
        disc.addEllipse(r6);
        painter->fillPath(disc, style.accentTextColor);  // white captions on it
    } else {
        painter->fillPath(ringPath(r6, r9), style.accentColor);
    }
}

// A dotted grey circle on the outer ring while the keyboard is on the button.
void MainButton::paintFocus(QPainter* painter) const {
    QPen dotted(GraphicsStyle::instance().greyColor, 1.5, Qt::DotLine);
    painter->setPen(dotted);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(buttonRect.adjusted(3, 3, -3, -3));
}

// The hand and its caption side by side, the pair centred on the button
// whatever the font and the translation make the caption's width.
void MainButton::paintHandCaption(QPainter* painter, const QPixmap& hand, qreal handTop, qreal baseline,
                                  const QString& text) const {
    painter->setFont(GraphicsStyle::yaHei(11, 63));
    // A pixmap's width counts device pixels: 40 at a ratio of 2 takes up 20 on the button.
    const qreal handWidth = hand.width() / hand.devicePixelRatioF();
    const qreal width = handWidth + kHandGap + painter->fontMetrics().horizontalAdvance(text);
    // With a hand 20 wide and text 96 wide the pair is 124, so it starts at 60 and the text at 88.
    const qreal left = (buttonRect.width() - width) / 2;
    painter->drawPixmap(QPointF(left, handTop), hand);
    painter->drawText(QPointF(left + handWidth + kHandGap, baseline), text);
}

void MainButton::paintIdleCaption(QPainter* painter) const {
    const GraphicsStyle& style = GraphicsStyle::instance();
    // paintHandCaption() sets the font but not the pen, so the colour must be chosen before
    // calling it.
    painter->setPen(style.accentTextColor);
    paintHandCaption(painter, style.bluehandPixmap, 100, 126, tr("点击开始投屏"));
}

void MainButton::paintMirroringCaption(QPainter* painter) const {
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->setPen(Qt::white);
    painter->setFont(GraphicsStyle::simSun(30));
    const QString title = heldCaption_.isEmpty() ? tr("正在投屏") : heldCaption_;
    // The y of 112 is the text's baseline; a title 120 wide starts at x 62.
    painter->drawText(QPointF((buttonRect.width() - painter->fontMetrics().horizontalAdvance(title)) / 2, 112), title);
    paintHandCaption(painter, style.whitehandPixmap, 134, 160, tr("点击结束投屏"));
}

void MainButton::paintRunningArc(QPainter* painter) const {
    const GraphicsStyle& style = GraphicsStyle::instance();
    // Keeps the wide round pen from leaking into whatever is painted next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A pen 6 wide on a path 3 inside the edge covers just the outer ring. At arcAngle_ 12 the arc
    // starts at -192 and spans -1440 sixteenths.
    painter->setPen(QPen(style.accentColor, 6, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts sixteenths of a degree, anticlockwise: negative runs clockwise.
    painter->drawArc(buttonRect.adjusted(3, 3, -3, -3), -arcAngle_ * 16, -kArcDegrees * 16);
    painter->restore();
}

void MainButton::paintWorkCaption(QPainter* painter) const {
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->setPen(style.accentTextColor);
    painter->setFont(GraphicsStyle::simSun(22));
    const QRectF caption(0, 80, buttonRect.width(), 40);
    painter->drawText(caption, Qt::AlignCenter, work_ == Work::Connecting ? tr("正在连接…") : tr("正在停止…"));
    // Only connecting can be cancelled by a click, so stopping gets no second line.
    if (work_ == Work::Connecting) {
        painter->setFont(GraphicsStyle::yaHei(11, 63));
        painter->drawText(QRectF(0, 130, buttonRect.width(), 24), Qt::AlignCenter, tr("点击取消"));
    }
}

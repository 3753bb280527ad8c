/*
 * Holds the pictures and fonts that the drawn controls share. One GraphicsStyle object is built
 * before anything is painted; it loads the pictures, installs the font substitutes and registers
 * itself as the one instance() returns. The static helpers for icons, pixmaps and fonts work
 * without that object, and those that read resources register them first.
 */
#include "GraphicsStyle.h"

#include <QImageReader>
#include <QPainter>
#include <QStringList>

// Resources of a static library must be registered by hand; the macro only
// works at global scope.
static void initResources() { Q_INIT_RESOURCE(client); }

namespace {

// Not owned: the constructor sets it and the destructor clears it.
const GraphicsStyle* liveStyle = nullptr;

const char* const kYaHeiFamily = "Microsoft YaHei";
const char* const kSimSunFamily = "SimSun";

QFont fontOf(const char* family, int pointSize, int weight) {
    QFont font(QString::fromLatin1(family));
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

GraphicsStyle::GraphicsStyle()
    : bluehandPixmap(pixmap(QStringLiteral(":/windows/bluehand.png"))),
      whitehandPixmap(pixmap(QStringLiteral(":/windows/whitehand.png"))),
      configPixmap(pixmap(QStringLiteral(":/windows/config.png"))),
      exitPixmap(pixmap(QStringLiteral(":/windows/exit.png"))),
      checkPixmap(pixmap(QStringLiteral(":/windows/check.png"))) {
    installFontSubstitutions();
    liveStyle = this;
}

GraphicsStyle::~GraphicsStyle() {
    // If a newer style has taken over, destroying an older one must leave the pointer alone.
    if (liveStyle == this)
        liveStyle = nullptr;
}

const GraphicsStyle& GraphicsStyle::instance() {
    // The style must outlive all painting; the assertion checks this in debug builds only.
    Q_ASSERT_X(liveStyle, "GraphicsStyle::instance", "painting without a style");
    return *liveStyle;
}

QIcon GraphicsStyle::applicationIcon() {
    initResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icon/app-icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

// QIcon finds the "@2x" file beside the named one and hands out pixmaps in
// the application's pixel density.
QPixmap GraphicsStyle::pixmap(const QString& path) {
    initResources();
    // Reads the size from the image without decoding it fully; an unreadable file gives an invalid
    // size and so an empty pixmap.
    const QSize size = QImageReader(path).size();
    return size.isValid() ? QIcon(path).pixmap(size) : QPixmap();
}

QIcon GraphicsStyle::mirroringIcon() const {
    QIcon icon;
    // The dot is drawn anew for each size rather than scaled, so its ring stays visible on the
    // small icons.
    for (const QSize& size : applicationIcon().availableSizes()) {
        QPixmap picture = applicationIcon().pixmap(size);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal diameter = size.width() * 0.45;
        // A sixteenth of the width, but at least one pixel: 1 at size 16, 2 at size 32.
        const qreal ring = qMax(1.0, size.width() / 16.0);
        painter.setPen(QPen(Qt::white, ring));
        painter.setBrush(orangeTextColor);
        // Half the ring lies outside the ellipse, so the dot is moved in by that much. At size 32
        // the diameter is 14.4 and the ring 2: the ellipse runs from 16.6 to 31, and its ring ends
        // exactly at 32.
        painter.drawEllipse(
            QRectF(size.width() - diameter - ring / 2, size.height() - diameter - ring / 2, diameter, diameter));
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

void GraphicsStyle::installFontSubstitutions() {
    const QStringList cjkFamilies{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC",
                                  "Droid Sans Fallback"};
    // Qt turns to these families, in this order, where the named one is not installed, so Chinese
    // captions still find a font with their characters.
    for (const char* family : {kYaHeiFamily, kSimSunFamily})
        QFont::insertSubstitutions(QString::fromLatin1(family), cjkFamilies);
}

QFont GraphicsStyle::yaHei(int pointSize, int weight) { return fontOf(kYaHeiFamily, pointSize, weight); }

QFont GraphicsStyle::simSun(int pointSize, int weight) { return fontOf(kSimSunFamily, pointSize, weight); }

QString GraphicsStyle::accentButtonStyleSheet() {
    return QStringLiteral("QPushButton{border-radius:2px; background:rgb(0, 122, 112); color:white;}");
}

QPen GraphicsStyle::glyphPen(const QColor& color) {
    return QPen(QBrush(color), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

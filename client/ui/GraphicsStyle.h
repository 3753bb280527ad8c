// The drawing resources that every painted control of the client shares. One
// instance lives as long as the main window; painting code reaches it through
// instance().
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPen>
#include <QPixmap>

class GraphicsStyle {
public:
    // Makes the new style the one instance() returns.
    GraphicsStyle();
    ~GraphicsStyle();
    GraphicsStyle(const GraphicsStyle&) = delete;
    GraphicsStyle& operator=(const GraphicsStyle&) = delete;

    // The live style; there must be one while anything paints.
    static const GraphicsStyle& instance();

    // The look names the Windows font families; this maps them onto the CJK
    // fonts of a Linux desktop. Safe to call more than once; the constructor
    // calls it too.
    static void installFontSubstitutions();

    // The application's picture (the desktop entry's icon) at the sizes of
    // window decorations, task bars and trays, with transparency.
    static QIcon applicationIcon();

    // One of the resource images at its own size, in the screen's pixel
    // density: where that is twice (or more) the "@2x" rendering, so that it
    // stays sharp.
    static QPixmap pixmap(const QString& path);
    // The same with an orange dot at its lower right: this PC is mirroring.
    QIcon mirroringIcon() const;

    // Fonts sized in points, weights on Qt's numeric scale (50 normal, 57
    // medium, 63 demi-bold, 75 bold).
    static QFont yaHei(int pointSize, int weight = QFont::Normal);
    static QFont simSun(int pointSize, int weight = QFont::Normal);

    const QColor accentColor{79, 210, 194};
    const QColor lightAccentColor{108, 235, 220};
    const QColor greyColor{116, 116, 116};
    const QColor lavenderColor{152, 146, 254};
    const QColor orangeColor{253, 177, 93};
    const QColor rowTextColor{102, 102, 102};
    // Text in the accent, lavender and orange families, dark enough to read:
    // at least 4.5:1 against white, and white text on them as much. The light
    // colours above stay for rings, lines, bands and icons.
    const QColor accentTextColor{0, 122, 112};
    const QColor lavenderTextColor{104, 96, 222};
    const QColor orangeTextColor{168, 90, 0};
    const QColor rowSeparatorColor{212, 212, 212};

    const QPixmap bluehandPixmap;
    const QPixmap whitehandPixmap;
    const QPixmap configPixmap;
    const QPixmap exitPixmap;
    const QPixmap checkPixmap;

    const QPen accentPen{accentColor};

    // The style sheet of the few ordinary push buttons (PIN dialog, message
    // boxes): a flat accent button with a white caption.
    static QString accentButtonStyleSheet();

    // The pen of the small drawn glyphs (minimise bar, close cross).
    static QPen glyphPen(const QColor& color);
};

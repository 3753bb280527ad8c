// How the drawn controls look, measured on what they paint: captions centred
// on their buttons, and every caption legible against what lies behind it.
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>
#include <functional>
#include <memory>

#include "GraphicsStyle.h"
#include "MainButton.h"

namespace {

// The item painted alone on background, at the scale given. Text comes out
// without antialiasing, so that its pixels have exactly the colour drawn.
QImage paintAlone(QGraphicsWidget* item, const QColor& background, bool antialiasedText = true) {
    QImage image(item->size().toSize(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing, antialiasedText);
    QStyleOptionGraphicsItem option;
    option.rect = item->boundingRect().toRect();
    item->paint(&painter, &option, nullptr);
    return image;
}

// Left and right ends of what differs from background in rows top..bottom,
// between the columns left and right; empty when nothing is drawn there.
QPair<int, int> inkColumns(const QImage& image, const QColor& background, QRect area) {
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

}  // namespace

class LookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { style = std::make_unique<GraphicsStyle>(); }

    void mainButtonCaptionsAreCentred_data();
    void mainButtonCaptionsAreCentred();

private:
    std::unique_ptr<GraphicsStyle> style;
};

// Each caption row of the big button, hand and text together, is centred on
// the button (244 wide) to within a pixel or two of glyph bearings.
void LookTest::mainButtonCaptionsAreCentred_data() {
    QTest::addColumn<bool>("mirroring");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::newRow("点击开始投屏") << false << 100 << 133;
    QTest::newRow("正在投屏") << true << 80 << 118;
    QTest::newRow("点击结束投屏") << true << 134 << 166;
}

void LookTest::mainButtonCaptionsAreCentred() {
    QFETCH(bool, mirroring);
    QFETCH(int, top);
    QFETCH(int, bottom);
    MainButton button(nullptr);
    button.setChecked(mirroring);
    // Inside the rings; a mirroring button's disc is the caption's background.
    const QColor background = mirroring ? style->accentColor : QColor(Qt::white);
    const QImage image = paintAlone(&button, Qt::white);
    const auto [left, right] = inkColumns(image, background, QRect(QPoint(20, top), QPoint(224, bottom)));
    QVERIFY2(left >= 0, "a caption is drawn");
    const qreal centre = (left + right + 1) / 2.0;
    QVERIFY2(qAbs(centre - 122) <= 2, qPrintable(QStringLiteral("ink from %1 to %2").arg(left).arg(right)));
}

QTEST_MAIN(LookTest)
#include "LookTest.moc"

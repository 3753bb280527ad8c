// How the drawn controls look, measured on what they paint: captions centred
// on their buttons, and every caption legible against what lies behind it.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "ConfigButton.h"
#include "ConfigLabelButton.h"
#include "ExitButton.h"
#include "FullscreenButton.h"
#include "GraphicsStyle.h"
#include "MainButton.h"
#include "PanelDecor.h"
#include "RoundedRectButton.h"
#include "ServerPanelMenuItem.h"

namespace {

// The item drawn on background as a view draws it, children and all, scale
// times as large.
QImage render(QGraphicsItem* item, const QColor& background, int scale = 1) {
    QGraphicsScene scene;
    scene.setBackgroundBrush(background);
    scene.addItem(item);
    const QRectF area = item->boundingRect();
    scene.setSceneRect(area);
    // Caches paint with hints of their own.
    for (QGraphicsItem* each : scene.items())
        each->setCacheMode(QGraphicsItem::NoCache);
    QImage image(area.size().toSize() * scale, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), area.size() * scale), area);
    painter.end();
    scene.removeItem(item);
    return image;
}

// WCAG 2 relative luminance and contrast ratio.
qreal luminance(const QColor& color) {
    const auto channel = [](qreal value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

qreal contrast(const QColor& a, const QColor& b) {
    const qreal la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// What lies behind the caption in area (the colour most of it has), and the
// caption's colour: drawn large, the insides of its strokes are the pen's
// own colour, which of all stands out most from the background. Invalid
// colours when area holds only one.
QPair<QColor, QColor> captionColours(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const auto commonest = std::max_element(counts.cbegin(), counts.cend());
    const QColor behind(commonest.key());
    QColor text;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() != commonest.key() &&
            (!text.isValid() || contrast(QColor(it.key()), behind) > contrast(text, behind)))
            text = QColor(it.key());
    }
    return {behind, text};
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
    void captionsAreLegible_data();
    void captionsAreLegible();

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
    const QImage image = render(&button, Qt::white);
    const auto [left, right] = inkColumns(image, background, QRect(QPoint(20, top), QPoint(224, bottom)));
    QVERIFY2(left >= 0, "a caption is drawn");
    const qreal centre = (left + right + 1) / 2.0;
    QVERIFY2(qAbs(centre - 122) <= 2, qPrintable(QStringLiteral("ink from %1 to %2").arg(left).arg(right)));
}

using ItemFactory = std::function<QGraphicsItem*()>;
Q_DECLARE_METATYPE(ItemFactory)

namespace {

template <typename Button>
ItemFactory button(bool checked) {
    return [checked] {
        auto* made = new Button(nullptr);
        made->setChecked(checked);
        return made;
    };
}

ItemFactory tab(bool checked) {
    return [checked] {
        auto* made = new ConfigLabelButton(QStringLiteral("投屏模式"), nullptr);
        made->setChecked(checked);
        return made;
    };
}

}  // namespace

// Every caption of the main window, its panels and the settings window, at
// least 4.5:1 against what lies behind it (WCAG AA for normal text), measured
// on the colours the controls draw.
void LookTest::captionsAreLegible_data() {
    QTest::addColumn<ItemFactory>("create");
    QTest::addColumn<QColor>("background");  // what the item lies on
    QTest::addColumn<QRect>("caption");      // item coordinates
    const QColor white(Qt::white), accent(79, 210, 194), settingsWindow(238, 242, 251);
    QTest::newRow("点击开始投屏") << button<MainButton>(false) << white << QRect(110, 112, 100, 18);
    QTest::newRow("正在投屏") << button<MainButton>(true) << white << QRect(30, 80, 184, 36);
    QTest::newRow("点击结束投屏") << button<MainButton>(true) << white << QRect(110, 146, 100, 18);
    QTest::newRow("正在连接…") << ItemFactory([] {
        auto* made = new MainButton(nullptr);
        made->setWork(MainButton::Work::Connecting);
        return made;
    }) << white << QRect(30, 82, 184, 36);
    QTest::newRow("设置") << button<ConfigButton>(false) << white << QRect(40, 0, 30, 36);
    QTest::newRow("退出") << button<ExitButton>(false) << white << QRect(0, 0, 36, 26);
    QTest::newRow("开启全屏") << button<FullscreenButton>(false) << white << QRect(18, 18, 39, 39);
    QTest::newRow("退出全屏") << button<FullscreenButton>(true) << white << QRect(18, 18, 39, 39);
    QTest::newRow("selector") << ItemFactory([] {
        auto* made = new RoundedRectButton(QSizeF(262, 39), nullptr);
        made->setChecked(true);
        made->setText(QStringLiteral("会议室 2 号屏"));
        return made;
    }) << accent << QRect(60, 5, 142, 29);
    QTest::newRow("保存") << ItemFactory([] {
        return RoundedRectButton::createFilled(QSizeF(80, 26), QStringLiteral("保存"), nullptr);
    }) << white << QRect(10, 3, 60, 20);
    QTest::newRow("menu entry") << ItemFactory([] {
        return new ServerPanelMenuItem(QStringLiteral("手动添加主机"), nullptr);
    }) << white << QRect(10, 8, 114, 26);
    QTest::newRow("panel title") << ItemFactory([] {
        auto* panel = new QGraphicsRectItem(0, 0, 160, 50);
        panel->setPen(Qt::NoPen);
        PanelDecor::addTitle(QStringLiteral("选择主机"), QPointF(25, 21), panel);
        return panel;
    }) << white << QRect(20, 16, 100, 30);
    QTest::newRow("settings tab") << tab(false) << settingsWindow << QRect(60, 10, 110, 33);
    QTest::newRow("settings tab, current") << tab(true) << settingsWindow << QRect(60, 10, 110, 33);
}

void LookTest::captionsAreLegible() {
    QFETCH(ItemFactory, create);
    QFETCH(QColor, background);
    QFETCH(QRect, caption);
    std::unique_ptr<QGraphicsItem> item(create());
    constexpr int kScale = 4;
    const QImage image = render(item.get(), background, kScale);
    const auto [behind, text] = captionColours(image, QRect(caption.topLeft() * kScale, caption.size() * kScale));
    QVERIFY2(text.isValid(), "a caption is drawn");
    const qreal ratio = contrast(behind, text);
    QVERIFY2(ratio >= 4.5,
             qPrintable(QStringLiteral("%1 on %2: %3:1").arg(text.name(), behind.name()).arg(ratio, 0, 'f', 2)));
}

QTEST_MAIN(LookTest)
#include "LookTest.moc"

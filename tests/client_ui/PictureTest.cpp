// Draws every panel and drawn control on a real X server into PNG files under
// <build>/screenshots, for a person to look at. The checks here only make
// sure that something of the right colour landed in the right place; the
// look itself is judged by eye.
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLineEdit>
#include <QtTest>
#include <cmath>
#include <memory>

#include "ConfigButton.h"
#include "ConfigCloseButton.h"
#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "ExitButton.h"
#include "FlatMessageBox.h"
#include "FullscreenButton.h"
#include "GraphicsLineEditItem.h"
#include "GraphicsStyle.h"
#include "GraphicsWindow.h"
#include "MainButton.h"
#include "MenuButton.h"
#include "MinimizeButton.h"
#include "QPinLineEdit.h"
#include "ReturnButton.h"
#include "RoundedRectButton.h"
#include "SceneDriver.h"
#include "HistoryList.h"
#include "ServerPanel.h"

namespace {

const QColor kAccent(79, 210, 194);

// Even numbers get a Chinese name and odd ones a Latin name, so a picture with several hosts shows
// both scripts side by side. host(4) has the serial TV20264715.
ServerList::ServerInfo host(int i) {
    ServerList::ServerInfo info;
    info.ip = QStringLiteral("192.0.2.%1").arg(10 + i);
    info.port = 8090;
    info.name = i % 2 ? QStringLiteral("Tavi-%1").arg(i) : QStringLiteral("会议室 %1 号屏").arg(i);
    info.serial = QStringLiteral("TV2026%1").arg(4711 + i);
    return info;
}

// Allows each channel to be off by up to 23, which absorbs slight blending at edges. For the
// accent's red of 79, values from 56 to 102 pass.
bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

// Accent blended into white, as a thin antialiased line on a pixel edge is.
bool tinted(QColor color) { return color.green() > color.red() + 40; }

}  // namespace

// A test builds its controls in a window from newWindow(), or uses a dialog of its own, and passes
// the widget to save(). That shows it, grabs it, writes the PNG and returns the same image, on
// which the test then checks a few pixels. The style and the output directory are set up once for
// the whole run, while the window is dropped after each test and each data row.
class PictureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void windowsFontsResolveToAnInstalledCjkFont();
    void buttons();
    void mainButtonAtWork();
    void hostPanelAndOverlays_data();
    void hostPanelAndOverlays();
    void pinDialog();
    void messageBoxes_data();
    void messageBoxes();

private:
    GraphicsWindow* newWindow(const QSize& size);
    QImage save(QWidget* widget, const QString& name);

    std::unique_ptr<GraphicsStyle> style;
    std::unique_ptr<GraphicsWindow> window;
    QDir output;
};

void PictureTest::initTestCase() {
    style = std::make_unique<GraphicsStyle>();
    output = QDir(QStringLiteral(SCREENSHOT_DIR));
    // mkpath(".") creates the directory that output itself names, with any missing parents, and
    // also succeeds when it already exists.
    QVERIFY(output.mkpath(QStringLiteral(".")));
}

void PictureTest::cleanup() { window.reset(); }

// The window stays owned by this object, and the returned pointer is good until cleanup() or the
// next call, which replaces it. The white background matters because checks compare empty places
// with white.
GraphicsWindow* PictureTest::newWindow(const QSize& size) {
    auto* scene = new QGraphicsScene(QRectF(QPointF(0, 0), size));
    scene->setBackgroundBrush(Qt::white);
    window = std::make_unique<GraphicsWindow>(scene, nullptr);
    window->setFixedSize(size);
    return window.get();
}

QImage PictureTest::save(QWidget* widget, const QString& name) {
    SceneDriver::showAndWait(widget);
    // Layouts place their items when the event loop runs, so pending events are handled before the
    // picture is taken.
    QCoreApplication::processEvents();
    // The image is in device pixels: at a ratio of 2 it is twice as wide and high as the widget,
    // so a check has to multiply its coordinates by the ratio to hit the same spot.
    const QImage image = widget->grab().toImage();
    const QString file = output.filePath(name + QStringLiteral(".png"));
    // A file that cannot be written gives a warning and not a failure, since the pixel checks work
    // on the image in memory.
    if (!image.save(file))
        qWarning("cannot write %s", qPrintable(file));
    qInfo("%s", qPrintable(file));
    return image;
}

void PictureTest::windowsFontsResolveToAnInstalledCjkFont() {
    const QStringList substitutes = QFont::substitutes(QStringLiteral("Microsoft YaHei"));
    QVERIFY(!substitutes.isEmpty());
    for (const QFont& font : {GraphicsStyle::yaHei(12, 63), GraphicsStyle::simSun(30)}) {
        // QFont holds what was asked for, QFontInfo what the system really picked. The family in
        // use must therefore be one of the substitutes, and the point size must have survived the
        // replacement.
        const QFontInfo info(font);
        QVERIFY2(substitutes.contains(info.family(), Qt::CaseInsensitive), qPrintable(info.family()));
        QCOMPARE(info.pointSize(), font.pointSize());
    }
    QVERIFY(QFontMetrics(GraphicsStyle::yaHei(12)).inFont(QChar(0x4E3B)));  // 主
}

// Each control unchecked in the top half, checked in the bottom half; the
// white-captioned ones on the accent band they are made for.
void PictureTest::buttons() {
    GraphicsWindow* view = newWindow(QSize(1000, 640));
    QGraphicsScene* scene = view->scene();
    scene->addRect(560, 0, 440, 640, Qt::NoPen, kAccent);
    for (int row = 0; row < 2; ++row) {
        const bool checked = row == 1;
        // The first pass starts at y 20 and the second at 340, so the checked copy of a control is
        // exactly 320 below the unchecked one.
        const qreal y = 20 + 320 * row;
        QList<GraphicsButton*> placed;
        // Adds the control to the scene, which takes ownership, and gives it the checked state of
        // the current half.
        auto place = [&](GraphicsButton* button, qreal x, qreal dy) {
            scene->addItem(button);
            button->setPos(x, y + dy);
            button->setChecked(checked);
            placed << button;
        };
        place(new MainButton(nullptr), 20, 0);
        place(new FullscreenButton(nullptr), 280, 0);
        place(new ConfigButton(nullptr), 280, 100);
        place(new ExitButton(nullptr), 280, 150);
        place(new MinimizeButton(nullptr), 280, 200);
        place(new ConfigCloseButton(style->accentColor, nullptr), 310, 200);
        place(new ConfigCloseButton(style->greyColor, nullptr), 340, 200);
        place(new MenuButton(nullptr), 370, 203);
        place(new ReturnButton(nullptr), 400, 200);
        place(new ConfigLabelButton(QStringLiteral("模式设置"), nullptr), 280, 240);
        auto* label = new ConfigLabel(QStringLiteral("办公模式"), nullptr);
        label->resize(150, 34);
        place(label, 380, 100);
        auto* selector = new RoundedRectButton(QSizeF(262, 39), nullptr);
        selector->setText(QStringLiteral("会议室 2 号屏"));
        place(selector, 600, 20);
        auto* filled = RoundedRectButton::createFilled(QSizeF(80, 26), QStringLiteral("保存"), nullptr);
        place(filled, 450, 180);
        // Has to come after place(), which has just set the state that belongs to the row.
        filled->setChecked(true);  // always drawn filled where it is used
        place(new MainButton(nullptr), 720, 60);
    }
    const QImage image = save(view, QStringLiteral("buttons"));
    // The main button is 244 wide and stands at (20, 20), so its centre is (142, 142); adding 320
    // gives the checked copy in the lower half.
    QVERIFY(near(image.pixelColor(20 + 122, 20 + 244 / 2 + 320), style->accentTextColor));  // checked: filled
    QVERIFY(near(image.pixelColor(20 + 122, 20 + 10), QColor(Qt::white)));  // unchecked: the centre is empty
}

// Connecting and stopping: the caption says so and an arc runs round the ring.
void PictureTest::mainButtonAtWork() {
    GraphicsWindow* view = newWindow(QSize(540, 280));
    MainButton* buttons[] = {new MainButton(nullptr), new MainButton(nullptr)};
    buttons[0]->setWork(MainButton::Work::Connecting);
    buttons[1]->setWork(MainButton::Work::Stopping);
    for (int i = 0; i < 2; ++i) {
        view->scene()->addItem(buttons[i]);
        buttons[i]->setPos(20 + 260 * i, 20);
    }
    const QImage first = save(view, QStringLiteral("main-button-work"));
    // A quarter of the ring is covered, wherever the arc has got to by the
    // time the picture was taken (it moves from the first frame on).
    const qreal ratio = first.devicePixelRatio();
    int covered = 0;
    constexpr int kSamples = 72;
    for (int i = 0; i < kSamples; ++i) {
        // 72 samples are 5 degrees apart, on a circle of radius 119 round the first button's
        // centre at (142, 142). A quarter arc covers 18 of them, and 2 more or less are allowed
        // for its ends.
        const qreal angle = 2 * M_PI * i / kSamples;
        const QPointF onRing(20 + 122 + 119 * std::cos(angle), 20 + 122 + 119 * std::sin(angle));
        covered += near(first.pixelColor((onRing * ratio).toPoint()), kAccent);
    }
    QVERIFY2(qAbs(covered - kSamples / 4) <= 2, qPrintable(QString::number(covered)));
    // Grabs again and again until a picture differs from the first, which proves that the arc
    // moves. It gives up after five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(view->grab().toImage() != first, 5000);
}

void PictureTest::hostPanelAndOverlays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QPointF>>("clicks");
    QTest::addColumn<QString>("typed");  // into the setup box, before the last click
    QTest::addColumn<int>("hostCount");
    // The clicks of a case are played in order. (300, 135) below is the info icon of the second
    // row, whose middle is at 60 + 50 + 25, and (100, 85) is the first row of the history page.
    const QPointF menuButton(260, 31), historyEntry(245, 70), setupEntry(245, 112), save(161, 183);
    QTest::newRow("host-panel") << "host-panel" << QList<QPointF>{} << "" << 5;
    QTest::newRow("host-panel-menu") << "host-panel-menu" << QList<QPointF>{menuButton} << "" << 5;
    QTest::newRow("host-details") << "host-details" << QList<QPointF>{QPointF(300, 135)} << "" << 5;
    QTest::newRow("setup-box") << "setup-box" << QList<QPointF>{menuButton, setupEntry} << "" << 5;
    QTest::newRow("setup-box-refused") << "setup-box-refused" << QList<QPointF>{menuButton, setupEntry, save}
                                       << "192.0.2" << 5;
    QTest::newRow("history-panel") << "history-panel" << QList<QPointF>{menuButton, historyEntry} << "" << 5;
    QTest::newRow("host-panel-none-found") << "host-panel-none-found" << QList<QPointF>{} << "" << 0;
    QTest::newRow("history-details") << "history-details" << QList<QPointF>{menuButton, historyEntry, QPointF(100, 85)}
                                     << "" << 5;
}

void PictureTest::hostPanelAndOverlays() {
    QFETCH(QString, name);
    QFETCH(QList<QPointF>, clicks);
    QFETCH(QString, typed);
    QFETCH(int, hostCount);
    ServerList hosts;
    for (int i = 0; i < hostCount; ++i)
        hosts.add(host(i));
    HistoryList history;
    // The host remembered last comes first, so counting down from 5 lists hosts 3, 4, 5 from the
    // top.
    for (int i = 5; i >= 3; --i)
        history.remember(host(i));
    GraphicsWindow* view = newWindow(QSize(322, 495));
    auto* panel = new ServerPanel(&hosts, &history, nullptr);
    view->scene()->addItem(panel);
    if (hostCount == 0) {
        // Runs one time more than the constant says, because the first reset merely starts a sweep
        // and has none to count as fruitless.
        for (int sweep = 0; sweep <= ServerPanel::kFruitlessSweepsBeforeNoneFound; ++sweep)
            panel->resetList();
    }
    for (int i = 0; i < hosts.count(); ++i)
        panel->addServer(i, hosts.entry(i));
    SceneDriver::showAndWait(view);
    SceneDriver driver(view);
    for (int i = 0; i < clicks.size(); ++i) {
        // The text goes in right before the last click, when the earlier clicks have opened the
        // setup box and the save button is still to be pressed.
        if (i == clicks.size() - 1 && !typed.isEmpty())
            descendantsOf<GraphicsLineEditItem>(panel).value(0)->setPlainText(typed);
        driver.click(clicks[i]);
    }

    const QImage image = save(view, name);
    // On pure accent green exceeds red by 131, on white by nothing. A line blended half and half
    // still gives about 65, above the 40 that tinted() asks for.
    QVERIFY(tinted(image.pixelColor(10, 57)));  // the line under the title
}

void PictureTest::pinDialog() {
    auto* dialog = new QPinLineEdit(nullptr);
    // The dialog has no parent, so this pointer deletes it when the test ends, also when a check
    // returns early.
    std::unique_ptr<QPinLineEdit> owner(dialog);
    // Direct children only, so that a line edit nested inside another child widget cannot shift
    // the positions used below.
    const QList<QLineEdit*> boxes = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    boxes.at(0)->setText(QStringLiteral("4"));
    boxes.at(1)->setText(QStringLiteral("7"));
    const QImage image = save(dialog, QStringLiteral("pin-dialog"));
    QCOMPARE(image.size(), QSize(280, 230) * dialog->devicePixelRatioF());
}

void PictureTest::messageBoxes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("information") << int(FlatMessageBox::Kind::Information)
                                 << QStringLiteral("投屏失败，请检查主机状态。") << "message-information";
    QTest::newRow("question") << int(FlatMessageBox::Kind::Question)
                              << QStringLiteral("正在投屏。退出将结束投屏，确定要退出吗？") << "message-question";
    QTest::newRow("warning, long") << int(FlatMessageBox::Kind::Warning)
                                   << QStringLiteral("The receiver's screen is full. Please try again later.")
                                   << "message-warning";
}

// White with an accent outline and a dark accent OK button, not a grey box.
void PictureTest::messageBoxes() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, name);
    FlatMessageBox box(FlatMessageBox::Kind(kind), QStringLiteral("TaviClient"), text, nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage image = save(&box, name);
    const qreal ratio = box.devicePixelRatioF();
    QVERIFY(near(image.pixelColor(0, 0), kAccent));
    // Six pixels in from the corner lies inside the outline, where the box must be plain white.
    QVERIFY(near(image.pixelColor(QPoint(6, 6) * ratio), Qt::white));
    const QPushButton* ok = box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // A point near the button's left edge at half height shows its background and not its caption.
    // It is translated to the box's coordinates and then scaled to device pixels.
    const QPoint okCorner = ok->mapTo(&box, QPoint(4, ok->height() / 2)) * ratio;
    QVERIFY(near(image.pixelColor(okCorner), style->accentTextColor));
}

QTEST_MAIN(PictureTest)
#include "PictureTest.moc"

// The drawn buttons' press and click protocol and dragging a window by its
// background, driven through a real view.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

#include "ConfigButton.h"
#include "ConfigCloseButton.h"
#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "ExitButton.h"
#include "FullscreenButton.h"
#include "GraphicsStyle.h"
#include "GraphicsWindow.h"
#include "MainButton.h"
#include "MenuButton.h"
#include "MinimizeButton.h"
#include "ReturnButton.h"
#include "RoundedRectButton.h"
#include "SceneDriver.h"
#include "ServerPanelMenuItem.h"

namespace {

struct ButtonKind {
    const char* name;
    std::function<GraphicsButton*(QGraphicsItem*)> create;
};

// The data rows pass an index into this table as their "kind".
// pressOutsideRoundOutlineDragsWindow_data() hard-codes 0 and 1, so the first two entries must
// keep their places; new kinds go at the end.
const ButtonKind kButtonKinds[] = {
    {"MainButton", [](QGraphicsItem* p) { return new MainButton(p); }},
    {"FullscreenButton", [](QGraphicsItem* p) { return new FullscreenButton(p); }},
    {"RoundedRectButton", [](QGraphicsItem* p) { return new RoundedRectButton(QSizeF(262, 39), p); }},
    {"ConfigButton", [](QGraphicsItem* p) { return new ConfigButton(p); }},
    {"ExitButton", [](QGraphicsItem* p) { return new ExitButton(p); }},
    {"MenuButton", [](QGraphicsItem* p) { return new MenuButton(p); }},
    {"ReturnButton", [](QGraphicsItem* p) { return new ReturnButton(p); }},
    {"MinimizeButton", [](QGraphicsItem* p) { return new MinimizeButton(p); }},
    {"ConfigCloseButton", [](QGraphicsItem* p) { return new ConfigCloseButton(Qt::gray, p); }},
    {"ConfigLabelButton", [](QGraphicsItem* p) { return new ConfigLabelButton(QStringLiteral("tab"), p); }},
    {"ConfigLabel",
     [](QGraphicsItem* p) {
         auto* label = new ConfigLabel(QStringLiteral("entry"), p);
         label->resize(200, 34);  // as a list layout would
         return label;
     }},
    {"ServerPanelMenuItem", [](QGraphicsItem* p) { return new ServerPanelMenuItem(QStringLiteral("entry"), p); }},
};

// Leaves room to release beside the widest button with a size given here: 262 wide from x = 40, it
// ends at 302, and 5 more is still inside the 322 wide scene.
const QPointF kButtonPos(40, 62);

// Counts the hover and move events the scene hands to an item.
class MoveProbe : public QGraphicsRectItem {
public:
    // Items get no hover events unless they ask for them; without this the count would stay 0
    // whatever the view passed on.
    MoveProbe() : QGraphicsRectItem(0, 0, 100, 100) { setAcceptHoverEvents(true); }
    int events = 0;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override { ++events; }
    void hoverMoveEvent(QGraphicsSceneHoverEvent*) override { ++events; }
    void mouseMoveEvent(QGraphicsSceneMouseEvent*) override { ++events; }
    // The default handler ignores the press of an item that can be neither moved nor selected.
    // Doing nothing leaves the event accepted, so a press on the probe would make it the mouse
    // grabber and bring it the moves as well.
    void mousePressEvent(QGraphicsSceneMouseEvent*) override {}
};

}  // namespace

// Each data row gets a fresh host, window and driver from init(). A test puts at most one button
// into the scene, plays mouse input through the driver, then checks the click signals and the
// host's position: a press belongs either to a button, which may click, or to the background,
// which drags the host.
class ButtonTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void releaseInsideClicksOnceWithState_data();
    void releaseInsideClicksOnceWithState();
    void releaseOutsideDoesNotClick_data();
    void releaseOutsideDoesNotClick();
    void pressOutsideRoundOutlineDragsWindow_data();
    void pressOutsideRoundOutlineDragsWindow();
    void draggingBackgroundMovesParentByDisplacement();
    void draggingTopLevelWindowMovesItself();
    void anyMouseButtonDragsBackground_data();
    void anyMouseButtonDragsBackground();
    void movesNeverReachTheScene();
    void windowIsFramelessAndOwnsItsScene();

private:
    GraphicsButton* addButton(int kind);
    QPointF centreOf(const GraphicsButton* button) const;

    std::unique_ptr<GraphicsStyle> style;
    std::unique_ptr<QWidget> host;
    // Not owned here: it is created with the host as its parent and goes when the host does.
    GraphicsWindow* window = nullptr;
    std::unique_ptr<SceneDriver> driver;
};

// The host is 40 larger than the window each way (322 + 40, 495 + 40), so the window at (20, 20)
// has an even margin of 20. The host is what a drag is expected to move.
void ButtonTest::init() {
    style = std::make_unique<GraphicsStyle>();
    host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    host->resize(362, 535);
    host->move(100, 100);
    window = new GraphicsWindow(new QGraphicsScene(0, 0, 322, 495), host.get());
    window->setFixedSize(322, 495);
    window->move(20, 20);
    driver = std::make_unique<SceneDriver>(window);
    SceneDriver::showAndWait(host.get());
}

// Takes things down in the reverse order of init(): the driver works on the window, which the host
// deletes. The window pointer is left as it is, since init() sets it again before the next test.
void ButtonTest::cleanup() {
    driver.reset();
    host.reset();
    style.reset();
}

// Creates the button without a parent; addItem() then hands it to the scene, so tests must not
// delete it. The kind must be a valid index into kButtonKinds, as it is not checked.
GraphicsButton* ButtonTest::addButton(int kind) {
    GraphicsButton* button = kButtonKinds[kind].create(nullptr);
    button->setPos(kButtonPos);
    window->scene()->addItem(button);
    return button;
}

// Taken from the shape, the area that reacts to the mouse, rather than from the item's bounding
// rectangle, which may be larger.
QPointF ButtonTest::centreOf(const GraphicsButton* button) const {
    return button->mapToScene(button->shape().boundingRect().center());
}

static void addKindRows(const char* suffix = "") {
    QTest::addColumn<int>("kind");
    for (int kind = 0; kind < int(std::size(kButtonKinds)); ++kind)
        QTest::newRow(qPrintable(QString::fromLatin1(kButtonKinds[kind].name) + QLatin1String(suffix))) << kind;
}

// Crosses every kind with both checked states and three mouse buttons: 12 * 2 * 3 = 72 rows.
void ButtonTest::releaseInsideClicksOnceWithState_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("buttonCode");
    for (int kind = 0; kind < int(std::size(kButtonKinds)); ++kind)
        for (bool checked : {false, true})
            for (Qt::MouseButton mouseButton : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
                QTest::addRow("%s %s button %d", kButtonKinds[kind].name, checked ? "checked" : "unchecked",
                              int(mouseButton))
                    << kind << checked << int(mouseButton);
}

void ButtonTest::releaseInsideClicksOnceWithState() {
    QFETCH(int, kind);
    QFETCH(bool, checked);
    QFETCH(int, buttonCode);
    const auto mouseButton = Qt::MouseButton(buttonCode);
    GraphicsButton* button = addButton(kind);
    button->setChecked(checked);
    // The overloads clicked(bool) and clicked() are told apart by the signature in SIGNAL(). Both
    // are spied on, since one release has to emit each of them exactly once.
    QSignalSpy withState(button, SIGNAL(clicked(bool)));
    QSignalSpy plain(button, SIGNAL(clicked()));
    const QPoint hostPos = host->pos();

    driver->press(centreOf(button), mouseButton);
    driver->moveBy(3, 2, mouseButton);  // a wobble while pressing moves nothing
    driver->release(centreOf(button), mouseButton);

    QCOMPARE(withState.count(), 1);
    // The signal carries the state from before the click, and the button does not toggle itself:
    // one set to checked reports true and is still checked afterwards.
    QCOMPARE(withState.at(0).at(0).toBool(), checked);
    QCOMPARE(plain.count(), 1);
    QCOMPARE(button->isChecked(), checked);  // the owner keeps the state
    QCOMPARE(host->pos(), hostPos);
}

void ButtonTest::releaseOutsideDoesNotClick_data() { addKindRows(); }

void ButtonTest::releaseOutsideDoesNotClick() {
    QFETCH(int, kind);
    GraphicsButton* button = addButton(kind);
    QSignalSpy clicks(button, SIGNAL(clicked(bool)));
    const QPoint hostPos = host->pos();
    const QRectF outline = button->mapRectToScene(button->shape().boundingRect());

    driver->press(centreOf(button));
    // From the centre, a full width ends half a width beyond the right edge. The button took the
    // press, so leaving it must neither click nor start dragging the host.
    driver->moveBy(int(outline.width()), 0);
    driver->release(QPointF(outline.right() + 5, outline.center().y()));

    QCOMPARE(clicks.count(), 0);
    QCOMPARE(host->pos(), hostPos);
}

void ButtonTest::pressOutsideRoundOutlineDragsWindow_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("MainButton") << 0;
    QTest::newRow("FullscreenButton") << 1;
}

void ButtonTest::pressOutsideRoundOutlineDragsWindow() {
    QFETCH(int, kind);
    GraphicsButton* button = addButton(kind);
    QSignalSpy clicks(button, SIGNAL(clicked(bool)));
    const QPoint hostPos = host->pos();
    // (4, 4) in the button's own coordinates has to fall outside its round shape. The press then
    // counts as one on the background, and the host follows by the whole (25, 14).
    const QPointF corner = button->mapToScene(QPointF(4, 4));

    driver->press(corner);
    driver->moveBy(25, 14);
    driver->release(corner + QPointF(25, 14));

    QCOMPARE(clicks.count(), 0);
    QCOMPARE(host->pos(), hostPos + QPoint(25, 14));
}

void ButtonTest::draggingBackgroundMovesParentByDisplacement() {
    const QPoint hostPos = host->pos();
    const QPoint windowPos = window->pos();

    driver->press(QPointF(300, 480));
    driver->moveBy(30, -12);
    QCOMPARE(host->pos(), hostPos + QPoint(30, -12));
    // Displacements add up from where the last move ended: (30, -12) and then (-7, 41) give (23,
    // 29).
    driver->moveBy(-7, 41);
    QCOMPARE(host->pos(), hostPos + QPoint(23, 29));
    driver->release(QPointF(300, 480));
    // With the button up the drag is over, so this move must leave the host where it was.
    driver->moveBy(50, 50, Qt::NoButton);

    QCOMPARE(host->pos(), hostPos + QPoint(23, 29));
    QCOMPARE(window->pos(), windowPos);  // moves with its host, not inside it
}

void ButtonTest::draggingTopLevelWindowMovesItself() {
    auto* topLevel = new GraphicsWindow(new QGraphicsScene(0, 0, 200, 100), nullptr);
    // There is no parent to delete this window, so the test owns it. Being declared before the
    // driver, it also outlives it.
    std::unique_ptr<GraphicsWindow> owner(topLevel);
    topLevel->setFixedSize(200, 100);
    topLevel->move(300, 200);
    SceneDriver::showAndWait(topLevel);
    SceneDriver topDriver(topLevel);
    // Read after the window is shown, so a different placement by the window system does not upset
    // the comparison.
    const QPoint start = topLevel->pos();

    topDriver.press(QPointF(100, 50));
    topDriver.moveBy(-40, 15);
    topDriver.release(QPointF(100, 50));

    QCOMPARE(topLevel->pos(), start + QPoint(-40, 15));
}

void ButtonTest::anyMouseButtonDragsBackground_data() {
    QTest::addColumn<int>("buttonCode");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void ButtonTest::anyMouseButtonDragsBackground() {
    QFETCH(int, buttonCode);
    const auto mouseButton = Qt::MouseButton(buttonCode);
    const QPoint hostPos = host->pos();
    // No button was added, so this point is plain background.
    driver->press(QPointF(10, 480), mouseButton);
    driver->moveBy(11, 13, mouseButton);
    driver->release(QPointF(10, 480), mouseButton);
    QCOMPARE(host->pos(), hostPos + QPoint(11, 13));
}

// Nothing reacts to hovering, so nothing can change its look under the mouse.
void ButtonTest::movesNeverReachTheScene() {
    auto* probe = new MoveProbe;
    window->scene()->addItem(probe);
    driver->press(QPointF(200, 300));  // a drag that passes over the probe
    driver->moveBy(-150, -250);
    driver->moveBy(150, 250);
    driver->release(QPointF(200, 300));
    // The two drag moves cancel out, so the host is back in place. From (200, 300) this move leads
    // to (50, 50), the middle of the probe.
    driver->moveBy(-150, -250, Qt::NoButton);  // and a plain move onto it
    QCOMPARE(probe->events, 0);
}

void ButtonTest::windowIsFramelessAndOwnsItsScene() {
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window->frameShape(), QFrame::NoFrame);
    QVERIFY(window->renderHints().testFlag(QPainter::Antialiasing));
    QVERIFY(window->renderHints().testFlag(QPainter::SmoothPixmapTransform));

    // A QPointer turns null when its object is destroyed. The scene was created without a parent,
    // so only the window's destructor can account for that here.
    QPointer<QGraphicsScene> scene = window->scene();
    // Deleting a child widget also takes it off its parent's list, so the host does not delete it
    // a second time in cleanup().
    delete window;
    QVERIFY(scene.isNull());
}

QTEST_MAIN(ButtonTest)
#include "ButtonTest.moc"

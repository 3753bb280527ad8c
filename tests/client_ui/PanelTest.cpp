// The host panel and its overlays driven through a real view: rows,
// scrolling, the menu, the history page, the setup box and the details box.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QPainter>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "ConfigCloseButton.h"
#include "GraphicsLineEditItem.h"
#include "GraphicsStyle.h"
#include "GraphicsWindow.h"
#include "HistoryLabel.h"
#include "HistoryList.h"
#include "HistoryPanel.h"
#include "RoundedRectButton.h"
#include "SceneDriver.h"
#include "ServerInfoWindow.h"
#include "ListPanel.h"
#include "ServerLabel.h"
#include "ServerPanel.h"
#include "ServerPanelMenu.h"
#include "SetupWindow.h"

namespace {

// These points are scene coordinates, and the clicks aim at them. They repeat the panel's layout
// as plain numbers, so a button or menu entry that moves needs its point moved here too, or the
// click lands beside it. kDetailsBox is different: it is compared with pos(), which is relative to
// the box's parent item.
const QPointF kCloseButton(290, 31);  // also the history page's return button
const QPointF kMenuButton(260, 31);
const QPointF kHistoryEntry(245, 70);
const QPointF kSetupEntry(245, 112);
const QPointF kTitle(60, 30);
const QPointF kDetailsBox(21, 80);
// Qt reports 120 as the angle of one ordinary wheel notch. The tests pass it negated to scroll
// down and as it is to scroll up.
const int kNotch = 120;

ServerList::ServerInfo host(int i) {
    ServerList::ServerInfo info;
    info.ip = QStringLiteral("192.0.2.%1").arg(10 + i);
    info.port = 8090;
    info.name = QStringLiteral("Tavi-%1").arg(i);
    info.serial = QStringLiteral("SN-%1").arg(1000 + i);
    return info;
}

// Hosts 0..count-1, in that order (the one remembered last comes first).
HistoryList historyOf(int count) {
    HistoryList history;
    // Counting down makes entry i of the history host i: historyOf(3) remembers 2, 1, 0, and host
    // 0, the latest, ends up in front. The delete test relies on this when it expects Tavi-1 in
    // the second row.
    for (int i = count - 1; i >= 0; --i)
        history.remember(host(i));
    return history;
}

// Where the middle of row i lies while the list is not scrolled; x picks
// the place along the row (the info icon starts at 280).
QPointF rowPoint(int i, qreal x = 100) { return QPointF(x, 60 + 50 * i + 25); }

}  // namespace

// Each test starts from a fresh window that holds one ServerPanel, an empty host list and three
// remembered hosts. Input goes in through the driver or as key events to the viewport, and results
// are read from the child items and from signal spies. The panel gets the addresses of discovered
// and history, so a test changes those objects in place. A change to discovered reaches the rows
// when the test also calls addServer() or resetList(), as the real owner of the panel would have
// to.
class PanelTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and around each row of its data
    // table, so scroll offsets, open overlays and typed text do not carry over from one row to the
    // next.
    void init();
    void cleanup();

    void rowsStackFromTheTopOfTheList();
    void wheelScrollsThirtyPerNotchWithinTheLimit_data();
    void wheelScrollsThirtyPerNotchWithinTheLimit();
    void wheelOverTheTitleScrollsToo();
    void resetListDropsRowsAndScrollsBackToTop();
    void hiddenPanelBuildsItsRowsWhenShown();
    void emptyListSaysWhenNoNetworkCouldBeSwept();
    void emptyListSaysItSearchesThenThatNoneWasFound();
    void rowClickSelectsItAndClosesOverlays();
    void rowsKeepTheirPlacesWhateverOrderHostsAnswerIn();
    void infoIconShowsDetailsWithoutSelecting();
    void hostileNamesAreShownCleanAndCutToTheirRoom_data();
    void hostileNamesAreShownCleanAndCutToTheirRoom();
    void detailsBoxLeavesItsRowInView_data();
    void detailsBoxLeavesItsRowInView();
    void escapeStepsBackOneLayer();
    void infoOfAVanishedHostShowsNothing();
    void closeButtonReportsNoChoice();
    void menuButtonTogglesMenuAndClosesSetupBox();
    void menuEntriesEmitOneSignalEach();
    void historyPageCoversRowsUntilReturn();
    void historyPageRebuildsRowsOnEveryOpening();
    void wheelScrollsTheHistoryPageWhileItIsOpen();
    void deletingHistoryEntryClosesUpIndices();
    void setupBoxEmitsTypedAddress_data();
    void setupBoxEmitsTypedAddress();
    void setupBoxCloseKeepsTextAndEmitsNothing();
    void detailsBoxesHaveTheirSizesAndButtons();
    void detailsValuesStandClearOfTheirCaptions_data();
    void detailsValuesStandClearOfTheirCaptions();
    void setupBoxCoversWholeRows();
    void setupBoxTextsKeepClearOfEachOther();

private:
    void addRows(int count);
    static void settle();
    ServerInfoWindow* hostDetails() const;
    ServerInfoWindow* historyDetails() const;
    HistoryPanel* historyPage() const;
    QList<ServerLabel*> rows() const;
    static QStringList valueTexts(const ServerInfoWindow* box);
    void typeIntoSetupBox(const QString& text);

    std::unique_ptr<GraphicsStyle> style;
    std::unique_ptr<GraphicsWindow> window;
    std::unique_ptr<SceneDriver> driver;
    // The panel works on these two objects through pointers. They are members, not locals of
    // init(), so that they outlive the panel, and they are refilled by clear() or assignment so
    // that their addresses stay the same.
    ServerList discovered;
    HistoryList history;
    // A plain pointer, because addItem() hands the panel over to the scene. It is valid between
    // init() and cleanup().
    ServerPanel* panel = nullptr;
};

// The order matters: the style exists before any control is built, and both lists are filled
// before the panel receives their addresses. The driver needs the finished window. Showing comes
// last, so the panel is already in the scene when the window first appears.
void PanelTest::init() {
    style = std::make_unique<GraphicsStyle>();
    discovered.clear();
    history = historyOf(3);
    window = std::make_unique<GraphicsWindow>(new QGraphicsScene(0, 0, 322, 570), nullptr);
    window->setFixedSize(322, 570);
    panel = new ServerPanel(&discovered, &history, nullptr);
    window->scene()->addItem(panel);
    driver = std::make_unique<SceneDriver>(window.get());
    SceneDriver::showAndWait(window.get());
}

// Takes things down in the reverse order of init(). The driver was given the window's raw pointer
// and so goes before it, and the style goes last because the controls in the window were built
// while it existed.
void PanelTest::cleanup() {
    driver.reset();
    window.reset();
    style.reset();
}

// Expects an empty discovered list, since i is passed to the panel as the index of the entry just
// added. After earlier rows, call discovered.clear() and resetList() first. The list is filled
// before the panel is told, because the panel is handed the stored entry and its index.
void PanelTest::addRows(int count) {
    for (int i = 0; i < count; ++i) {
        discovered.add(host(i));
        panel->addServer(i, discovered.entry(i));
    }
    settle();
}

// Layouts place their rows when the event loop runs.
void PanelTest::settle() { QCoreApplication::processEvents(); }

// The panel and its history page have a ServerInfoWindow each, told apart by the parent they are
// looked up under. value(0) gives a null pointer instead of an assertion when there is no such
// child.
ServerInfoWindow* PanelTest::hostDetails() const { return childrenOf<ServerInfoWindow>(panel).value(0); }

HistoryPanel* PanelTest::historyPage() const { return childrenOf<HistoryPanel>(panel).value(0); }

ServerInfoWindow* PanelTest::historyDetails() const { return childrenOf<ServerInfoWindow>(historyPage()).value(0); }

// Looks the rows up anew on each call, so the result does not hold labels that a resetList() in
// between has deleted. The tests take position i of this list as the i-th row from the top.
QList<ServerLabel*> PanelTest::rows() const { return descendantsOf<ServerLabel>(panel); }

// Returns name, address and serial, in that order. It counts on the box creating its text items as
// title, three captions, three values; a further text item put in front of the values would shift
// the result.
QStringList PanelTest::valueTexts(const ServerInfoWindow* box) {
    QStringList texts;
    // After the title and the three captions.
    for (const QGraphicsSimpleTextItem* text : childrenOf<QGraphicsSimpleTextItem>(box).mid(4))
        texts << text->text();
    return texts;
}

void PanelTest::typeIntoSetupBox(const QString& text) {
    auto* field = descendantsOf<GraphicsLineEditItem>(panel).value(0);
    // A failing QVERIFY returns from this helper alone. The calling test is marked as failed but
    // runs on after the call.
    QVERIFY(field);
    // The keys go to the viewport, and the scene passes them to whichever item has the focus.
    // Without this line they could end up in the panel instead of the field.
    field->setFocus();
    QTest::keyClicks(window->viewport(), text);
}

void PanelTest::rowsStackFromTheTopOfTheList() {
    addRows(4);
    QCOMPARE(rows().size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The list starts at 60, below the title, so four rows have their tops at 60, 110, 160 and
        // 210.
        QCOMPARE(rows().at(i)->scenePos(), QPointF(0, 60 + 50 * i));
        QCOMPARE(rows().at(i)->size().height(), 50.0);
    }
}

void PanelTest::wheelScrollsThirtyPerNotchWithinTheLimit_data() {
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QList<int>>("offsetsDown");  // after each notch down, from the top
    QTest::addColumn<QList<int>>("offsetsUp");    // after each notch up, from there

    // With no rows there is nothing to measure, so for this case the lists just set how many
    // notches are sent; their values are not compared.
    QTest::newRow("empty") << 0 << QList<int>{0, 0} << QList<int>{0};
    QTest::newRow("8 rows fit") << 8 << QList<int>{0} << QList<int>{0};
    // A limit of 50 per row less 440 agrees with these tables and with the 160 given for 12 rows.
    // Nine rows then have a limit of 10: offset 0 is below it, so the first notch moves a full 30,
    // and at 30 the second notch does nothing. Ten rows have a limit of 60 and stop exactly on it.
    QTest::newRow("9 rows, one step") << 9 << QList<int>{30, 30} << QList<int>{0, 0};
    QTest::newRow("10 rows, two steps") << 10 << QList<int>{30, 60, 60} << QList<int>{30, 0, 0};
    // The limit (160) is tested before each step, so the list overshoots it.
    QTest::newRow("12 rows overshoot") << 12 << QList<int>{30, 60, 90, 120, 150, 180, 180}
                                       << QList<int>{150, 120, 90, 60, 30, 0, 0};
}

void PanelTest::wheelScrollsThirtyPerNotchWithinTheLimit() {
    QFETCH(int, rowCount);
    QFETCH(QList<int>, offsetsDown);
    QFETCH(QList<int>, offsetsUp);
    addRows(rowCount);
    const qreal topY = 60;
    // This stays a fixed place in the window while the rows move under it. The first row itself
    // can leave the view, to 60 - 180 = -120 with twelve rows, but its position can still be read.
    const QPointF over = rowPoint(0);

    for (int expected : offsetsDown) {
        driver->wheel(over, -kNotch);
        if (rowCount > 0)
            QCOMPARE(rows().first()->scenePos().y(), topY - expected);
    }
    for (int expected : offsetsUp) {
        driver->wheel(over, kNotch);
        if (rowCount > 0)
            QCOMPARE(rows().first()->scenePos().y(), topY - expected);
    }
    if (rowCount == 0) {  // the list did not move: a row added now sits at the top
        // Had the two notches down been counted on the empty list without being undone, this new
        // row would appear above 60.
        addRows(1);
        QCOMPARE(rows().first()->scenePos().y(), topY);
    }
}

void PanelTest::wheelOverTheTitleScrollsToo() {
    addRows(10);
    // The title lies at y 30, above the list that starts at 60. One notch there must move the rows
    // just as over the list, from 60 to 30.
    driver->wheel(kTitle, -kNotch);
    QCOMPARE(rows().first()->scenePos().y(), 30.0);
}

// Hosts that come while the panel is hidden cost no rows until it is shown;
// then every host has its row, in order, at once clickable.
void PanelTest::hiddenPanelBuildsItsRowsWhenShown() {
    // The panel is hidden before the hosts are added, so the addServer() calls meet an invisible
    // panel and the check for no rows covers that path.
    panel->hide();
    addRows(5);
    QVERIFY(rows().isEmpty());
    QSignalSpy selected(panel, SIGNAL(selected(int)));
    panel->show();
    // There is no settle() between show() and this check: the rows have to exist by the time
    // show() returns.
    QCOMPARE(rows().size(), 5);
    QCOMPARE(rows().at(3)->text(), discovered.entry(3).name);
    driver->click(rowPoint(3));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 3);
}

void PanelTest::resetListDropsRowsAndScrollsBackToTop() {
    addRows(10);
    driver->wheel(rowPoint(0), -kNotch);
    // A QPointer turns null when its object is deleted. It is checked right after resetList() with
    // no event loop in between, so a deletion put off with deleteLater() would fail the test.
    QPointer<ServerLabel> old = rows().first();

    // The list is emptied before the panel is reset, so that the panel does not find the former
    // hosts while it starts over.
    discovered.clear();
    panel->resetList();
    QVERIFY(old.isNull());
    QVERIFY(rows().isEmpty());
    addRows(10);
    // An offset of 30 left over from before the reset would put this row at 30.
    QCOMPARE(rows().first()->scenePos().y(), 60.0);
    driver->wheel(rowPoint(0), -kNotch);
    driver->wheel(rowPoint(0), -kNotch);
    // Ten rows allow two steps, so the third notch must change nothing and the first row stays at
    // 60 - 60 = 0. If the former rows still counted towards the height, this notch would move it
    // on to -30.
    driver->wheel(rowPoint(0), -kNotch);
    QCOMPARE(rows().first()->scenePos().y(), 0.0);
}

void PanelTest::emptyListSaysWhenNoNetworkCouldBeSwept() {
    auto* notice = childrenOf<QGraphicsTextItem>(panel).value(0);
    QVERIFY(notice);
    // Until told otherwise the panel assumes there is a network, so the text saying that none is
    // connected must be absent at the start.
    QVERIFY(!notice->toPlainText().contains(QStringLiteral("未连接网络")));

    panel->setNetworkAvailable(false);
    QVERIFY(notice->isVisible());
    QVERIFY(notice->toPlainText().contains(QStringLiteral("未连接网络")));
    addRows(1);
    QVERIFY2(!notice->isVisible(), "a remembered host answered after all");
    discovered.clear();
    panel->resetList();
    // The reset drops the row but not the network state, so the same notice comes back without
    // another call to setNetworkAvailable().
    QVERIFY(notice->isVisible());
    QVERIFY(notice->toPlainText().contains(QStringLiteral("未连接网络")));
    panel->setNetworkAvailable(true);
    // The text changes as soon as the network is back, without waiting for a reset.
    QVERIFY(!notice->toPlainText().contains(QStringLiteral("未连接网络")));
}

// Searching while sweeps may still bring an answer; after two fruitless
// sweeps in a row, that none was found and how to add one by address. An
// answer, and the next sweep after it, start over.
void PanelTest::emptyListSaysItSearchesThenThatNoneWasFound() {
    auto* notice = childrenOf<QGraphicsTextItem>(panel).value(0);
    // Checks visibility together with the text, because a hidden notice can still hold a matching
    // text. The literals are UTF-8 bytes and have to be decoded before they are compared.
    const auto says = [notice](const char* text) {
        return notice->isVisible() && notice->toPlainText().contains(QString::fromUtf8(text));
    };
    // The notice says that it is searching even before the first resetList(). Each reset marks the
    // start of a sweep and, from the second on, also the end of the one before, so the third reset
    // is the one that completes two fruitless sweeps.
    QVERIFY(says("正在查找主机"));
    panel->resetList();  // the first sweep starts
    QVERIFY(says("正在查找主机"));
    panel->resetList();  // ... and ended without an answer
    QVERIFY(says("正在查找主机"));
    panel->resetList();  // two in a row
    QVERIFY(says("未找到主机"));
    QVERIFY(says("手动添加主机"));
    QVERIFY(says("网络"));

    addRows(1);
    QVERIFY(!notice->isVisible());
    discovered.clear();
    panel->resetList();  // a sweep with an answer ended
    // Two fruitless sweeps were counted before the answer came. Without starting over, the notice
    // would still say that no host was found.
    QVERIFY(says("正在查找主机"));
}

void PanelTest::rowClickSelectsItAndClosesOverlays() {
    addRows(5);
    QSignalSpy selected(panel, SIGNAL(selected(int)));
    driver->click(kMenuButton);
    auto* menu = childrenOf<ServerPanelMenu>(panel).value(0);
    QVERIFY(menu->isVisible());

    // Row 3 has its middle at y 235, well below the menu entries at 70 and 112, so the click
    // reaches the row while the menu is open.
    driver->click(rowPoint(3));

    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 3);
    QVERIFY(!menu->isVisible());
    QVERIFY(!hostDetails()->isVisible());
    QVERIFY(!childrenOf<SetupWindow>(panel).value(0)->isVisible());
}

// The list is swept again every few seconds while it is open, and the
// receivers answer in any order: each keeps its place, so that a click aimed
// at one never lands on another. By name.
void PanelTest::rowsKeepTheirPlacesWhateverOrderHostsAnswerIn() {
    const QList<ServerList::ServerInfo> hosts{host(2), host(3), host(1)};
    const QList<QList<int>> answerOrders{{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const QList<int>& order : answerOrders) {
        discovered.clear();
        panel->resetList();
        for (int i : order) {
            discovered.add(hosts[i]);
            // The entry just added is the last one, so count() - 1 is its index whatever the order
            // of answers.
            panel->addServer(discovered.count() - 1, discovered.entry(discovered.count() - 1));
        }
        settle();
        QSignalSpy selected(panel, SIGNAL(selected(int)));
        QStringList shown;
        for (int place = 0; place < hosts.size(); ++place) {
            driver->click(rowPoint(place));
            QCOMPARE(selected.size(), place + 1);
            shown << discovered.entry(selected.at(place).at(0).toInt()).name;
        }
        QCOMPARE(shown, (QStringList{"Tavi-1", "Tavi-2", "Tavi-3"}));
    }
}

void PanelTest::infoIconShowsDetailsWithoutSelecting() {
    addRows(5);
    QSignalSpy selected(panel, SIGNAL(selected(int)));

    driver->click(rowPoint(2, 300));

    QCOMPARE(selected.count(), 0);
    QVERIFY(hostDetails()->isVisible());
    QCOMPARE(valueTexts(hostDetails()), (QStringList{"Tavi-2", "192.0.2.12", "SN-1002"}));
    // The box must not lie over the middle of the row whose icon was clicked.
    QVERIFY(!hostDetails()->sceneBoundingRect().contains(rowPoint(2)));  // the row it is about stays in view

    // The icon's area starts at x 280, so 279 is the last pixel that still counts as the row. The
    // details box opened for row 2 does not reach row 0.
    driver->click(rowPoint(0, 279));  // just left of the info area: a choice
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 0);
    QVERIFY(!hostDetails()->isVisible());
}

// Escape closes the topmost layer: details, history page, setup box, menu,
// and last the panel itself, as its close button does.
void PanelTest::escapeStepsBackOneLayer() {
    addRows(3);
    // init() has already shown the panel with the window. Hiding and showing it makes it go
    // through the step that takes the focus, without which the first Escape might not reach it.
    panel->hide();
    panel->show();  // as the main window opens it: the panel takes the focus
    QSignalSpy selected(panel, SIGNAL(selected(int)));
    auto* menu = childrenOf<ServerPanelMenu>(panel).value(0);
    auto* setupBox = childrenOf<SetupWindow>(panel).value(0);
    const auto escape = [this] { QTest::keyClick(window->viewport(), Qt::Key_Escape); };

    driver->click(rowPoint(1, 300));
    escape();
    QVERIFY(!hostDetails()->isVisible());

    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    // With the caret in the field, Escape arrives at the text item first and still has to close
    // the box.
    typeIntoSetupBox(QStringLiteral("192.0.2"));  // the focus is in its text field now
    escape();
    QVERIFY(!setupBox->isVisible());

    driver->click(kMenuButton);
    escape();
    QVERIFY(!menu->isVisible());

    // Two layers are open after these clicks, the history page and a details box on it, so it
    // takes two Escapes and the page must survive the first.
    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    driver->click(rowPoint(0));
    escape();
    QVERIFY(!historyDetails()->isVisible());
    QVERIFY(historyPage()->isVisible());
    escape();
    QVERIFY(!historyPage()->isVisible());
    // None of the Escapes so far may have reached the panel as a wish to close. The next one finds
    // no overlay left and reports -1, no choice.
    QCOMPARE(selected.count(), 0);

    escape();
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), -1);
}

void PanelTest::hostileNamesAreShownCleanAndCutToTheirRoom_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202Egnp.exe") << QStringLiteral("gnp.exe");
    // Carriage return and line feed become one space each, hence the two spaces in the expected
    // text.
    QTest::newRow("line break") << QStringLiteral("Room\r\nB") << QStringLiteral("Room  B");
    // The control characters vanish, but the printable rest of the escape sequence, [31m, stays as
    // ordinary text.
    QTest::newRow("control characters") << QStringLiteral("A\x01\x1b[31mB\x7f") << QStringLiteral("A[31mB");
    QTest::newRow("isolates and marks") << QStringLiteral("\u2067abc\u2069\u200F") << QStringLiteral("abc");
    QTest::newRow("C1 control") << QStringLiteral("x\u009By") << QStringLiteral("xy");
    // U+2028 turns into a space, while the tab at the end leaves nothing behind.
    QTest::newRow("line separator") << QStringLiteral("a\u2028b\t") << QStringLiteral("a b");
    QTest::newRow("Chinese") << QStringLiteral("会议室 A") << QStringLiteral("会议室 A");
    // This character lies outside the 16-bit range and is stored as two QChars. Filtering must
    // keep the pair together.
    QTest::newRow("emoji") << QStringLiteral("\U0001F4FA TV") << QStringLiteral("\U0001F4FA TV");
    // This case is about width. The text and the tooltip keep all 37 letters; just what is drawn
    // may be shortened.
    QTest::newRow("37 wide letters") << QString(37, QLatin1Char('W')) << QString(37, QLatin1Char('W'));
}

// Whatever the name holds, the row, its tooltip and the details show it on
// one line, in its own order, and never under the info icon or past the box.
void PanelTest::hostileNamesAreShownCleanAndCutToTheirRoom() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    ServerList::ServerInfo info = host(0);
    info.name = name;
    // The serial gets the same text as the name, because it is shown in the same box and has to be
    // treated alike.
    info.serial = name;
    discovered.add(info);
    panel->addServer(0, discovered.entry(0));
    settle();
    ServerLabel* row = rows().value(0);
    QVERIFY(row);
    QCOMPARE(row->text(), shown);
    QCOMPARE(row->toolTip(), shown);

    // The row's own drawing (not its icon) leaves the info area free.
    QImage drawn(322, ListPanel::kRowHeight, QImage::Format_RGB32);
    // A new QImage has undefined contents, so without this fill the comparison with white below
    // would mean nothing.
    drawn.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read. The paint() call passes null for option and widget, so
        // ServerLabel::paint() must do without both.
        QPainter painter(&drawn);
        row->paint(&painter, nullptr, nullptr);
    }
    // Starts 8 pixels before the info area at 280, so the text has to end with a small gap and not
    // right at the icon.
    for (int x = 272; x < drawn.width(); ++x)
        for (int y = 0; y < drawn.height() - 2; ++y)  // above the separator
            QVERIFY2(drawn.pixel(x, y) == qRgb(255, 255, 255), qPrintable(QStringLiteral("text at x=%1").arg(x)));

    driver->click(rowPoint(0, 300));
    const QStringList values = valueTexts(hostDetails());
    // The value is either the whole text or a beginning of it that ends in an ellipsis. For a
    // shortened one the last character is taken off first: WWW… becomes WWW, which must be a
    // prefix of the expected text.
    const bool cut = values.value(0) != shown;
    QVERIFY(!cut || values.value(0).endsWith(QChar(0x2026)));
    QVERIFY(shown.startsWith(values.value(0).chopped(cut ? 1 : 0)));
    QCOMPARE(values.value(2), values.value(0));  // the serial, the same way
    // Positions 0 to 3 are the title and the captions, so 4 is the name, 5 the address and 6 the
    // serial. The full text must remain reachable as a tooltip even where the value was cut.
    const QList<QGraphicsSimpleTextItem*> texts = childrenOf<QGraphicsSimpleTextItem>(hostDetails());
    QCOMPARE(texts.value(4)->toolTip(), shown);  // the name
    QCOMPARE(texts.value(6)->toolTip(), shown);  // the serial
    for (const QGraphicsSimpleTextItem* text : texts)
        QVERIFY(text->mapRectToParent(text->boundingRect()).right() <= hostDetails()->size().width());
}

// Below its row where it fits in the window, above it near the bottom.
void PanelTest::detailsBoxLeavesItsRowInView_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("below");
    QTest::newRow("first row") << 0 << true;
    // Row 8 has its middle at 60 + 400 + 25 = 485. A box 130 high has no room beneath it above the
    // 495 that the test allows, so it must go above.
    QTest::newRow("last row in view") << 8 << false;
}

void PanelTest::detailsBoxLeavesItsRowInView() {
    QFETCH(int, row);
    QFETCH(bool, below);
    addRows(9);
    driver->click(rowPoint(row, 300));
    const QRectF box = hostDetails()->sceneBoundingRect();
    QVERIFY(hostDetails()->isVisible());
    QCOMPARE(box.top() > rowPoint(row).y(), below);
    // The limit is 495 although the test window is 570 high, so a box that merely fits this window
    // is not good enough.
    QVERIFY(box.bottom() <= 495);
    // A row reaches 25 up and 25 down from its middle. The box has to end above that span or begin
    // below it, without touching.
    QVERIFY(box.bottom() < rowPoint(row).y() - 25 || box.top() > rowPoint(row).y() + 25);
}

void PanelTest::infoOfAVanishedHostShowsNothing() {
    addRows(5);
    // The list shrinks to two hosts but the panel is not told, so five rows remain on screen. Row
    // 4 then stands for an index the list no longer has, and its info click must open nothing.
    discovered.clear();
    discovered.add(host(0));
    discovered.add(host(1));
    driver->click(rowPoint(4, 300));
    QVERIFY(!hostDetails()->isVisible());
}

void PanelTest::closeButtonReportsNoChoice() {
    addRows(2);
    QSignalSpy selected(panel, SIGNAL(selected(int)));
    driver->click(kCloseButton);
    QCOMPARE(selected.count(), 1);
    // The panel reports closing through the same signal as a choice. -1 is not an index, so
    // whoever receives it must test for it before looking up an entry.
    QCOMPARE(selected.at(0).at(0).toInt(), -1);
}

void PanelTest::menuButtonTogglesMenuAndClosesSetupBox() {
    auto* menu = childrenOf<ServerPanelMenu>(panel).value(0);
    auto* setupBox = childrenOf<SetupWindow>(panel).value(0);

    driver->click(kMenuButton);
    QVERIFY(menu->isVisible());
    driver->click(kMenuButton);
    QVERIFY(!menu->isVisible());

    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    QVERIFY(setupBox->isVisible());
    QVERIFY(!menu->isVisible());
    // The menu and the setup box exclude each other in both directions: choosing the entry above
    // hid the menu, and this click has to hide the setup box again.
    driver->click(kMenuButton);
    QVERIFY(menu->isVisible());
    QVERIFY(!setupBox->isVisible());
}

void PanelTest::menuEntriesEmitOneSignalEach() {
    auto* menu = childrenOf<ServerPanelMenu>(panel).value(0);
    // The spies listen to the menu itself, not to the panel, so the counts show what the menu
    // sends regardless of what the panel does with it.
    QSignalSpy historyClicks(menu, SIGNAL(historyClicked()));
    QSignalSpy setupClicks(menu, SIGNAL(setupClicked()));

    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    QCOMPARE(historyClicks.count(), 1);
    QCOMPARE(setupClicks.count(), 0);

    driver->click(kCloseButton);  // the history page's return button
    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    QCOMPARE(historyClicks.count(), 1);
    QCOMPARE(setupClicks.count(), 1);
}

void PanelTest::historyPageCoversRowsUntilReturn() {
    addRows(3);
    QSignalSpy selected(panel, SIGNAL(selected(int)));
    auto* menu = childrenOf<ServerPanelMenu>(panel).value(0);

    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    QVERIFY(historyPage()->isVisible());
    QVERIFY(!menu->isVisible());
    QVERIFY(!rows().first()->isVisible());
    QCOMPARE(descendantsOf<HistoryLabel>(historyPage()).size(), 3);

    // History rows sit at the same places as host rows, so rowPoint() serves for both. A click
    // that fell through the page would choose host 0 and show up in the spy.
    driver->click(rowPoint(0));  // a history row: details, not a choice
    QVERIFY(historyDetails()->isVisible());
    driver->click(kCloseButton);  // the return button lies over the close button
    // Had the click reached the panel's close button underneath, the spy would hold a -1 here.
    QCOMPARE(selected.count(), 0);
    QVERIFY(!historyPage()->isVisible());
    QVERIFY(!historyDetails()->isVisible());
    QVERIFY(rows().first()->isVisible());
}

void PanelTest::historyPageRebuildsRowsOnEveryOpening() {
    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    QCOMPARE(descendantsOf<HistoryLabel>(historyPage()).size(), 3);
    driver->click(kCloseButton);

    // The history changes behind the panel's back, with no call to tell it. The new host must
    // appear, in front, just because the page is opened again.
    history.remember(host(7));
    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    const QList<HistoryLabel*> labels = descendantsOf<HistoryLabel>(historyPage());
    QCOMPARE(labels.size(), 4);
    QCOMPARE(labels.first()->text(), QStringLiteral("Tavi-7"));
}

void PanelTest::wheelScrollsTheHistoryPageWhileItIsOpen() {
    addRows(10);
    // Assigns into the same object whose address the panel holds, and does so before the page is
    // opened, since the page reads the history on opening.
    history = historyOf(10);
    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    settle();
    const QList<HistoryLabel*> labels = descendantsOf<HistoryLabel>(historyPage());

    for (int notch = 0; notch < 3; ++notch)
        driver->wheel(rowPoint(0), -kNotch);
    // Ten history rows scroll like ten host rows: two steps take the first one from 60 to 0, and
    // the third notch does nothing. The host rows underneath must not move along.
    QCOMPARE(labels.first()->scenePos().y(), 0.0);
    QCOMPARE(rows().first()->scenePos().y(), 60.0);

    driver->click(kCloseButton);
    // After the return the wheel belongs to the host list again, which starts from its own offset
    // of 0 and moves to 30.
    driver->wheel(rowPoint(0), -kNotch);
    QCOMPARE(rows().first()->scenePos().y(), 30.0);
}

void PanelTest::deletingHistoryEntryClosesUpIndices() {
    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    driver->click(rowPoint(1));
    QCOMPARE(valueTexts(historyDetails()), (QStringList{"Tavi-1", "192.0.2.11", "SN-1001"}));

    auto* remove = childrenOf<RoundedRectButton>(historyDetails()).value(0);
    // The point is given in the button's own coordinates and mapped to the scene, because the box
    // is placed according to the row it describes.
    driver->click(remove->mapToScene(QPointF(40, 13)));

    QVERIFY(!historyDetails()->isVisible());
    QCOMPARE(history.count(), 2);
    QCOMPARE(history.entry(0).name, QStringLiteral("Tavi-0"));
    QCOMPARE(history.entry(1).name, QStringLiteral("Tavi-2"));
    settle();
    const QList<HistoryLabel*> labels = descendantsOf<HistoryLabel>(historyPage());
    QCOMPARE(labels.size(), 2);
    // The label of the former third entry must be renumbered from 2 to 1. With its old index it
    // would point past the end of the two entries that remain.
    QCOMPARE(labels.at(1)->index(), 1);
    QCOMPARE(labels.at(1)->text(), QStringLiteral("Tavi-2"));

    driver->click(rowPoint(1));  // the row that moved up now stands for entry 1
    QCOMPARE(valueTexts(historyDetails()).value(0), QStringLiteral("Tavi-2"));
}

void PanelTest::setupBoxEmitsTypedAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // An empty host column means that the input must be refused. A port of -1 means that the URL
    // carries none, as nothing was typed after the address.
    QTest::newRow("address, Return") << "192.0.2.40" << int(Qt::Key_Return) << "192.0.2.40" << -1;
    QTest::newRow("address and port") << "192.0.2.41:9000" << int(Qt::Key_Return) << "192.0.2.41" << 9000;
    QTest::newRow("keypad Enter") << "192.0.2.42" << int(Qt::Key_Enter) << "192.0.2.42" << -1;
    // Refused: the box stays open with the text and says what it wants.
    QTest::newRow("empty") << "" << int(Qt::Key_Return) << "" << -1;
    // Some address parsers read an octet with a leading zero as octal, which makes 031 the number
    // 25. Refusing it avoids connecting to a different address than the one typed.
    QTest::newRow("zero-padded octet") << "192.0.2.031" << int(Qt::Key_Return) << "" << -1;
    QTest::newRow("short numeric form") << "10.1" << int(Qt::Key_Return) << "" << -1;
    QTest::newRow("name") << "tavi.local" << int(Qt::Key_Return) << "" << -1;
}

void PanelTest::setupBoxEmitsTypedAddress() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, host);
    QFETCH(int, port);
    QSignalSpy setups(panel, SIGNAL(manualSetupServer(QUrl)));
    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    typeIntoSetupBox(typed);

    // Real keypad keys arrive with KeypadModifier set, so the event carries it too. A handler that
    // accepts Return but compares modifiers strictly would fail here.
    QTest::keyClick(window->viewport(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QCOMPARE(descendantsOf<GraphicsLineEditItem>(panel).value(0)->toPlainText(), typed);  // no line break
    auto* setupBox = childrenOf<SetupWindow>(panel).value(0);
    auto* problem = childrenOf<QGraphicsSimpleTextItem>(setupBox).value(1);  // after the title
    if (host.isEmpty()) {
        QCOMPARE(setups.count(), 0);
        QVERIFY(setupBox->isVisible());
        QVERIFY(problem->isVisible());
        return;
    }
    QCOMPARE(setups.count(), 1);
    const QUrl url = setups.at(0).at(0).toUrl();
    QCOMPARE(url.host(QUrl::FullyDecoded), host);
    // port(-1) gives back its argument when the URL has no port, which matches the -1 in the
    // table.
    QCOMPARE(url.port(-1), port);
    QVERIFY(!setupBox->isVisible());
}

void PanelTest::setupBoxCloseKeepsTextAndEmitsNothing() {
    QSignalSpy setups(panel, SIGNAL(manualSetupServer(QUrl)));
    auto* setupBox = childrenOf<SetupWindow>(panel).value(0);
    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    typeIntoSetupBox(QStringLiteral("192.0.2.50"));

    driver->click(childrenOf<ConfigCloseButton>(setupBox).value(0)->sceneBoundingRect().center());
    QVERIFY(!setupBox->isVisible());
    QCOMPARE(setups.count(), 0);

    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    QCOMPARE(descendantsOf<GraphicsLineEditItem>(panel).value(0)->toPlainText(), QStringLiteral("192.0.2.50"));
    // Saving without typing anything again shows that the kept text is used as the address and not
    // merely displayed.
    driver->click(childrenOf<RoundedRectButton>(setupBox).value(0)->sceneBoundingRect().center());  // save
    QCOMPARE(setups.count(), 1);
}

void PanelTest::detailsBoxesHaveTheirSizesAndButtons() {
    QCOMPARE(hostDetails()->size(), QSizeF(280, 130));
    QVERIFY(childrenOf<RoundedRectButton>(hostDetails()).isEmpty());
    // Compared before any details are shown, since opening the box for a row moves it. The box at
    // this place is its starting state.
    QCOMPARE(hostDetails()->pos(), kDetailsBox);

    ServerInfoWindow* deletable = historyDetails();
    QCOMPARE(deletable->size(), QSizeF(280, 165));
    QCOMPARE(childrenOf<RoundedRectButton>(deletable).value(0)->pos(), QPointF(100, 125));
    QCOMPARE(deletable->pos(), kDetailsBox);

    // The close button hides the box and deletes nothing.
    QSignalSpy accepted(deletable, SIGNAL(accept()));
    driver->click(kMenuButton);
    driver->click(kHistoryEntry);
    driver->click(rowPoint(0));
    // A point 10 in and 10 down from (245, 15) in the box. It is mapped through the box because
    // the click on the row may have moved it away from kDetailsBox.
    driver->click(deletable->mapToScene(QPointF(245 + 10, 15 + 10)));
    QVERIFY(!deletable->isVisible());
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(history.count(), 3);
}

// Captions as the English translation has them, which are longer.
class CaptionTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        // A null string tells Qt that this translator has no entry, so texts of other classes stay
        // as they are. The context is the class name that tr() passes along.
        if (qstrcmp(context, "ServerInfoWindow") != 0)
            return QString();
        const QHash<QString, QString> english{{"主机名:", "Name:"}, {"IP地址:", "Address:"}, {"序列号:", "Serial:"}};
        // A source text that is not among the three captions gives a null string as well, so the
        // title keeps its source text.
        return english.value(QString::fromUtf8(source));
    }
};

void PanelTest::detailsValuesStandClearOfTheirCaptions_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

// At least a space between each caption and its value, whatever the language.
void PanelTest::detailsValuesStandClearOfTheirCaptions() {
    QFETCH(bool, english);
    CaptionTranslator translator;
    if (english)
        QCoreApplication::installTranslator(&translator);
    ServerInfoWindow box(false, nullptr);
    // The translator is needed just while the constructor sets the captions. Removing it here,
    // before the first check that can return early, keeps it out of the tests that follow; when it
    // was not installed the call does nothing.
    QCoreApplication::removeTranslator(&translator);
    box.setInfo(host(1));
    const QList<QGraphicsSimpleTextItem*> texts = childrenOf<QGraphicsSimpleTextItem>(&box);
    QCOMPARE(texts.size(), 7);  // title, three captions, three values
    for (int i = 1; i <= 3; ++i) {
        const QGraphicsSimpleTextItem* caption = texts.at(i);
        // Text i is a caption and text i + 3 its value, so 1 pairs with 4, 2 with 5 and 3 with 6.
        const QGraphicsSimpleTextItem* value = texts.at(i + 3);
        // The minimum is measured in the caption's own font, so it adapts to whichever font the
        // machine provides.
        const qreal space = QFontMetricsF(caption->font()).horizontalAdvance(QLatin1Char(' '));
        const qreal gap = value->x() - (caption->x() + caption->boundingRect().width());
        QVERIFY2(gap >= space, qPrintable(QStringLiteral("%1 is %2 from its value").arg(caption->text()).arg(gap)));
        QCOMPARE(value->y(), caption->y());
    }
}

// Laid over the list, the box covers some rows whole and leaves the others
// whole: no row is cut in half by its edge.
void PanelTest::setupBoxCoversWholeRows() {
    addRows(5);
    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    const QRectF box = childrenOf<SetupWindow>(panel).value(0)->sceneBoundingRect();
    int covered = 0;
    for (const ServerLabel* row : rows()) {
        const QRectF area = row->sceneBoundingRect();
        const qreal overlap = area.intersected(box).height();
        // One pixel of slack at either end, so a shared edge does not count as an overlap. For a
        // row 50 high, an overlap of up to 1 is uncovered and from 49 on covered; anything between
        // fails.
        QVERIFY2(overlap <= 1 || overlap >= area.height() - 1,
                 qPrintable(QStringLiteral("row at %1 half covered").arg(area.top())));
        covered += overlap > 1;
    }
    // Without this check the test would also pass with a box that misses all the rows.
    QVERIFY(covered > 0);
}

// The refusal stands between the field and the save button, touching neither.
void PanelTest::setupBoxTextsKeepClearOfEachOther() {
    driver->click(kMenuButton);
    driver->click(kSetupEntry);
    // Three octets are not a complete address, so Return is refused and the message whose place is
    // measured becomes visible.
    typeIntoSetupBox(QStringLiteral("192.0.2"));
    QTest::keyClick(window->viewport(), Qt::Key_Return);
    auto* setupBox = childrenOf<SetupWindow>(panel).value(0);
    const QGraphicsSimpleTextItem* problem = childrenOf<QGraphicsSimpleTextItem>(setupBox).value(1);
    QVERIFY(problem->isVisible());
    // Counts on the box creating its frame before the field's rectangle. Another rectangle item in
    // front of them would make this measure the wrong one.
    const QRectF field = descendantsOf<QGraphicsRectItem>(setupBox).value(1)->sceneBoundingRect();  // after the frame
    const QRectF refusal = problem->sceneBoundingRect();
    const QRectF save = childrenOf<RoundedRectButton>(setupBox).value(0)->sceneBoundingRect();
    QVERIFY2(refusal.top() - field.bottom() >= 4, qPrintable(QString::number(refusal.top() - field.bottom())));
    QVERIFY2(save.top() - refusal.bottom() >= 8, qPrintable(QString::number(save.top() - refusal.bottom())));
    QVERIFY(setupBox->sceneBoundingRect().contains(save));
}

// Supplies main() with an application object and runs the private slots. The .moc file has to be
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(PanelTest)
#include "PanelTest.moc"

// The UI input on a real window of real Qt Quick Controls and a real
// document: finding controls by objectName through every stage, the
// inspection reasons, each synthesised input with its edge cases, the intent
// guard refusing any command but the confirmed one, and the view-action
// checks that read the page's state.

#include "spatial/automation/spatialuiinput.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

// A page of ordinary controls; the document is the context's `doc`.
const char *pageQml = R"QML(
import QtQuick
import QtQuick.Controls

Window {
    id: window
    width: 640
    height: 480
    visible: true

    property alias page: page

    Item {
        id: page
        objectName: "page"
        anchors.fill: parent

        property int clicks: 0
        property int rightClicks: 0
        property int nullRequests: 0
        property var session: QtObject { property int spatialRibbonTab: 2 }
        property var viewState: QtObject {
            property bool panelsHidden: false
            property var layout: ({ layers: true, ai: false })
            property string activeSidePanel: "properties"
        }

        Column {
            TextField { objectName: "plainField"; width: 200 }
            TextField {
                objectName: "trimField"
                width: 200
                onTextChanged: if (text !== text.trim()) text = text.trim()
            }
            TextField { objectName: "readOnlyField"; width: 200; readOnly: true }
            TextArea { objectName: "longField"; width: 200; height: 30 }
            TextField {
                objectName: "nullField"
                width: 200
                property bool acceptsNullValue: true
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Delete && (event.modifiers & Qt.ControlModifier))
                        page.nullRequests += 1
                }
            }
            TextField {
                objectName: "commandField"
                width: 200
                Keys.onReturnPressed: doc.executeCommand("spatial.group.create", { name: "回车" })
            }
            ComboBox { objectName: "combo"; width: 200; model: ["甲", "乙", "丙", "丁", "戊"] }
            Button { objectName: "countedButton"; text: "计数"; onClicked: page.clicks += 1 }
            Button {
                objectName: "commandButton"
                text: "建组"
                onClicked: doc.executeCommand("spatial.group.create", { name: "按钮" })
            }
            Button { objectName: "disabledButton"; text: "禁用"; enabled: false }
            Button { objectName: "emptyButton"; width: 0; text: "" }
            Item {
                width: 100; height: 30
                opacity: 0
                Button { objectName: "fadedButton"; text: "透明" }
            }
            Item {
                width: 100; height: 30
                visible: false
                Button { objectName: "hiddenButton"; text: "隐藏" }
            }
            Rectangle {
                objectName: "menuArea"
                width: 100; height: 30
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: { page.rightClicks += 1; contextMenu.popup() }
                }
            }
            ListView {
                objectName: "clipList"
                width: 200; height: 60
                clip: true
                model: 20
                delegate: Button { objectName: "row-" + index; width: 200; height: 30; text: "行 " + index }
            }
        }
        Button { objectName: "outsideButton"; x: 700; y: 10; text: "窗外" }

        Popup {
            id: modalPopup
            objectName: "modalPopup"
            modal: true
            x: 300; y: 100; width: 200; height: 100
            Button { objectName: "popupButton"; text: "弹窗按钮" }
        }
        Menu {
            id: contextMenu
            objectName: "contextMenu"
            MenuItem { objectName: "menuAction"; text: "菜单项" }
        }
    }

}
)QML";

// A floating window of its own, not under the page.
const char *panelQml = R"QML(
import QtQuick
import QtQuick.Controls

Window {
    width: 200
    height: 100
    Button { objectName: "panelButton"; text: "面板" }
}
)QML";

// The revision is read when the map is built, so an intent made before a command has run is out of
// date after it. The tests therefore build a new one for nearly each input. With the default empty
// `actionId` no command is confirmed, and a control whose handler runs one is answered with a
// mismatch.
QVariantMap intent(SpatialDocument &document, const QString &actionId = {}, const QVariantMap &arguments = {})
{
    return { { u"requestId"_s, u"r1"_s }, { u"revision"_s, QVariant::fromValue(document.revision()) },
        { u"actionId"_s, actionId }, { u"arguments"_s, arguments } };
}

} // namespace

// The private slots are the test cases; `init` and `cleanup` run around each of them, and around
// each data row, so no test sees the document, focus or click counters another one left behind.
class TestSpatialUiInput : public QObject
{
    Q_OBJECT

private:
    // Answers null both when the name is not found and when the object is no item. Popups and
    // menus are plain objects rather than items, so the tests call `find` directly for those.
    QQuickItem *item(const QString &name) const { return qobject_cast<QQuickItem *>(m_input->find(name)); }
    // `fill` does not take the focus itself but refuses a field without it, so the focus is forced
    // first. The name must belong to a control that can be found, as the pointer is used
    // unchecked. The intent confirms no command, so typing may not run one.
    QVariantMap focusAndFill(const QString &name, const QString &text)
    {
        QQuickItem *field = item(name);
        field->forceActiveFocus();
        return m_input->fill(field, text, intent(*m_document));
    }

    // The page's handlers call into the document through the engine's context, so the document has
    // to outlive both window and engine. The order of these members alone would destroy it before
    // them, which is why `cleanup` resets each one explicitly.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
    std::unique_ptr<SpatialDocument> m_document;
    std::unique_ptr<SpatialUiInput> m_input;
    // Belongs to the window, so it may be used only between `init` and `cleanup`.
    QQuickItem *m_page = nullptr;

private slots:
    void initTestCase()
    {
        // The style has to be chosen before the first Qt Quick Controls type is loaded, hence
        // here, once, and not in `init`.
        QQuickStyle::setStyle(u"Basic"_s);
    }

    void init()
    {
        m_document = std::make_unique<SpatialDocument>();
        m_engine = std::make_unique<QQmlEngine>();
        // The engine does not take ownership of a context property. The handlers look up `doc`
        // when they fire, so commands from the page land in this very document and change the
        // revision the tests compare.
        m_engine->rootContext()->setContextProperty(u"doc"_s, m_document.get());
        QQmlComponent component(m_engine.get());
        // The source comes from the string; the URL only serves as the base for relative names and
        // as the location in error messages.
        component.setData(pageQml, QUrl::fromLocalFile(u"/uiinput/page.qml"_s));
        m_window.reset(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        window->requestActivate();
        // Inspection reports an inactive window ahead of any fault of the control, so without this
        // wait the tests would get `window_inactive` instead of the reason they are after.
        QVERIFY(QTest::qWaitForWindowActive(window));
        m_page = m_window->property("page").value<QQuickItem *>();
        m_input = std::make_unique<SpatialUiInput>();
        m_input->setDocument(m_document.get());
        m_input->setScope(m_page);
    }

    void cleanup()
    {
        // Users go before what they use: the input refers to page and document, the window was
        // made by the engine, and the handlers in it refer to the document.
        m_input.reset();
        m_window.reset();
        m_engine.reset();
        m_document.reset();
    }

    void findStages()
    {
        QCOMPARE(m_input->find(QString()), nullptr);
        QVERIFY(m_input->find(u"plainField"_s));
        // A control under an invisible ancestor is not found; nor is a
        // closed popup's content, though the closed popup itself is.
        QCOMPARE(m_input->find(u"hiddenButton"_s), nullptr);
        QCOMPARE(m_input->find(u"popupButton"_s), nullptr);
        // `item` would answer null here, because a popup is not a QQuickItem.
        QObject *popup = m_input->find(u"modalPopup"_s);
        QVERIFY(popup);
        QVERIFY(popup->inherits("QQuickPopup"));
        // Once open, its content sits in the window's overlay layer.
        QMetaObject::invokeMethod(popup, "open");
        // `opened` turns true only when the enter transition has ended, so the content is settled
        // in the overlay before it is looked up.
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *inPopup = item(u"popupButton"_s);
        QVERIFY(inPopup);
        // A search that walked down from the page alone would miss this button, since an open
        // popup's content is parented to the window's overlay and not to the item that declares
        // it.
        QVERIFY(!m_page->isAncestorOf(inPopup));

        // Neither scope nor document is set, so even a name that exists on the page is answered
        // with null.
        SpatialUiInput unscoped;
        QCOMPARE(unscoped.find(u"plainField"_s), nullptr);
    }

    // A dialog found once is found again cheaply, open or closed, but only
    // while it lives under its name; the shown-only search finds it only
    // while it is open, and never searches every object.
    void rememberedObjects()
    {
        QObject *popup = m_input->find(u"modalPopup"_s);
        QVERIFY(popup);
        QCOMPARE(m_input->findShown(u"modalPopup"_s), nullptr);
        QCOMPARE(m_input->findShown(u"hiddenButton"_s), nullptr);
        QVERIFY(m_input->findShown(u"plainField"_s));
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        QCOMPARE(m_input->findShown(u"modalPopup"_s), popup);
        QMetaObject::invokeMethod(popup, "close");
        // Closing makes `opened` false as soon as the exit transition starts, while `visible`
        // stays true until it ends. Waiting for `visible` makes sure the popup is really gone
        // before the shown-only search is tried.
        QTRY_VERIFY(!popup->property("visible").toBool());
        QCOMPARE(m_input->findShown(u"modalPopup"_s), nullptr);
        QCOMPARE(m_input->find(u"modalPopup"_s), popup);

        // Renamed, it is no longer found by its old name; a new object of
        // that name is, and so is a successor made after the first is gone.
        auto *first = new QObject(m_page);
        // A plain QObject has no place in the visual tree, so it can be found only by the search
        // through all objects, the one whose results are worth remembering.
        first->setObjectName(u"dialogObject"_s);
        QCOMPARE(m_input->find(u"dialogObject"_s), first);
        first->setObjectName(u"renamedObject"_s);
        auto *second = new QObject(m_page);
        second->setObjectName(u"dialogObject"_s);
        // `first` is still alive here, so checking that a remembered object exists is not enough:
        // its present name has to be compared too.
        QCOMPARE(m_input->find(u"dialogObject"_s), second);
        // Deleting the object while it is remembered checks that the memory notices the
        // destruction instead of handing out a dead pointer.
        delete second;
        auto *third = new QObject(m_page);
        third->setObjectName(u"dialogObject"_s);
        QCOMPARE(m_input->find(u"dialogObject"_s), third);
    }

    // The open popups of the page, in the order asked, from the windows'
    // overlay layers: closed ones and names not asked for are left out.
    void visiblePopups()
    {
        // The menu is asked for before the dialog although the test opens the dialog first, so
        // that the order of the answer can be told apart from the order of opening. The last name
        // belongs to nothing and must simply be skipped.
        const QStringList names { u"contextMenu"_s, u"modalPopup"_s, u"noSuchPopup"_s };
        QVERIFY(m_input->visiblePopups(names).isEmpty());
        QObject *popup = m_input->find(u"modalPopup"_s);
        QObject *menu = m_input->find(u"contextMenu"_s);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        QCOMPARE(m_input->visiblePopups(names), QVariantList { QVariant::fromValue(popup) });
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        // Opened as dialog, then menu, but answered as menu, then dialog: the order follows
        // `names`.
        QCOMPARE(m_input->visiblePopups(names), (QVariantList { QVariant::fromValue(menu), QVariant::fromValue(popup) }));
        QCOMPARE(m_input->visiblePopups({ u"modalPopup"_s }), QVariantList { QVariant::fromValue(popup) });
        QMetaObject::invokeMethod(menu, "close");
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(m_input->visiblePopups(names).isEmpty());
    }

    // A name the search of every object missed is not searched there again
    // for a moment; a visible control made meanwhile is found at once, an
    // object outside the visual tree once the moment has passed.
    void lateObjects()
    {
        // Both names are looked up before the objects exist, so that each miss is on record when
        // they are made below.
        QCOMPARE(m_input->find(u"lateObject"_s), nullptr);
        QCOMPARE(m_input->find(u"lateButton"_s), nullptr);
        auto *object = new QObject(m_page);
        object->setObjectName(u"lateObject"_s);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick.Controls\nButton { objectName: \"lateButton\"; text: \"晚\" }",
            QUrl::fromLocalFile(u"/uiinput/late.qml"_s));
        auto *button = qobject_cast<QQuickItem *>(component.create());
        QVERIFY(button);
        // Both parents are needed. The object parent takes over ownership of the button, which
        // `create` leaves to the caller, and the item parent puts it into the visual tree, where
        // it is shown and can be found.
        button->setParent(m_page);
        button->setParentItem(m_page);
        // The plain comparison demands the button at the first try, whereas the next line repeats
        // its search until the recorded miss has expired.
        QCOMPARE(m_input->find(u"lateButton"_s), button);
        QTRY_COMPARE(m_input->find(u"lateObject"_s), object);
    }

    void inspectReasons_data()
    {
        // `focus` is handed to `inspect` as the demand that the control has the keyboard focus. An
        // empty `reason` stands for a usable control.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << u"noSuchControl"_s << false << u"target_missing"_s;
        QTest::newRow("zero width") << u"emptyButton"_s << false << u"target_hidden"_s;
        QTest::newRow("disabled") << u"disabledButton"_s << false << u"control_disabled"_s;
        // The button itself is opaque and only its parent has opacity 0. Opacity leaves `visible`
        // true, so `find` still returns the button and the reason names the ancestor.
        QTest::newRow("faded ancestor") << u"fadedButton"_s << false << u"ancestor_unavailable"_s;
        // Row 5 starts at 5 × 30 = 150 in a list only 60 high, so it exists as an item but lies
        // wholly outside the clip.
        QTest::newRow("scrolled out") << u"row-5"_s << false << u"target_clipped"_s;
        // The button starts at x 700, beyond the window's width of 640, and no clipping item lies
        // between, so the window's edge is what rules it out.
        QTest::newRow("outside window") << u"outsideButton"_s << false << u"target_outside_window"_s;
        QTest::newRow("no focus") << u"plainField"_s << true << u"focus_not_acquired"_s;
        QTest::newRow("usable") << u"countedButton"_s << false << QString();
    }

    void inspectReasons()
    {
        QFETCH(QString, name);
        QFETCH(bool, focus);
        QFETCH(QString, reason);
        // Rows beyond the first are made but clipped away.
        QVERIFY(QTest::qWaitFor([&] { return item(u"row-1"_s) != nullptr; }));
        // Null for the missing name, and passed on as it is: `inspect` has to turn a null target
        // into `target_missing`.
        QQuickItem *target = item(name);
        const QVariantMap result = m_input->inspect(target, focus);
        if (reason.isEmpty()) {
            // Compared as a whole map, so a success may carry nothing besides `ok`; the flags
            // checked below belong to refusals.
            QCOMPARE(result, (QVariantMap { { u"ok"_s, true } }));
            QVERIFY(m_input->available(target));
            return;
        }
        QCOMPARE(result.value(u"error"_s).toString(), u"ui_intent_unavailable"_s);
        QCOMPARE(result.value(u"reason"_s).toString(), reason);
        // The flags have to be there for each refusal, even for the row that has no target at all.
        for (const char *flag : { "windowActive", "windowVisible", "targetVisible", "targetEnabled", "targetFocused" })
            QVERIFY2(result.contains(QString::fromLatin1(flag)), flag);
        // Only the "no focus" row sets `focus`, and its field is usable in all other respects. So
        // the expected value is true for that row and false for the other refusals, which shows
        // that `available` ignores the focus.
        QCOMPARE(m_input->available(target), focus);
    }

    // Another window in front: the page's window answers inactive first.
    void inactiveWindowAndForeignPanel()
    {
        QQmlComponent component(m_engine.get());
        component.setData(panelQml, QUrl::fromLocalFile(u"/uiinput/panel.qml"_s));
        std::unique_ptr<QObject> panel(component.create());
        QVERIFY2(panel, qPrintable(component.errorString()));
        auto *second = qobject_cast<QQuickWindow *>(panel.get());
        // The panel's QML does not set `visible`, so the window has to be shown before it can
        // become active.
        second->show();
        second->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(second));
        // The target is null, yet the answer is not `target_missing`: the window is checked before
        // the target.
        QCOMPARE(m_input->inspect(nullptr).value(u"reason"_s).toString(), u"window_inactive"_s);
        // A floating window not parented under the page is never the page's.
        m_input->setPanelWindows({ QVariant::fromValue<QObject *>(second) });
        QQuickItem *panelButton = nullptr;
        // The button is taken straight from the window's own children because `find`, as checked
        // at the end, does not reach into this window.
        for (QQuickItem *child : second->contentItem()->childItems()) {
            if (child->objectName() == u"panelButton"_s)
                panelButton = child;
        }
        QVERIFY(panelButton);
        QVERIFY(!m_input->activateTarget(panelButton));
        // The panel is the active window at this point, so the refusal comes from the button's
        // being in another window than the page's.
        QCOMPARE(m_input->inspect(panelButton).value(u"reason"_s).toString(), u"target_window_changed"_s);
        QCOMPARE(m_input->find(u"panelButton"_s), nullptr);
    }

    void fillEdges()
    {
        QVariantMap result = focusAndFill(u"plainField"_s, u"北京 路"_s);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        QCOMPARE(item(u"plainField"_s)->property("text").toString(), u"北京 路"_s);
        // Select all and Backspace clear it.
        QVERIFY(focusAndFill(u"plainField"_s, QString()).value(u"ok"_s).toBool());
        QCOMPARE(item(u"plainField"_s)->property("text").toString(), QString());
        // A field that rewrites its text did not take what was asked.
        result = focusAndFill(u"trimField"_s, u"  留白  "_s);
        QCOMPARE(result, errorResult(u"ui_input_rejected"_s));
        QCOMPARE(item(u"trimField"_s)->property("text").toString(), u"留白"_s);
        // The longest text is tried; one more is refused unsent.
        QVERIFY(focusAndFill(u"longField"_s, QString(65535, u'x')).value(u"ok"_s).toBool());
        QCOMPARE(item(u"longField"_s)->property("text").toString().size(), 65535);
        result = focusAndFill(u"longField"_s, QString(65536, u'y'));
        QCOMPARE(result.value(u"reason"_s).toString(), u"input_not_editable"_s);
        // Three entries are one more than a plain `errorResult` has, the extra one being the
        // reason. The five window and target flags of `inspect` are absent.
        QCOMPARE(result.size(), 3);
        QCOMPARE(item(u"longField"_s)->property("text").toString().size(), 65535);
        QCOMPARE(focusAndFill(u"readOnlyField"_s, u"x"_s).value(u"reason"_s).toString(), u"input_not_editable"_s);
        // Without focus nothing is typed.
        item(u"countedButton"_s)->forceActiveFocus();
        // Calls `fill` directly, as `focusAndFill` would give the field the focus that must be
        // lacking here.
        result = m_input->fill(item(u"plainField"_s), u"z"_s, intent(*m_document));
        QCOMPARE(result.value(u"reason"_s).toString(), u"focus_not_acquired"_s);
    }

    void chooseEdges()
    {
        QQuickItem *combo = item(u"combo"_s);
        combo->forceActiveFocus();
        // The list has five entries, 0 to 4. Starting from the first one, the sequence goes down
        // to 3, back up to the first entry and then to the last, so both directions and both ends
        // are covered.
        for (int index : { 3, 0, 4 }) {
            const QVariantMap result = m_input->choose(combo, index, intent(*m_document));
            QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
            QCOMPARE(combo->property("currentIndex").toInt(), index);
        }
        // One index below the range, the first one past its end and one far beyond. The list must
        // stay at 4, where the loop above left it.
        for (int index : { -1, 5, 10001 }) {
            QCOMPARE(m_input->choose(combo, index, intent(*m_document)), errorResult(u"ui_input_rejected"_s));
            QCOMPARE(combo->property("currentIndex").toInt(), 4);
        }
        // A control without a count is no list.
        QCOMPARE(m_input->choose(item(u"countedButton"_s), 0, intent(*m_document)), errorResult(u"ui_input_rejected"_s));
    }

    // Only the confirmed command may run, and only from a submitting input.
    void guard()
    {
        // The revision is the witness in this test: as long as it equals `start`, no command has
        // changed the document.
        const quint64 start = m_document->revision();
        QQuickItem *button = item(u"commandButton"_s);
        QVariantMap result = m_input->click(button, intent(*m_document));
        QCOMPARE(result.value(u"error"_s).toString(), u"ui_command_mismatch"_s);
        QCOMPARE(m_document->revision(), start);

        // The command is the right one and the click may submit, but the button's handler passes
        // the name "按钮" while "别的" was confirmed. The arguments therefore have to match as well as
        // the command's name.
        result = m_input->click(button, intent(*m_document, u"spatial.group.create"_s, { { u"name"_s, u"别的"_s } }), true);
        QVERIFY(!result.value(u"ok"_s).toBool());
        QCOMPARE(m_document->revision(), start);

        result = m_input->click(button, intent(*m_document, u"spatial.group.create"_s, { { u"name"_s, u"按钮"_s } }), true);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        QCOMPARE(result.value(u"command"_s).toString(), u"spatial.group.create"_s);
        QVERIFY(m_document->revision() > start);

        // A stale intent sends nothing.
        QVariantMap stale = intent(*m_document);
        // `start` was read before the group was created, so it now lies behind the document's
        // revision.
        stale.insert(u"revision"_s, qlonglong(start));
        QCOMPARE(m_input->click(item(u"countedButton"_s), stale).value(u"error"_s).toString(), u"revision_conflict"_s);
        QCOMPARE(m_page->property("clicks").toInt(), 0);

        // Return in a field whose handler runs a command, sent unconfirmed.
        const quint64 before = m_document->revision();
        QQuickItem *field = item(u"commandField"_s);
        field->forceActiveFocus();
        // The handler on Return runs the command, but the intent names none, so it is stopped just
        // as the unconfirmed click was.
        result = m_input->accept(field, intent(*m_document));
        QCOMPARE(result.value(u"error"_s).toString(), u"ui_command_mismatch"_s);
        QCOMPARE(m_document->revision(), before);
        // The intent gone: nothing is sent.
        QVariantMap gone = intent(*m_document);
        // An empty request id stands for an intent that no longer exists, even though the revision
        // in the map is current.
        gone.insert(u"requestId"_s, QString());
        QCOMPARE(m_input->click(item(u"countedButton"_s), gone), errorResult(u"ui_intent_unavailable"_s));
        QCOMPARE(m_page->property("clicks").toInt(), 0);
    }

    void clicksMenusAndNull()
    {
        QVERIFY(m_input->click(item(u"countedButton"_s), intent(*m_document)).value(u"ok"_s).toBool());
        QCOMPARE(m_page->property("clicks").toInt(), 1);
        // The last argument asks for the right button. The area accepts no other, so its counter
        // rises only if that button was really sent.
        QVERIFY(m_input->click(item(u"menuArea"_s), intent(*m_document), false, true).value(u"ok"_s).toBool());
        QCOMPARE(m_page->property("rightClicks").toInt(), 1);
        QObject *menu = m_input->find(u"contextMenu"_s);
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(item(u"menuAction"_s));

        // A view action that would submit anything but a tool choice.
        QVariantMap view = intent(*m_document, u"spatial.ui.action"_s);
        view.insert(u"viewOnly"_s, true);
        view.insert(u"uiAction"_s, QVariantMap { { u"route"_s, u"ribbon"_s }, { u"control"_s, u"countedButton"_s } });
        // The menu is closed first so that the refusal below is due to the submitting click and
        // not to a menu still open over the page.
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(m_input->click(item(u"countedButton"_s), view, true), errorResult(u"ui_input_rejected"_s));
        QCOMPARE(m_page->property("clicks").toInt(), 1);

        QQuickItem *plain = item(u"plainField"_s);
        plain->forceActiveFocus();
        // The field has no `acceptsNullValue` property, so it cannot be asked for a null, although
        // it is focused and editable.
        QCOMPARE(m_input->clearValue(plain, intent(*m_document)).value(u"reason"_s).toString(), u"input_not_editable"_s);
        QQuickItem *nullable = item(u"nullField"_s);
        nullable->forceActiveFocus();
        QVERIFY(m_input->clearValue(nullable, intent(*m_document)).value(u"ok"_s).toBool());
        // The field counts only Delete pressed together with Control, so the counter shows which
        // keys `clearValue` sent.
        QCOMPARE(m_page->property("nullRequests").toInt(), 1);
        QVERIFY(m_input->doubleClick(item(u"countedButton"_s), intent(*m_document)).value(u"ok"_s).toBool());
        // One click from the start of the test plus two from the double click; the refused view
        // action added none.
        QCOMPARE(m_page->property("clicks").toInt(), 3);
        QCOMPARE(errorResult(u"any"_s).size(), 2);
    }

    void viewActions()
    {
        // Reads the revision when called, so the contexts below stay valid only until the document
        // changes, which the last step makes use of. Contexts share the id `v1` unless another is
        // given.
        const auto view = [&](const QVariantMap &action, const QString &id = u"v1"_s) {
            QVariantMap context = intent(*m_document, u"spatial.ui.action"_s);
            context.insert(u"requestId"_s, id);
            context.insert(u"viewOnly"_s, true);
            context.insert(u"uiAction"_s, action);
            return context;
        };
        // The tab already selected: reached at once, unchanged.
        const QVariantMap tab = view({ { u"route"_s, u"tab"_s }, { u"key"_s, u"2"_s }, { u"action"_s, u"ribbon_2"_s } });
        // The page's session has `spatialRibbonTab` at 2 and the key asks for "2", so the wanted
        // state is there before any input.
        QVariantMap result = m_input->beginViewAction(tab);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        QCOMPARE(result.value(u"unchanged"_s).toBool(), true);
        QCOMPARE(result.value(u"execution"_s).toString(), u"control_events"_s);
        // Another request id is not this view action.
        QCOMPARE(m_input->verifyViewAction(view({ { u"route"_s, u"tab"_s }, { u"key"_s, u"2"_s } }, u"v2"_s)),
            errorResult(u"ui_intent_unavailable"_s));

        // Side panels count only when in front.
        const QVariantMap ai
            = view({ { u"route"_s, u"panel_toggle"_s }, { u"key"_s, u"ai"_s }, { u"enabled"_s, true } });
        QCOMPARE(m_input->beginViewAction(ai).value(u"error"_s).toString(), u"ui_state_not_reached"_s);
        QObject *viewState = m_page->property("viewState").value<QObject *>();
        // The panel is now switched on in the layout, but `activeSidePanel` is still "properties",
        // so the state does not count as reached until the next step brings it to the front.
        viewState->setProperty("layout", QVariantMap { { u"layers"_s, true }, { u"ai"_s, true } });
        QCOMPARE(m_input->verifyViewAction(ai).value(u"error"_s).toString(), u"ui_state_not_reached"_s);
        viewState->setProperty("activeSidePanel", u"ai"_s);
        QVERIFY(m_input->verifyViewAction(ai).value(u"ok"_s).toBool());
        // Hidden panels: the layers switch asked off is reached.
        viewState->setProperty("panelsHidden", true);
        const QVariantMap layersOff
            = view({ { u"route"_s, u"panel_toggle"_s }, { u"key"_s, u"layers"_s }, { u"enabled"_s, false } });
        // The layout still has `layers` true; it is `panelsHidden` that makes the panel count as
        // off.
        QVERIFY(m_input->beginViewAction(layersOff).value(u"unchanged"_s).toBool());

        // An unrelated modal dialog blocks a view action.
        QObject *popup = m_input->find(u"modalPopup"_s);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("visible").toBool());
        // The same tab action succeeded above, so the open dialog alone makes the difference.
        QCOMPARE(m_input->beginViewAction(tab), errorResult(u"ui_dialog_already_open"_s));
        // Its own dialog, once reached, does not.
        const QVariantMap own = view({ { u"route"_s, u"ribbon"_s }, { u"popup"_s, u"modalPopup"_s },
            { u"action"_s, u"symbols"_s }, { u"control"_s, u"countedButton"_s } });
        QTRY_VERIFY(popup->property("opened").toBool());
        QVERIFY(m_input->beginViewAction(own).value(u"unchanged"_s).toBool());
        // The document moving on invalidates the action.
        m_document->executeCommand(u"spatial.group.create"_s, { { u"name"_s, u"旁路"_s } });
        // `own` still carries the revision from before the command, so it is refused although its
        // dialog is open as asked.
        QCOMPARE(m_input->verifyViewAction(own), errorResult(u"revision_conflict"_s));
    }

    void unchangedVisibility()
    {
        const QString group = m_document->createGroup(u"组"_s);
        const QString layer = m_document->createLayer(group, u"层"_s, u"point"_s);
        // Built after the group and layer are created, so that it carries the revision they led
        // to. The new layer is visible already, which makes this request one that changes nothing.
        QVariantMap context = intent(*m_document, u"spatial.node.setVisible"_s,
            { { u"id"_s, layer }, { u"visible"_s, true } });
        QVariantMap result = m_input->unchangedVisibility(context);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        QCOMPARE(result.value(u"unchanged"_s).toBool(), true);
        context.insert(u"arguments"_s, QVariantMap { { u"id"_s, layer }, { u"visible"_s, false } });
        // Hiding the layer would be a real change, and this call only confirms that nothing needs
        // to be done.
        QCOMPARE(m_input->unchangedVisibility(context), errorResult(u"ui_input_rejected"_s));
        context.insert(u"revision"_s, 0);
        // The arguments still ask for the change just refused, yet the answer is now the conflict:
        // the revision is checked first.
        QCOMPARE(m_input->unchangedVisibility(context), errorResult(u"revision_conflict"_s));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included here.
QTEST_MAIN(TestSpatialUiInput)
#include "tst_spatialuiinput.moc"

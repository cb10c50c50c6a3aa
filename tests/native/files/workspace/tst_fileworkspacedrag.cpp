// Dragging a tag onto a file with the real pointer, in a real window under
// Xvfb: xdotool presses, moves and releases through the X server (XTEST), so
// Qt's own drag and drop (QDrag::exec and the XDND machinery of the xcb
// platform) carries the payload from a tag chip to the drop area of one row
// of a folder listing, and that row hands it to the workspace's dropTag. The
// tag must then be in the file store on that file and on no other.
//
// The whole gesture runs as one xdotool process started before the drag
// begins: QDrag::exec runs its own event loop until the button is released,
// so nothing in this test can send the remaining moves once the drag is on.

#include "files/store/filequery.h"
#include "files/workspace/tagpayload.h"
#include "filestorefixture.h"
#include "workspacefixture.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::test;

namespace {

// A tag chip that starts the drag once the pressed pointer has moved, as a
// tag list does, and a listing whose rows accept dropped tags.
const char *const kScene = R"(
import QtQuick

Item {
    id: root
    width: 640
    height: 420
    property QtObject workspace: null
    property string payload: ""
    property string droppedOn: ""
    property var answer: null
    property var tag: ({ title: "现场照片", color: "#112233", textColor: "#ffffff" })

    Rectangle {
        id: chip
        objectName: "chip"
        x: 20; y: 20; width: 140; height: 36
        color: root.tag.color
        Text { anchors.centerIn: parent; text: root.tag.title; color: root.tag.textColor }
        MouseArea {
            anchors.fill: parent
            property point origin
            property bool started: false
            onPressed: (mouse) => { origin = Qt.point(mouse.x, mouse.y); started = false }
            onPositionChanged: (mouse) => {
                if (!pressed || started || Math.abs(mouse.x - origin.x) + Math.abs(mouse.y - origin.y) < 8)
                    return
                started = true
                root.workspace.startTagDrag(root.tag, chip, origin)
            }
        }
    }

    ListView {
        objectName: "list"
        x: 240; y: 20; width: 380; height: 200
        interactive: false
        model: root.workspace
        delegate: Rectangle {
            required property var entry
            objectName: "row:" + entry.name
            width: ListView.view.width
            height: 44
            color: rowDrop.containsDrag ? "#dbeafe" : "#ffffff"
            border.color: "#cccccc"
            Text { anchors.verticalCenter: parent.verticalCenter; x: 8; text: entry.name }
            DropArea {
                id: rowDrop
                anchors.fill: parent
                keys: ["application/x-local-file-manager-tag"]
                onDropped: (drop) => {
                    root.payload = drop.getDataAsString("application/x-local-file-manager-tag")
                    root.droppedOn = entry.name
                    root.answer = root.workspace.dropTag(root.payload, entry.path)
                    drop.acceptProposedAction()
                }
            }
        }
    }

    Rectangle {
        objectName: "empty"
        x: 240; y: 300; width: 380; height: 100
        color: "#f4f4f4"
    }
}
)";

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QPoint globalCentre(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// One xdotool command line for the whole gesture: press on the chip, leave
// it in small steps (the drag starts once the grab of the chip is ready),
// travel to the target, hover there so the drop target answers the drag's
// position reports, then release.
QStringList gesture(QPoint from, QPoint to)
{
    QStringList args;
    const auto move = [&args](QPoint p) {
        args << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y())
             << QStringLiteral("sleep") << QStringLiteral("0.04");
    };
    args << QStringLiteral("mousemove") << QString::number(from.x()) << QString::number(from.y())
         << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousedown") << QStringLiteral("1")
         << QStringLiteral("sleep") << QStringLiteral("0.1");
    for (int i = 1; i <= 6; ++i)
        move(from + QPoint(3 * i, 0));
    // Time for the chip's grab and the start of the drag.
    args << QStringLiteral("sleep") << QStringLiteral("0.8");
    const QPoint start = from + QPoint(18, 0);
    for (int i = 1; i <= 20; ++i)
        move(start + (to - start) * i / 20);
    for (int i = 0; i < 25; ++i)
        move(to + QPoint(i % 2 ? 2 : -2, i % 3 - 1));
    args << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    return args;
}

QStringList taggedNames(const QString &folder, const QString &title)
{
    const QVariantMap answer = fileQuery(folder, { { u"required"_qs, QStringList { title } }, { u"sort"_qs, u"name"_qs } },
        0, 100, {});
    QStringList names;
    for (const QVariant &row : answer.value(u"items"_qs).toList())
        names.append(row.toMap().value(u"name"_qs).toString());
    return names;
}

} // namespace

class TestFileWorkspaceDrag : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server (runs under Xvfb)");
        QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty(), "xdotool is not installed");
        FileWorkspace::registerQmlTypes();
    }

    void tagDraggedWithThePointer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("tagged");
        QTest::newRow("onto the second row") << u"row:b-道路.shp"_qs << QStringList { u"b-道路.shp"_qs };
        QTest::newRow("onto the first row") << u"row:a-报告.pdf"_qs << QStringList { u"a-报告.pdf"_qs };
        QTest::newRow("released on empty space") << u"empty"_qs << QStringList();
    }
    void tagDraggedWithThePointer()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, tagged);
        FilesHomeFixture home;
        const QString folder = home.makeFolder(u"d"_qs);
        for (const QString &name : { u"a-报告.pdf"_qs, u"b-道路.shp"_qs, u"c-说明.txt"_qs })
            home.writeFile(u"d/"_qs + name, name.toUtf8());

        QQmlEngine engine;
        QQuickWindow view;
        QQmlComponent scene(&engine);
        scene.setData(kScene, QUrl::fromLocalFile(home.root() + u"/dragscene.qml"_qs));
        QScopedPointer<QQuickItem> root(qobject_cast<QQuickItem *>(scene.create()));
        QVERIFY2(root, qPrintable(scene.errorString()));
        // Created the way a files tab creates its workspace.
        QQmlComponent creator(&engine);
        creator.setData("import Tessary.Files 1.0; FileWorkspace {}", QUrl::fromLocalFile(home.root() + u"/workspace.qml"_qs));
        QScopedPointer<QObject> created(creator.create());
        auto *workspace = qobject_cast<FileWorkspace *>(created.data());
        QVERIFY2(workspace, qPrintable(creator.errorString()));
        QVERIFY(workspace->navigate(folder));
        QVERIFY(waitListed(*workspace));
        QCOMPARE(workspace->rowCount(), 3);
        workspace->configure({ { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } });
        QVERIFY(waitListed(*workspace));
        root->setProperty("workspace", QVariant::fromValue<QObject *>(workspace));

        root->setParentItem(view.contentItem());
        view.resize(int(root->width()), int(root->height()));
        view.setFlags(Qt::Window | Qt::FramelessWindowHint);
        view.setPosition(40, 40);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *chip = findItem(root.get(), u"chip"_qs);
        QVERIFY(chip);
        QQuickItem *drop = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (drop = findItem(root.get(), target)) != nullptr; }, 30000));
        QTest::qWait(200);

        QSignalSpy active(workspace, &FileWorkspace::tagDragActiveChanged);
        QSignalSpy finished(workspace, &FileWorkspace::commandFinished);
        QProcess pointer;
        pointer.start(u"xdotool"_qs, gesture(globalCentre(chip), globalCentre(drop)));
        QVERIFY2(pointer.waitForStarted(5000), "xdotool did not start");
        // The drag's own event loop runs inside this wait until the release.
        QVERIFY(QTest::qWaitFor([&] { return pointer.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(pointer.exitCode(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return !workspace->isTagDragActive(); }, 5000), "the drag did not end");
        // The drag really ran through QDrag: on, then off again.
        QCOMPARE(active.count(), 2);

        if (tagged.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(root->property("droppedOn").toString(), QString());
            QCOMPARE(finished.count(), 0);
            QCOMPARE(taggedNames(folder, u"现场照片"_qs), QStringList());
            return;
        }
        QCOMPARE(root->property("droppedOn").toString(), tagged.first());
        // What crossed the drag is the tag's payload, byte for byte.
        QCOMPARE(root->property("payload").toString().toUtf8(),
            tagDragPayload({ { u"title"_qs, u"现场照片"_qs }, { u"color"_qs, u"#112233"_qs },
                               { u"textColor"_qs, u"#ffffff"_qs } },
                QDateTime::currentDateTime()));
        const QVariantMap answer = root->property("answer").toMap();
        QCOMPARE(answer, (QVariantMap { { u"ok"_qs, true }, { u"pending"_qs, true } }));
        const QVariantMap result = waitCommand(*workspace, finished);
        QVERIFY2(result.value(u"ok"_qs).toBool(), describe(result).constData());
        // In the file store, on the dropped-on file only, with its colours.
        QCOMPARE(taggedNames(folder, u"现场照片"_qs), tagged);
        const QVariantList tags = workspace->item(rowOf(*workspace, tagged.first())).value(u"tags"_qs).toList();
        QCOMPARE(tags.size(), 1);
        QCOMPARE(tags.first().toMap().value(u"title"_qs).toString(), u"现场照片"_qs);
        QCOMPARE(tags.first().toMap().value(u"color"_qs).toString(), u"#112233"_qs);
    }
};

QTEST_MAIN(TestFileWorkspaceDrag)
#include "tst_fileworkspacedrag.moc"

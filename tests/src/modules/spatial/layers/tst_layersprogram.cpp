// The layer panel in the real program on an X server, worked through real
// pointer and key events (xdotool through XTEST) on the Natural Earth cities
// loaded at start: a layer created through the create-layer dialog with a
// typed field, the cities renamed from the row's menu, hidden by their box
// (the dots leave the map), and exported to GeoPackage by typing the path
// into the file dialog; ogrinfo reads the file back.
#include "app/qmltypes.h"
#include "app/startup.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "xinput.h"
#include "workspace/tabdragcontroller.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::EnvOverride;
using tessary::test::findItem;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;
using tessary::test::xdo;

class TestLayersProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void createLayerThroughTheDialog();
    void renameHideAndExport();

private:
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    void click(const QString &name, int button = 1);
    void clickAt(QQuickItem *target, int button = 1);
    void typeInto(const QString &name, const QString &text);
    QImage grab(QQuickItem *target) const;
    void saveShot(const QString &name) const;

    std::unique_ptr<tessary::test::ShellTestHome> m_home;
    std::vector<std::unique_ptr<EnvOverride>> m_environment;
    std::unique_ptr<WmtsServer> m_server;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
    QString m_cities;
};

namespace {

// The visible item below `root` that `accept` takes, depth first.
QQuickItem *findVisible(QQuickItem *root, const std::function<bool(QQuickItem *)> &accept)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (accept(child))
            return child;
        if (QQuickItem *found = findVisible(child, accept))
            return found;
    }
    return nullptr;
}

QString ogrinfo(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), path });
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString ogrSummary(const QString &path)
{
    QProcess process;
    process.start(
        QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path });
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pixels that differ clearly between two grabs of the same place.
int changedPixels(const QImage &before, const QImage &after)
{
    int changed = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            changed += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 60 ? 1 : 0;
        }
    }
    return changed;
}

bool near(QRgb pixel, QRgb colour)
{
    return qAbs(qRed(pixel) - qRed(colour)) <= 8 && qAbs(qGreen(pixel) - qGreen(colour)) <= 8
        && qAbs(qBlue(pixel) - qBlue(colour)) <= 8;
}

} // namespace

void TestLayersProgram::clickAt(QQuickItem *target, int button)
{
    const QPoint centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    xdo({ QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QString::number(button) });
}

void TestLayersProgram::click(const QString &name, int button)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY2((target = item(name)) && target->isVisible() && target->isEnabled(), qPrintable(name));
    QTest::qWait(100);
    clickAt(target, button);
}

void TestLayersProgram::typeInto(const QString &name, const QString &text)
{
    click(name);
    QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    // xdotool lends a spare key code to each character outside the keymap;
    // one character a call keeps it from dropping any.
    for (const QChar character : text) {
        xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QString(character) });
        QTest::qWait(40);
    }
    QTRY_COMPARE(item(name)->property("text").toString(), text);
}

QImage TestLayersProgram::grab(QQuickItem *target) const
{
    QTest::qWait(400);
    const QPoint origin = target->mapToGlobal(QPointF(0, 0)).toPoint();
    return m_window->screen()
        ->grabWindow(0, origin.x(), origin.y(), int(target->width()), int(target->height()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void TestLayersProgram::saveShot(const QString &name) const
{
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(folder);
    QTest::qWait(300);
    tessary::test::grabWindowShot(m_window).save(folder + u'/' + name);
}

void TestLayersProgram::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    m_home = std::make_unique<tessary::test::ShellTestHome>();
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("exports")));
    m_server = std::make_unique<WmtsServer>();
    QVERIFY(m_server->listen());
    m_server->setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xFFF0F0F0); });
    const auto set = [&](const char *name, const QString &value) {
        m_environment.push_back(std::make_unique<EnvOverride>(name, value.toUtf8()));
    };
    set("TESSARY_MAP_CACHE", m_home->filePath(QStringLiteral("tiles")));
    set("TESSARY_TDT_KEY", QStringLiteral("local-test-key"));
    set("TESSARY_MAP_BASE_URL", m_server->baseUrl().toString());
    tessary::test::startProgramServices();

    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    QString error;
    m_root = tessary::test::createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    QVERIFY((m_window = tessary::test::openSpatialWindow(m_root.get(), QSize(1600, 960))) != nullptr);
    QTRY_VERIFY((m_page = tessary::test::spatialMapPage(m_window)) != nullptr);
    m_document = qobject_cast<SpatialDocument *>(m_page->property("document").value<QObject *>());
    QVERIFY(m_document);

    // The cities, loaded as a user's project would hold them.
    const QVariantMap answer = m_document->executeCommand(QStringLiteral("spatial.source.load"),
        { { QStringLiteral("path"), tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")) } });
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    const QString jobId = answer.value(QStringLiteral("value")).toString();
    QTRY_VERIFY_WITH_TIMEOUT(m_document->sourceJob().value(QStringLiteral("id")).toString() == jobId
            && !m_document->sourceJob().value(QStringLiteral("busy")).toBool(),
        120000);
    m_cities = m_document->sourceJob().value(QStringLiteral("layerIds")).toList().value(0).toString();
    QVERIFY(!m_cities.isEmpty());
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + m_cities) != nullptr);
}

void TestLayersProgram::cleanupTestCase()
{
    if (m_root)
        tessary::test::closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestLayersProgram::createLayerThroughTheDialog()
{
    click(QStringLiteral("panelCreateLayer"));
    QQuickItem *name = nullptr;
    QTRY_VERIFY((name = item(QStringLiteral("layerNameInput"))) && name->hasActiveFocus());
    QCOMPARE(name->property("selectedText").toString(), QStringLiteral("新建图层"));
    // The name is selected for typing.
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Roads") });
    QTRY_COMPARE(name->property("text").toString(), QStringLiteral("Roads"));
    click(QStringLiteral("createGeometry-line"));
    click(QStringLiteral("createAddField"));
    QQuickItem *cell = nullptr;
    QTRY_VERIFY((cell = item(QStringLiteral("createField-1-name"))) && cell->hasActiveFocus());
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a") });
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("lanes") });
    QTRY_COMPARE(cell->property("text").toString(), QStringLiteral("lanes"));

    // What the user sees: the primary submit button in its colour, the
    // chosen geometry's dot.
    QQuickItem *submit = item(QStringLiteral("createLayerSubmit"));
    QVERIFY(submit);
    xdo({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") });
    const QImage button = grab(submit);
    QVERIFY2(near(button.pixel(6, button.height() / 2), qRgb(0x5d, 0x63, 0xff)),
        qPrintable(QColor(button.pixel(6, button.height() / 2)).name()));
    QQuickItem *line = item(QStringLiteral("createGeometry-line"));
    const QImage radio = grab(line);
    int dot = 0;
    for (int y = 0; y < radio.height(); ++y) {
        for (int x = 0; x < qMin(radio.width(), 16); ++x)
            dot += near(radio.pixel(x, y), qRgb(0x5d, 0x63, 0xff)) ? 1 : 0;
    }
    QVERIFY2(dot >= 30, qPrintable(QString::number(dot)));
    saveShot(QStringLiteral("layers-create-dialog.png"));

    const quint64 revision = m_document->revision();
    QSignalSpy completed(m_document, &SpatialDocument::commandCompleted);
    click(QStringLiteral("createLayerSubmit"));
    QTRY_VERIFY(!item(QStringLiteral("layerNameInput")) || !item(QStringLiteral("layerNameInput"))->isVisible());
    QCOMPARE(m_document->revision(), revision + 1);
    QVERIFY(!completed.isEmpty());
    const QVariantMap record = completed.last().at(0).toMap();
    QCOMPARE(record.value(QStringLiteral("command")).toString(), QStringLiteral("spatial.layer.create"));
    const QString created = record.value(QStringLiteral("value")).toString();
    const QVariantMap node = m_document->findNode(created).toMap().value(QStringLiteral("node")).toMap();
    QCOMPARE(node.value(QStringLiteral("name")).toString(), QStringLiteral("Roads"));
    QCOMPARE(node.value(QStringLiteral("geometryType")).toString(), QStringLiteral("line"));
    QStringList fields;
    const QVariantList descriptors
        = m_document->queryAttributes(created, {}, 0, 1).value(QStringLiteral("fields")).toList();
    for (const QVariant &field : descriptors)
        fields.append(field.toMap().value(QStringLiteral("name")).toString());
    QVERIFY2(fields.contains(QStringLiteral("lanes")), qPrintable(fields.join(u',')));
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + created) != nullptr);
}

void TestLayersProgram::renameHideAndExport()
{
    const QString row = QStringLiteral("layerNode-") + m_cities;
    // Rename from the row's menu.
    click(row, 3);
    click(QStringLiteral("layerRenameAction"));
    typeInto(QStringLiteral("renameNodeInput"), QStringLiteral("世界城市"));
    if (QTest::currentTestFailed())
        return;
    saveShot(QStringLiteral("layers-rename.png"));
    click(QStringLiteral("renameNodeSubmit"));
    QTRY_COMPARE(m_document->findNode(m_cities).toMap().value(QStringLiteral("node")).toMap().value(
                     QStringLiteral("name")).toString(),
        QStringLiteral("世界城市"));
    QTRY_COMPARE(item(QStringLiteral("layerNodeName-") + m_cities)->property("text").toString(),
        QStringLiteral("世界城市"));

    // Hidden by its box: the dots leave the map.
    QQuickItem *map = findItem(m_page, QStringLiteral("spatialMapCanvas"));
    if (!map)
        map = m_page;
    const QImage shown = grab(map);
    click(QStringLiteral("nodeVisibility-") + m_cities);
    QTRY_COMPARE(m_document->findNode(m_cities).toMap().value(QStringLiteral("node")).toMap().value(
                     QStringLiteral("checkState")).toInt(),
        0);
    const QImage hidden = grab(map);
    saveShot(QStringLiteral("layers-hidden.png"));
    const int changed = changedPixels(shown, hidden);
    QVERIFY2(changed >= 243, qPrintable(QString::number(changed)));

    // Exported to GeoPackage: its filter chosen, the path typed.
    click(row, 3);
    QTRY_VERIFY(item(QStringLiteral("layerExportAction")) && item(QStringLiteral("layerExportAction"))->isVisible());
    saveShot(QStringLiteral("layers-menu.png"));
    click(QStringLiteral("layerExportAction"));
    QQuickItem *filters = nullptr;
    QTRY_VERIFY((filters = findVisible(m_window->contentItem(), [](QQuickItem *candidate) {
        return candidate->inherits("QQuickComboBox")
            && candidate->property("model").toStringList().contains(QStringLiteral("GeoPackage (*.gpkg)"));
    })) != nullptr);
    clickAt(filters);
    QQuickItem *entry = nullptr;
    QTRY_VERIFY((entry = findVisible(m_window->contentItem(), [](QQuickItem *candidate) {
        return candidate->inherits("QQuickItemDelegate")
            && candidate->property("text").toString() == QLatin1String("GeoPackage (*.gpkg)");
    })) != nullptr);
    clickAt(entry);
    QTRY_COMPARE(filters->property("displayText").toString(), QStringLiteral("GeoPackage (*.gpkg)"));
    const QString target = m_home->filePath(QStringLiteral("exports/world-cities.gpkg"));
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+l") });
    QQuickItem *pathField = nullptr;
    QTRY_VERIFY((pathField = findVisible(m_window->contentItem(), [](QQuickItem *candidate) {
        return candidate->inherits("QQuickTextField") && candidate->hasActiveFocus();
    })) != nullptr);
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), target });
    QTRY_COMPARE(pathField->property("text").toString(), target);
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY(item(QStringLiteral("vectorExportStatusMessage"))
        && item(QStringLiteral("vectorExportStatusMessage"))->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    QVERIFY(QFileInfo::exists(target));
    const QString summary = ogrSummary(target);
    QVERIFY2(summary.contains(QStringLiteral("Feature Count: 243")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Layer name: 世界城市")), qPrintable(summary));
    const QString rows = ogrinfo(target);
    QCOMPARE(rows.count(QStringLiteral("  POINT (")), 243);
    for (const char *city : { "Tokyo", "Paris", "Nairobi" })
        QVERIFY2(rows.contains(QStringLiteral("name (String) = ") + QLatin1String(city)), city);
}

QTEST_MAIN(TestLayersProgram)
#include "tst_layersprogram.moc"

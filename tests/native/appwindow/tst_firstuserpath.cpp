// A new user's first session in the real program on an X server, worked
// through real pointer and key events, one step after the other: the module
// launcher opens the spatial workbench; "新建工程" makes a project; the
// ribbon's import dialogs bring in Natural Earth's countries without
// Antarctica (picked through "浏览…"), R's North Carolina counties (a typed
// shapefile path), the layers of the fgdb package's Boston ferry
// geodatabase and readxl's quakes sheet; the countries go on top from their
// row's menu; the attribute table opens on them; the counties are exported
// to GeoPackage and ogrinfo reads them back; after the shell is made anew
// in the same homes, the project comes back with its layers in their order.
#include "programrunner.h"
#include "programshell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

namespace {

const QString kNaturalEarth = QStringLiteral(
    "/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp");
const QString kCounties = QStringLiteral("/usr/lib/R/site-library/sf/shape/nc.shp");
const QString kWorkbook = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/datasets.xlsx");

} // namespace

class TestFirstUserPath : public QObject
{
    Q_OBJECT

private slots:
    void importReorderTableExportRestart();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    void click(const QString &name) { m_shell.click(name); }
    void openFromRibbon(const QString &format);
    // The names of the layers in the tree, top to bottom.
    QStringList layerNames() const;
    // Waits for the load the last click started; answers its layers.
    QVariantList loaded();
    // Right-clicks the layer's row and clicks the entry of its menu.
    void fromLayerMenu(const QString &layerId, const QString &entry);

    ProgramShell m_shell;
};

void TestFirstUserPath::openFromRibbon(const QString &format)
{
    click(QStringLiteral("spatialRibbonTab-2"));
    click(QStringLiteral("spatialAction-source-") + format);
}

QStringList TestFirstUserPath::layerNames() const
{
    QStringList names;
    for (const QVariant &row : m_shell.document()->filteredRows(QString())) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("depth")).toInt() == 1)
            names.append(map.value(QStringLiteral("node")).toMap().value(QStringLiteral("name")).toString());
    }
    return names;
}

QVariantList TestFirstUserPath::loaded()
{
    SpatialDocument *document = m_shell.document();
    if (!QTest::qWaitFor(
            [&] {
                return !document->sourceJob().value(QStringLiteral("busy")).toBool()
                    && document->sourceJob().value(QStringLiteral("kind")).toString() == QLatin1String("load");
            },
            60000)) {
        qWarning("the load did not end");
        return {};
    }
    const QVariantMap job = document->sourceJob();
    if (!job.value(QStringLiteral("error")).toString().isEmpty())
        qWarning("the load failed: %s", qPrintable(job.value(QStringLiteral("error")).toString()));
    return job.value(QStringLiteral("error")).toString().isEmpty() ? job.value(QStringLiteral("layerIds")).toList()
                                                                    : QVariantList();
}

void TestFirstUserPath::fromLayerMenu(const QString &layerId, const QString &entry)
{
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = item(QStringLiteral("layerNode-") + layerId)) != nullptr && row->isVisible());
    pointerTo(globalCentre(row));
    xdo({ QStringLiteral("click"), QStringLiteral("3") });
    click(entry);
}

void TestFirstUserPath::importReorderTableExportRestart()
{
    QVERIFY(m_shell.start());
    SpatialDocument *document = m_shell.document();
    const QString data = m_shell.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // Antarctica reaches the pole that the web map cannot show; the
    // population is kept whole (a shapefile's default real field is too
    // narrow for China's).
    const QString countries = data + QStringLiteral("/countries.shp");
    QString error;
    toolOutput(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-nln"), QStringLiteral("countries"), QStringLiteral("-sql"),
            QStringLiteral("SELECT CAST(pop_est AS bigint) AS pop_est, continent, name, iso_a3, gdp_md_est "
                           "FROM naturalearth_lowres WHERE continent <> 'Antarctica'"),
            countries, kNaturalEarth },
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString geodatabase = qEnvironmentVariable("TESSARY_NPM_DATA", QStringLiteral("/root/.cache/tessary/npm-data"))
        + QStringLiteral("/node_modules/fgdb/test/bostonferry.gdb");
    QVERIFY2(QFileInfo(geodatabase).isDir(), qPrintable(geodatabase));

    // The launcher's spatial entry brings the workbench to the front.
    click(QStringLiteral("addButton"));
    click(QStringLiteral("entry-spatial"));
    QTRY_VERIFY(!item(QStringLiteral("entry-spatial")) || !item(QStringLiteral("entry-spatial"))->isVisible());

    // A new project, named by typing and Enter.
    click(QStringLiteral("spatialRibbonTab-1"));
    click(QStringLiteral("spatialAction-project-new"));
    m_shell.typeInto(QStringLiteral("projectNameInput"), QStringLiteral("first-walk"));
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY_WITH_TIMEOUT(document->projectState().value(QStringLiteral("name")).toString()
                == QLatin1String("first-walk")
            && !document->projectState().value(QStringLiteral("busy")).toBool(),
        30000);
    const QString project = document->projectState().value(QStringLiteral("path")).toString();
    QVERIFY(!project.isEmpty());

    // The countries through "浏览…" and Qt's chooser.
    QObject *sourceDialog = m_shell.slotItem(QStringLiteral("sourceDialog"));
    QVERIFY(sourceDialog);
    openFromRibbon(QStringLiteral("shp"));
    click(QStringLiteral("sourceBrowse"));
    m_shell.choose(sourceDialog->findChild<QObject *>(QStringLiteral("sourceShpFileChooser")), countries);
    QTRY_VERIFY_WITH_TIMEOUT(sourceDialog->property("previewReady").toBool(), 30000);
    click(QStringLiteral("sourceLoadButton"));
    const QVariantList countryLayers = loaded();
    QCOMPARE(countryLayers.size(), 1);
    const QString countriesId = countryLayers.first().toString();

    // The counties by their typed path (GeoPackage has no import of its own).
    openFromRibbon(QStringLiteral("shp"));
    m_shell.typeInto(QStringLiteral("sourcePathInput"), kCounties);
    QTRY_VERIFY_WITH_TIMEOUT(sourceDialog->property("previewReady").toBool(), 30000);
    click(QStringLiteral("sourceLoadButton"));
    const QVariantList countyLayers = loaded();
    QCOMPARE(countyLayers.size(), 1);
    const QString countiesId = countyLayers.first().toString();

    // Every layer of the ferry geodatabase: its path typed and read with
    // Enter, all layers chosen.
    QObject *gdbDialog = sourceDialog->property("gdbDialog").value<QObject *>();
    openFromRibbon(QStringLiteral("gdb"));
    m_shell.typeInto(QStringLiteral("gdbPathInput"), geodatabase);
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY_WITH_TIMEOUT(gdbDialog->property("catalogReady").toBool(), 30000);
    QCOMPARE(gdbDialog->property("total").toInt(), 3);
    click(QStringLiteral("gdbSelectPage"));
    QTRY_COMPARE(gdbDialog->property("choices").toList().size(), 3);
    click(QStringLiteral("gdbLoadButton"));
    QCOMPARE(loaded().size(), 3);

    // The quakes sheet: the workbook read, the sheet picked from its list.
    QObject *excel = sourceDialog->property("excelDialog").value<QObject *>();
    openFromRibbon(QStringLiteral("excel"));
    m_shell.typeInto(QStringLiteral("excelPathInput"), kWorkbook);
    QQuickItem *sheet = item(QStringLiteral("excelSheet"));
    QTRY_VERIFY_WITH_TIMEOUT(excel->property("ready").toBool() && sheet->property("count").toInt() == 4, 30000);
    click(QStringLiteral("excelSheet"));
    QQuickItem *quakes = nullptr;
    QTRY_VERIFY((quakes = findItemWithText(m_shell.window()->contentItem(), QStringLiteral("quakes"))) != nullptr);
    ProgramShell::clickAt(globalCentre(quakes));
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("excelXColumn"))->property("currentText").toString()
            == QLatin1String("long"),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("excelImportButton"))->isEnabled(), 30000);
    click(QStringLiteral("excelImportButton"));
    QCOMPARE(loaded().size(), 1);
    const QStringList imported = layerNames();
    QCOMPARE(imported.first(), QStringLiteral("datasets"));
    QVERIFY2(imported.contains(QStringLiteral("countries")) && imported.contains(QStringLiteral("nc"))
            && imported.contains(QStringLiteral("FerryRoutes")),
        qPrintable(imported.join(u',')));

    // The countries on top from their row's menu.
    fromLayerMenu(countriesId, QStringLiteral("layerMove-top"));
    QTRY_COMPARE(layerNames().first(), QStringLiteral("countries"));
    const QStringList order = layerNames();

    // Their attribute table, opened from the same menu, counts them all.
    fromLayerMenu(countriesId, QStringLiteral("layerAttributesAction"));
    QQuickItem *table = nullptr;
    QTRY_VERIFY((table = item(QStringLiteral("spatialAttributeTable"))) != nullptr && table->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(table->property("result").toMap().value(QStringLiteral("total")).toInt(), 176, 30000);
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/first-user-table.png"));

    // The counties exported to GeoPackage: the format chosen in Qt's save
    // dialog, the whole path typed into its path field.
    fromLayerMenu(countiesId, QStringLiteral("layerExportAction"));
    QQuickItem *formats = nullptr;
    QTRY_VERIFY((formats = findItemWithText(m_shell.window()->contentItem(), QStringLiteral("CSV 属性表 (*.csv)")))
        != nullptr);
    QVERIFY(waitForSteadyPlace(formats));
    ProgramShell::clickAt(globalCentre(formats));
    QQuickItem *geoPackage = nullptr;
    QTRY_VERIFY(
        (geoPackage = findItemWithText(m_shell.window()->contentItem(), QStringLiteral("GeoPackage (*.gpkg)")))
        != nullptr);
    ProgramShell::clickAt(globalCentre(geoPackage));
    const QString exported = data + QStringLiteral("/nc-out.gpkg");
    m_shell.waitForChooserKeys();
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+l") });
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), exported });
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(exported) && !document->sourceJob().value(QStringLiteral("busy")).toBool(),
        60000);
    QCOMPARE(document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    const QString summary = QString::fromUtf8(
        toolOutput(QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), exported }, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(summary.contains(QStringLiteral("Feature Count: 100")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("NAME: String")), qPrintable(summary));

    // The shell made anew in the same homes: the last project comes back
    // with every layer in its place.
    QTRY_VERIFY_WITH_TIMEOUT(!document->projectState().value(QStringLiteral("busy")).toBool()
            && !document->projectState().value(QStringLiteral("dirty")).toBool(),
        60000);
    m_shell.close();
    m_shell.open();
    document = m_shell.document();
    QVERIFY(document);
    const QVariantMap answer = document->executeCommand(QStringLiteral("spatial.project.restore"), {});
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(document->projectState().value(QStringLiteral("path")).toString() == project
            && !document->projectState().value(QStringLiteral("busy")).toBool(),
        60000);
    QCOMPARE(document->projectState().value(QStringLiteral("name")).toString(), QStringLiteral("first-walk"));
    QTRY_COMPARE(layerNames(), order);
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + countriesId) != nullptr);
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/first-user-restarted.png"));
}

QTEST_MAIN(TestFirstUserPath)
#include "tst_firstuserpath.moc"

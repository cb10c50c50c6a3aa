// Copy, cut and paste between loaded real layers: Natural Earth countries of
// Africa and Asia from a shapefile, and Europe's as a GeoPackage with fields
// of its own. What a paste writes is exported and read back with GDAL.

#include "documentfixture.h"
#include "ogrfeatures.h"
#include "sourcejobfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::TempFolder;

namespace {

// Builds one row of the paste command's "mappings": a field of the copied layer and the field it
// becomes in the target layer. An empty `target` drops the field.
QVariantMap mapping(const QString &layer, const QString &source, const QString &target)
{
    return { { QStringLiteral("sourceLayerId"), layer }, { QStringLiteral("source"), source },
        { QStringLiteral("target"), target } };
}

// Central Africa: a dozen whole countries of the shapefile layer, none of
// Europe.
const QVariantList kRing { QVariantList { 10.0, -10.0 }, QVariantList { 30.0, -10.0 }, QVariantList { 30.0, 10.0 },
    QVariantList { 10.0, 10.0 } };

} // namespace

// Each test opens both source files in a fresh document through load(), notes the selected
// originals, runs clipboard commands, then exports layers and compares what the files hold.
// Expected counts and values are read from the source files, not from the document, so an edit
// that goes wrong in memory cannot shift its own yardstick.
class SourcePasteTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    // Holds the two source files and every export of all tests, so each export needs a base name
    // of its own.
    TempFolder data;
    QString shapefile;
    QString geopackage;

    // The state of one test: a document and the ids its two layers got on loading. load() fills it
    // in place.
    struct Loaded
    {
        SpatialDocument document;
        QString africa;
        QString europe;
    };

    // QVERIFY returns without a value when it fails, so this is a void function that hands its
    // results back through `loaded`.
    void load(Loaded &loaded)
    {
        loaded.africa = loadSource(loaded.document, shapefile);
        loaded.europe = loadSource(loaded.document, geopackage);
        QVERIFY(!loaded.africa.isEmpty() && !loaded.europe.isEmpty());
        QVERIFY(loaded.document
                    .executeCommand(QStringLiteral("spatial.selection.region"), { { QStringLiteral("ring"), kRing } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The command's "ok" only tells that the selection was accepted; the selection itself runs
        // as a job, and the ids are complete once "busy" is gone.
        QVERIFY(QTest::qWaitFor(
            [&] { return !loaded.document.regionSelectionJob().value(QStringLiteral("busy")).toBool(); }, 120000));
        QVERIFY(loaded.document.selectedFeatureIds().size() >= 8);
    }

    // name → country (renamed), iso_a3 → code (an existing field), continent
    // as a new field, pop_est and gdp_md_est dropped.
    static QVariantMap pasteArguments(const Loaded &loaded)
    {
        // The order of the rows matters to refusalsChangeNothing(), which replaces the continent
        // row by its index, 2.
        return { { QStringLiteral("layerId"), loaded.europe },
            { QStringLiteral("mappings"),
                QVariantList { mapping(loaded.africa, QStringLiteral("name"), QStringLiteral("country")),
                    mapping(loaded.africa, QStringLiteral("iso_a3"), QStringLiteral("code")),
                    mapping(loaded.africa, QStringLiteral("continent"), QStringLiteral("continent")),
                    mapping(loaded.africa, QStringLiteral("pop_est"), QString()),
                    mapping(loaded.africa, QStringLiteral("gdp_md_est"), QString()) } } };
    }

    // Returns the path of the written shapefile, or the error text when the export failed.
    QString exportLayer(SpatialDocument &document, const QString &layerId, const QString &name)
    {
        const QString target = data.filePath(name + u".shp"_qs);
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), target } });
        // An export can fail twice: refused here at once, when no job exists to wait for, or later
        // in the job, whose own error is looked at below.
        if (!answer.value(QStringLiteral("ok")).toBool())
            return answer.value(QStringLiteral("error")).toString();
        const QVariantMap job = waitForSourceJob(document, answer.value(QStringLiteral("value")).toString());
        return job.value(QStringLiteral("error")).toString().isEmpty() ? target : job.value(QStringLiteral("error")).toString();
    }

    // The Africa features a test selected, by name, as the shapefile has them.
    QHash<QString, FileFeature> selectedOriginals(const Loaded &loaded)
    {
        // Matches the file's features with the current selection, so the tests call it right after
        // load(), before any clipboard command.
        const QHash<QString, FileFeature> all = readFeatures(shapefile);
        QSet<qint64> rows;
        const QString prefix = loaded.africa + u"/source/"_qs;
        // An id is the layer id, "/source/" and a row number: for a layer "L", "L/source/7" gives
        // row 7.
        for (const QString &id : loaded.document.selectedFeatureIds())
            rows.insert(id.mid(prefix.size()).toLongLong());
        QHash<QString, FileFeature> selected;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            // Shapefile feature ids count from 0 and the document's rows from 1, so row 7 is the
            // feature with fid 6.
            if (rows.contains(it->fid + 1))
                selected.insert(it.key(), *it);
        }
        return selected;
    }

    // The pasted features in an export of the Europe layer: their fields
    // renamed, the new one filled, geometry equal to the originals.
    void checkPasted(const QString &exported, const QHash<QString, FileFeature> &originals, int europeCount)
    {
        // The paste turned "name" into "country", so keying by "country" gives pasted features the
        // same keys as `originals`, which is keyed by the shapefile's names.
        const QHash<QString, FileFeature> written = readFeatures(exported, "country");
        // The hash holds one entry per country name, so the sum also needs every pasted name to
        // differ from Europe's own.
        QCOMPARE(written.size(), europeCount + originals.size());
        int pasted = 0;
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            if (!originals.contains(it.key())) {
                // Europe's own features had no continent before the paste, and the new field must
                // not give them one.
                QVERIFY2(!it->fields.contains(u"continent"_qs), qPrintable(it.key()));
                continue;
            }
            ++pasted;
            const FileFeature &original = originals.value(it.key());
            QCOMPARE(it->fields.value(u"code"_qs), original.fields.value(u"iso_a3"_qs));
            // The shapefile holds Asia too, but the selected region lies wholly in Africa, so one
            // constant fits every pasted feature.
            QCOMPARE(it->fields.value(u"continent"_qs).toString(), u"Africa"_qs);
            QVERIFY(!it->fields.contains(u"pop_est"_qs) && !it->fields.contains(u"gdp_md_est"_qs));
            // The sizes must agree before the loop indexes both lists with one `i`. Vertices are
            // compared pairwise, so their order has to survive as well.
            QCOMPARE(it->vertices.size(), original.vertices.size());
            for (qsizetype i = 0; i < it->vertices.size(); ++i) {
                // The coordinates are degrees; 1e-9 of a degree is about 0.1 mm on the ground at
                // the equator, room for rounding but not for a real shift.
                QVERIFY2(std::abs(it->vertices[i].x() - original.vertices[i].x()) < 1e-9
                        && std::abs(it->vertices[i].y() - original.vertices[i].y()) < 1e-9,
                    qPrintable(u"%1 vertex %2"_qs.arg(it.key()).arg(i)));
            }
        }
        // The total alone would still fit if a wrong name stood in for a missing original; this
        // count makes sure each original was found.
        QCOMPARE(pasted, int(originals.size()));
    }

private slots:
    void initTestCase()
    {
        environment.isolate();
        shapefile = data.filePath(QStringLiteral("africa-asia.shp"));
        writeCountries(shapefile);
        geopackage = data.filePath(QStringLiteral("europe.gpkg"));
        // The SQL renames the fields, so the two layers share no attribute name and a paste has to
        // go by its mappings. MULTIPOLYGON gives single-part and multi-part countries one geometry
        // type.
        runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("GPKG"), geopackage,
                tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")), QStringLiteral("-dialect"),
                QStringLiteral("SQLite"), QStringLiteral("-sql"),
                QStringLiteral("SELECT name AS country, iso_a3 AS code, geometry FROM naturalearth_lowres "
                               "WHERE continent = 'Europe' AND name <> 'Russia'"),
                QStringLiteral("-nln"), QStringLiteral("europe"), QStringLiteral("-nlt"),
                QStringLiteral("MULTIPOLYGON") });
    }

    void copyFromAShapefileIntoAGeoPackage()
    {
        Loaded loaded;
        load(loaded);
        const QHash<QString, FileFeature> originals = selectedOriginals(loaded);
        const int europeCount = int(readFeatures(geopackage, "country").size());
        QVERIFY(loaded.document.executeCommand(QStringLiteral("spatial.selection.copy")).value(QStringLiteral("ok")).toBool());
        const QVariantMap pasted
            = loaded.document.executeCommand(QStringLiteral("spatial.selection.paste"), pasteArguments(loaded));
        QVERIFY2(pasted.value(QStringLiteral("ok")).toBool(), qPrintable(pasted.value(QStringLiteral("error")).toString()));
        // The paste answers with a list holding one entry per pasted feature.
        QCOMPARE(pasted.value(QStringLiteral("value")).toStringList().size(), originals.size());

        checkPasted(exportLayer(loaded.document, loaded.europe, u"europe-pasted"_qs), originals, europeCount);
        // A copy leaves its source as it was.
        QCOMPARE(readFeatures(exportLayer(loaded.document, loaded.africa, u"africa-after-copy"_qs)).size(),
            readFeatures(shapefile).size());
    }

    void cutAndPasteBetweenSourceLayers()
    {
        Loaded loaded;
        load(loaded);
        const QHash<QString, FileFeature> originals = selectedOriginals(loaded);
        // Both counts come from the untouched source files and serve twice: after the paste and
        // again after the undo.
        const int europeCount = int(readFeatures(geopackage, "country").size());
        const int africaCount = int(readFeatures(shapefile).size());
        QVERIFY(loaded.document.executeCommand(QStringLiteral("spatial.selection.cut")).value(QStringLiteral("ok")).toBool());
        QVERIFY(loaded.document.executeCommand(QStringLiteral("spatial.selection.paste"), pasteArguments(loaded))
                    .value(QStringLiteral("ok"))
                    .toBool());

        checkPasted(exportLayer(loaded.document, loaded.europe, u"europe-cut"_qs), originals, europeCount);
        const QHash<QString, FileFeature> rest = readFeatures(exportLayer(loaded.document, loaded.africa, u"africa-cut"_qs));
        QCOMPARE(rest.size(), africaCount - originals.size());
        // The count would also fit if the wrong countries had gone, so each cut name is looked
        // for.
        for (const QString &name : originals.keys())
            QVERIFY2(!rest.contains(name), qPrintable(name));

        // One undo step brings both layers back.
        QVERIFY(loaded.document.executeCommand(QStringLiteral("spatial.history.undo")).value(QStringLiteral("ok")).toBool());
        // Cut and paste were two commands, yet a single undo must reverse both. If it took back
        // only the additions to Europe, this count would still be short by the cut features.
        QCOMPARE(readFeatures(exportLayer(loaded.document, loaded.africa, u"africa-undone"_qs)).size(), africaCount);
        QCOMPARE(readFeatures(exportLayer(loaded.document, loaded.europe, u"europe-undone"_qs), "country").size(),
            europeCount);
    }

    // A refused paste changes neither the document nor the clipboard.
    void refusalsChangeNothing_data()
    {
        // `target` is the field that "continent" is mapped to; the other rows stay valid, so the
        // refusal can only come from this one.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::newRow("new field with a digit first") << QStringLiteral("1st") << QStringLiteral("invalid_layer_field:0:name");
        // "iso_a3" already goes to "code", and "CODE" differs from it only in case, so the two
        // count as one target.
        QTest::newRow("two fields into one") << QStringLiteral("CODE") << QStringLiteral("duplicate_paste_target:code");
    }

    void refusalsChangeNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, error);
        Loaded loaded;
        load(loaded);
        QVERIFY(loaded.document.executeCommand(QStringLiteral("spatial.selection.cut")).value(QStringLiteral("ok")).toBool());
        // The snapshots are taken after the cut, so that only what the refused paste does can make
        // them differ.
        const QVariantMap clipboard = loaded.document.clipboardState();
        const quint64 revision = loaded.document.revision();
        const QStringList selection = loaded.document.selectedFeatureIds();
        QVariantMap arguments = pasteArguments(loaded);
        QVariantList rows = arguments.value(QStringLiteral("mappings")).toList();
        // `rows` is a copy of the list inside `arguments`, so the changed row takes effect only
        // once the list is inserted again.
        rows[2] = mapping(loaded.africa, QStringLiteral("continent"), target);
        arguments.insert(QStringLiteral("mappings"), rows);
        QCOMPARE(loaded.document.executeCommand(QStringLiteral("spatial.selection.paste"), arguments)
                     .value(QStringLiteral("error"))
                     .toString(),
            error);
        // An unchanged revision shows that no part of the paste was applied before the refusal.
        QCOMPARE(loaded.document.revision(), revision);
        QCOMPARE(loaded.document.clipboardState(), clipboard);
        QCOMPARE(loaded.document.selectedFeatureIds(), selection);
        // The target in the file name keeps the exports of the two data rows apart.
        QCOMPARE(readFeatures(exportLayer(loaded.document, loaded.europe, u"europe-refused-"_qs + target), "country").size(),
            readFeatures(geopackage, "country").size());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it for
// the test to link.
QTEST_MAIN(SourcePasteTest)
#include "tst_sourcepaste.moc"

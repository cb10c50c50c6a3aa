/*
 * Exports small point, polygon and real-world sources to shapefile groups and checks what arrives
 * on disk, mostly by reading it back with GDAL's command line tools, so that the exporter is not
 * its own judge. A test builds a source cache or takes the shared five-row one, runs exportSource
 * on it, either with edits or with a producer that hands over records through a sink, and compares
 * the returned error, which is empty on success. A refused export must also leave the destination
 * folder as it was. The limits of DBF text, numbers and field names are driven by data tables. The
 * same executable also serves as the child process for the test that kills an export, and main
 * decides between the two roles.
 */
#include "../query/sourcecachefixture.h"
#include "common/processconstants.h"
#include "nonregularfiles.h"
#include "pausedpublication.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/rewrite/sourceshapefileexport.h"
#include "testsupport.h"
#include "unreadablefolder.h"
#include "worklookalikes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace tessary::spatial;
using namespace tessary::test::query;
using tessary::test::TempFolder;

namespace {

// First argument that turns this executable into the held child. killedExportsAreCleanedUp passes
// it on and main compares against it, so both ends share this one constant.
const char kHeldExport[] = "--held-export";

// On failure the tool's error text is returned in place of its output. The callers' contains()
// checks then fail, and those made with QVERIFY2 print the reason instead of an empty string.
QString ogrinfo(const QStringList &arguments)
{
    QString error;
    const QByteArray output = runProgram(QStringLiteral("ogrinfo"), arguments, error);
    return error.isEmpty() ? QString::fromUtf8(output) : error;
}

// "name (Type) = value" lines of every feature, in order, for one field.
QStringList fieldValues(const QString &shp, const QString &field)
{
    // The layer of a shapefile is called after its file without the suffix. It is quoted in the
    // SQL because a name such as "南京 points" holds a space.
    const QString layer = QFileInfo(shp).completeBaseName();
    return ogrSqlColumn(shp, QStringLiteral("SELECT * FROM \"%1\"").arg(layer), field);
}

// A real with both width and decimals declared, 12 and 3. The exporter must keep these as the
// column "Real (12.3)", and the quarters that initTestCase stores in it, 0.25 to 1.25, fit three
// decimals exactly.
QVariantMap ratioField()
{
    QVariantMap field = fieldDefinition(QStringLiteral("ratio"), QStringLiteral("Double"), 12);
    field.insert(QStringLiteral("precision"), 3);
    return field;
}

// Hidden entries are included because the exporter's private folders begin with a dot. Without
// them a leftover would go unseen and the checks for an empty folder would prove nothing. The
// order by name lets a listing be compared with a fixed list.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Exports one point with `attributes` from a record producer; the answer of
// the export.
QString exportOneRecord(const SpatialSource &source, const QString &shp, const QVariantMap &attributes)
{
    // The producer holds the attributes by reference, so it must run before exportSource returns.
    // With a producer given, the source supplies the fields, the encoding and the CRS, while its
    // stored rows stay out of the file.
    return exportSource(source, {}, shp, std::make_shared<SourceTaskControl>(),
        [&](const ExportRecordSink &sink) { sink(pointAt(1, 1), attributes); });
}

// The second process of killedExportsAreCleanedUp: exports two points to
// argv[2], held after the first one until its parent lets it go on.
int heldExport(int argc, char **argv)
{
    // The child is a full process of its own and needs its own application object and source
    // cache. The parent tells it nothing but the destination.
    QCoreApplication app(argc, argv);
    TempFolder cache;
    const auto source = buildSourceCache(cache.filePath(QStringLiteral("points")), 1,
        { fieldDefinition(QStringLiteral("n"), QStringLiteral("Integer64"), 10) }, {});
    // The wait sits between two records, so the child stops when its private folder, claim and
    // lock exist and part of the data has been handed over, but nothing is published. Killing it
    // here leaves a half-written export behind, and letting it go on must still give a group of
    // two points.
    const QString error = exportSource(*source, {}, QString::fromLocal8Bit(argv[2]),
        std::make_shared<SourceTaskControl>(), [](const ExportRecordSink &sink) {
            sink(pointAt(1, 1), { { QStringLiteral("n"), 1 } });
            tessary::test::waitAtPublication(QString());
            sink(pointAt(2, 2), { { QStringLiteral("n"), 2 } });
        });
    // The parent reads this line from standard output: live.resume() must return exactly "ok" and
    // a line feed. An error text in its place shows up in the parent's comparison.
    std::printf("%s\n", error.isEmpty() ? "ok" : qPrintable(error));
    return error.isEmpty() ? 0 : 1;
}

// The names of one complete published group for a base name without suffix, already in
// alphabetical order. Lock files and private folders do not belong to it, so an expected listing
// built from this also proves that those are gone.
QStringList shapefileGroup(const QString &base)
{
    QStringList group;
    for (const char *suffix : { ".cpg", ".dbf", ".prj", ".shp", ".shx" })
        group.append(base + QLatin1String(suffix));
    return group;
}

} // namespace

class TestSourceShapefileExport : public QObject
{
    Q_OBJECT
private:
    // Declared before m_points on purpose: members are destroyed in reverse order, so the source
    // is let go before the folder its cache was built in.
    TempFolder m_folder;
    std::shared_ptr<SpatialSource> m_points;

private slots:
    // Builds the source that many tests share. They pass it to exportSource without changing it,
    // so they do not depend on each other's order. A skip here skips the whole class, since hardly
    // a check could be made without ogrinfo.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
            QSKIP("gdal-bin is not installed");
        QList<FixtureRow> rows;
        // Row i has n = 10i, day 2024-02-(24+i), ratio i/4 and the point (118.7 + 0.01i, 32.06),
        // and ok is true for odd i. Row 5 therefore falls on the leap day, 2024-02-29. The
        // expected values in the tests follow from these formulas.
        for (int i = 1; i <= 5; ++i) {
            QVariantMap attributes { { QStringLiteral("n"), qint64(i * 10) },
                { QStringLiteral("label"), QStringLiteral("第%1号").arg(i) }, { QStringLiteral("ok"), i % 2 == 1 },
                { QStringLiteral("day"), QStringLiteral("2024-02-%1").arg(i + 24) },
                { QStringLiteral("ratio"), i / 4.0 } };
            // One row lacks an attribute altogether, to check that a missing value is read back as
            // null and not as an empty text.
            if (i == 3)
                attributes.remove(QStringLiteral("label"));
            rows.append(FixtureRow { attributes, pointAt(118.7 + i * 0.01, 32.06) });
        }
        m_points = buildSourceCache(m_folder.filePath(QStringLiteral("points")), 1,
            { fieldDefinition(QStringLiteral("n"), QStringLiteral("Integer64"), 10),
                fieldDefinition(QStringLiteral("label"), QStringLiteral("String"), 254),
                fieldDefinition(QStringLiteral("ok"), QStringLiteral("Boolean"), 5),
                fieldDefinition(QStringLiteral("day"), QStringLiteral("Date")), ratioField() },
            rows);
    }

    void writesTheLayerWithItsEdits()
    {
        // Covers removed, changed and added rows in one export. Positive keys are stored rows
        // counted from 1, negative keys are rows the user added. Of 5 stored rows one is removed
        // and two are added, so 5 - 1 + 2 = 6 features are expected.
        TempFolder out;
        SourceEdits edits;
        edits.removed.insert(2);
        // This node carries attributes but no geometry, so the export has to take the point from
        // the stored row. Its attributes give just n and label.
        SpatialNode changed = editedNode(QStringLiteral("f-4"), QStringLiteral("四"),
            { { QStringLiteral("n"), qint64(400) }, { QStringLiteral("label"), QStringLiteral("改") } });
        edits.changes.insert(4, changed);
        // The added rows set a label and no n, which must come out as null. Key -1 is inserted
        // before -2, yet the file has -2 first: the order of the keys decides, not that of the
        // insertions.
        edits.changes.insert(-1,
            editedNode(QStringLiteral("a1"), QStringLiteral("新一"),
                { { QStringLiteral("label"), QStringLiteral("新一") } }, {}, { QPointF(120, 30) }));
        edits.changes.insert(-2,
            editedNode(QStringLiteral("a2"), QStringLiteral("新二"),
                { { QStringLiteral("label"), QStringLiteral("新二") } }, {}, { QPointF(121, 31) }));
        auto control = std::make_shared<SourceTaskControl>();
        const QString shp = out.filePath(QStringLiteral("南京 points.shp"));
        QCOMPARE(exportSource(*m_points, edits, shp, control, {}), QString());
        QCOMPARE(control->progress.load(), 100);
        // The complete listing is compared, not just the presence of the five files, so a lock or
        // private folder left behind after success fails here too. The base name with a space and
        // Chinese characters has to survive in every suffix.
        QCOMPARE(folderEntries(out.path()),
            (QStringList { QStringLiteral("南京 points.cpg"), QStringLiteral("南京 points.dbf"),
                QStringLiteral("南京 points.prj"), QStringLiteral("南京 points.shp"),
                QStringLiteral("南京 points.shx") }));
        // The .cpg file tells readers the encoding of the DBF. It is trimmed so that a line end
        // after the name does not matter.
        QFile cpg(out.filePath(QStringLiteral("南京 points.cpg")));
        QVERIFY(cpg.open(QIODevice::ReadOnly));
        QCOMPARE(cpg.readAll().trimmed(), QByteArray("UTF-8"));

        const QString summary = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), shp });
        QVERIFY2(summary.contains(QStringLiteral("Feature Count: 6")), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("Geometry: Point")));
        // KVR_NAME is a column the export puts before the source's own fields, for the row's name.
        // DBF output has no boolean here: the field becomes a text of 5 characters, just enough
        // for "false".
        for (const char *field : { "KVR_NAME: String (254.0)", "n: Integer64 (10.0)", "label: String (254.0)",
                 "ok: String (5.0)", "day: Date (10.0)", "ratio: Real (12.3)" })
            QVERIFY2(summary.contains(QString::fromUtf8(field)), field);
        // Row 2 left out, row 4 edited in its place, added rows after, -2 first.
        QCOMPARE(fieldValues(shp, QStringLiteral("label")),
            (QStringList { QStringLiteral("第1号"), QStringLiteral("(null)"), QStringLiteral("改"),
                QStringLiteral("第5号"), QStringLiteral("新二"), QStringLiteral("新一") }));
        QCOMPARE(fieldValues(shp, QStringLiteral("n")),
            (QStringList { QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("400"), QStringLiteral("50"),
                QStringLiteral("(null)"), QStringLiteral("(null)") }));
        // With row 2 gone, the first two records are rows 1 and 3, both odd and so both true. Had
        // row 2 stayed, the second value would be "false".
        QCOMPARE(fieldValues(shp, QStringLiteral("ok")).mid(0, 2),
            (QStringList { QStringLiteral("true"), QStringLiteral("true") }));
        // Row 1 has day 24 + 1 = 25. The slashes are ogrinfo's way of printing a date, while the
        // source holds it with hyphens.
        QCOMPARE(fieldValues(shp, QStringLiteral("day")).first(), QStringLiteral("2024/02/25"));
        QCOMPARE(fieldValues(shp, QStringLiteral("KVR_NAME")).first(), QStringLiteral("点 1"));
        // The edited row without a geometry list keeps its stored point; the
        // added rows bring their own.
        const QString features = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-al"), shp });
        // Row 4 lies at 118.7 + 4 * 0.01 = 118.74, which shows that its stored point was kept
        // through the edit.
        QVERIFY(features.contains(QStringLiteral("POINT (118.74 32.06)")));
        QVERIFY(features.contains(QStringLiteral("POINT (121 31)")));
    }

    // The table is written without the driver's per-record end mark and the
    // mark is added once at the end: the file must still be the one GDAL's
    // own writer makes, with exactly one mark, empty or not.
    void tableIsTheDriversOwn_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("five rows") << false;
        QTest::newRow("no rows") << true;
    }

    void tableIsTheDriversOwn()
    {
        // The exported table is copied by ogr2ogr and the two DBF files are compared byte by byte.
        // That compares header, field descriptors, padding and end mark at once, which reading the
        // values back would not.
        QFETCH(bool, empty);
        TempFolder out;
        const QString shp = out.filePath(QStringLiteral("table.shp"));
        // Two ways to say "no records from outside" that mean different things: a
        // default-constructed producer makes the export write the source's stored rows, while one
        // that is set but hands over nothing gives a table without records.
        const ExportRecordProducer nothing = [](const ExportRecordSink &) {};
        QCOMPARE(exportSource(*m_points, {}, shp, std::make_shared<SourceTaskControl>(),
                     empty ? nothing : ExportRecordProducer()),
            QString());
        const QString copy = out.filePath(QStringLiteral("copy.shp"));
        QString error;
        // The copy must use the encoding of the export, or the Chinese texts and their padding
        // would differ for a reason that has nothing to do with the writer.
        runProgram(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8"), QStringLiteral("-nln"), QStringLiteral("copy"),
                copy, shp },
            error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile written(out.filePath(QStringLiteral("table.dbf")));
        QFile expected(out.filePath(QStringLiteral("copy.dbf")));
        QVERIFY(written.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(bytes.endsWith("\x1A"), true);
        // A DBF header takes 32 bytes plus 32 for each of the 6 columns and one closing byte: 225.
        // A record is a deletion flag and the column widths, 1 + 254 + 10 + 254 + 5 + 8 + 12 =
        // 544, the date taking 8 bytes. With the end mark that makes 226 bytes for no rows and 225
        // + 5 * 544 + 1 = 2946 for five. The exact size catches a doubled mark, which endsWith
        // alone would let through.
        QCOMPARE(bytes.size(), empty ? 32 * 7 + 1 + 1 : 32 * 7 + 1 + 5 * (1 + 254 + 10 + 254 + 5 + 8 + 12) + 1);
        QCOMPARE(bytes, expected.readAll());
    }

    void multipolygonRings()
    {
        TempFolder cache;
        TempFolder out;
        // Three rings in one feature. The list { 0, 2 } gives the ring at which each part starts,
        // so a with b forms the first part and c the second. Since b lies inside a, it has to come
        // back as a hole and not as a part of its own.
        const QList<QPointF> a { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
        const QList<QPointF> b { { 2, 2 }, { 4, 2 }, { 4, 4 }, { 2, 4 } };
        const QList<QPointF> c { { 20, 20 }, { 30, 20 }, { 30, 30 } };
        auto source = buildSourceCache(cache.path(), 5, {}, { FixtureRow { {}, polygonOf({ a, b, c }, { 0, 2 }) } });
        // The stored coordinates are degrees, and this names the CRS the file must be written in.
        // The export therefore has to transform: x = 30 degrees becomes about 3339584.72 metres in
        // Web Mercator, the largest x expected in the extent below.
        source->crs = QStringLiteral("EPSG:3857");
        const QString shp = out.filePath(QStringLiteral("rings.shp"));
        QCOMPARE(exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(), {}), QString());
        QString error;
        // The ring counts are taken with the SQLite dialect, as the ST_ functions belong to it.
        // ST_GeometryN counts from 1, so part 1 must have one interior ring and part 2 none. The
        // variable holds ogrinfo's printed answer, and runProgram is called directly to check its
        // error apart from the text.
        const QString wkt = QString::fromUtf8(runProgram(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-dialect"), QStringLiteral("SQLite"),
                QStringLiteral("-sql"),
                QStringLiteral(
                    "SELECT ST_NumGeometries(geometry) AS parts, ST_NumInteriorRing(ST_GeometryN(geometry,1)) "
                    "AS holes, ST_NumInteriorRing(ST_GeometryN(geometry,2)) AS holes2 FROM rings"),
                shp },
            error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(wkt.contains(QStringLiteral("parts (Integer) = 2")), qPrintable(wkt));
        QVERIFY(wkt.contains(QStringLiteral("holes (Integer) = 1")));
        QVERIFY(wkt.contains(QStringLiteral("holes2 (Integer) = 0")));
        // Written in the source's own CRS.
        const QString summary = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), shp });
        QVERIFY2(summary.contains(QStringLiteral("Pseudo-Mercator")), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("(0.000000, 0.000000) - (3339584.723798")));
    }

    // An empty error column means that the export must succeed. The destination needs the .shp
    // suffix in either case, a base name before it and a folder that exists already. The export
    // does not create "nope", which the empty listing in the test confirms.
    void destinations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("capital suffix") << QStringLiteral("UPPER.SHP") << QString();
        QTest::newRow("geopackage") << QStringLiteral("x.gpkg") << QStringLiteral("invalid_export_destination");
        QTest::newRow("empty base name") << QStringLiteral(".shp") << QStringLiteral("invalid_export_destination");
        QTest::newRow("missing folder") << QStringLiteral("nope/x.shp") << QStringLiteral("invalid_export_destination");
    }

    void destinations()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        TempFolder out;
        QCOMPARE(exportSource(*m_points, {}, out.filePath(name), std::make_shared<SourceTaskControl>(), {}), error);
        // An accepted capital suffix is normalised: "UPPER.SHP" is asked for and "UPPER.shp" is
        // written, in line with the other files of the group.
        if (error.isEmpty())
            QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("UPPER.shp"))));
        else
            QCOMPARE(folderEntries(out.path()), QStringList());
    }

    // One file of the group is enough to refuse the name, even when g.shp itself does not exist.
    // The .shp.xml and .qix files are not among the five the export writes, but they would be
    // taken as belonging to the new g.shp and describe or index the wrong data.
    void neverReplacesAGroup_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::newRow("dbf") << QStringLiteral("g.dbf");
        QTest::newRow("shp.xml") << QStringLiteral("g.shp.xml");
        QTest::newRow("qix") << QStringLiteral("g.qix");
    }

    void neverReplacesAGroup()
    {
        QFETCH(QString, existing);
        TempFolder out;
        out.writeFile(existing, "keep");
        // The answer is an error code, a colon and a text for the user. The whole string is
        // compared, so a change of the wording has to be made here too.
        QCOMPARE(exportSource(
                     *m_points, {}, out.filePath(QStringLiteral("g.shp")), std::make_shared<SourceTaskControl>(), {}),
            QStringLiteral("export_requires_new_name:请选择新的文件名，原文件不会被覆盖"));
        QCOMPARE(folderEntries(out.path()), QStringList { existing });
        QFile file(out.filePath(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }

    void busyDestination()
    {
        TempFolder out;
        // The lock is named after the base name, g for g.shp, so exports to other names in the
        // folder are not held up by it. A timeout of 0 takes the lock or fails at once.
        QLockFile other(out.filePath(QStringLiteral("g.tessary.lock")));
        QVERIFY(other.tryLock(0));
        QCOMPARE(exportSource(
                     *m_points, {}, out.filePath(QStringLiteral("g.shp")), std::make_shared<SourceTaskControl>(), {}),
            QStringLiteral("export_destination_busy"));
        // The same name must work as soon as the lock is released, which also shows that the
        // refused attempt left nothing of its own in the way. The successful export then has to
        // remove the lock file it made.
        other.unlock();
        QCOMPARE(exportSource(
                     *m_points, {}, out.filePath(QStringLiteral("g.shp")), std::make_shared<SourceTaskControl>(), {}),
            QString());
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("g.tessary.lock"))));
    }

    // A folder the user cannot write: the export says so, rather than
    // blaming another export for the lock it could not make.
    void unwritableFolder()
    {
        TempFolder out;
        QString error;
        {
            // The guard lives just as long as this block, so the folder is listed after its
            // lifetime has ended, and the error is declared outside to outlast it. The skip covers
            // users whom permission bits do not stop, such as root, for whom the export would
            // simply succeed.
            const tessary::test::UnwritableFolder readOnly(out.path());
            if (!readOnly.active())
                QSKIP("the folder cannot be made read-only here");
            error = exportSource(
                *m_points, {}, out.filePath(QStringLiteral("g.shp")), std::make_shared<SourceTaskControl>(), {});
        }
        QCOMPARE(error, QStringLiteral("export_directory_not_writable"));
        QCOMPARE(folderEntries(out.path()), QStringList());
    }

    // An export killed while it wrote leaves its private folder with the
    // files it had written, its claim and the lock on its group's name,
    // beside one that writes there alive and a user's entries that only look
    // like such leftovers. A later export into the same folder removes what
    // the dead one left and nothing else; the live one then publishes its
    // group.
    void killedExportsAreCleanedUp()
    {
        TempFolder out;
        // The exact form of a private folder: the prefix and six letters or digits. The anchors
        // keep its claim, the same name with ".lock" added, out of the filtered lists.
        const QRegularExpression privateFolder(QStringLiteral("^\\.tessary-export-[A-Za-z0-9]{6}$"));
        // This child stays paused through the whole clean-up and resumes near the end. The test
        // needs a living owner whose leftovers look just like those of the dead one.
        tessary::test::PausedPublication live({ QLatin1String(kHeldExport), out.filePath(QStringLiteral("live.shp")) });
        QVERIFY2(live.failure().isEmpty(), qPrintable(live.failure()));
        // Everything the live export has in the folder while paused. This snapshot is what must
        // survive both the other child's death and the later clean-up.
        const QStringList ofLive = folderEntries(out.path());
        const QStringList liveFolder = ofLive.filter(privateFolder);
        // The permission check that follows removes the User bits first: Qt reports the rights of
        // the current user beside those of the owner. What remains must be exactly read, write and
        // execute for the owner, with no group or other bit.
        QCOMPARE(liveFolder.size(), 1);
        // Nobody else's to read before it is published, as a temporary
        // folder is.
        QCOMPARE(QFileInfo(out.filePath(liveFolder.first())).permissions()
                & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            // The second child reaches the same point as the live one before it is killed, which
            // the failure check makes sure of. It gets no chance to remove its folder, claim or
            // name lock, so these stay as real leftovers and need not be imitated.
            tessary::test::PausedPublication dead(
                { QLatin1String(kHeldExport), out.filePath(QStringLiteral("dead.shp")) });
            QVERIFY2(dead.failure().isEmpty(), qPrintable(dead.failure()));
            dead.kill();
        }
        // Not of the form this program makes, or without the lock record of
        // a dead export: a user's entries stay.
        out.writeFile(QStringLiteral(".tessary-export-notes.txt"), "mine");
        // Returns the names of the entries it made. Some of them match the pattern of a private
        // folder, such as .tessary-export-abc123, so a clean-up that went by the name alone would
        // delete a user's files.
        QStringList mine = tessary::test::writeWorkLookalikes(
            out.path(), QStringLiteral(".tessary-export-"), { QStringLiteral("mine.tessary.lock") });
        QVERIFY(!mine.isEmpty());
        mine.append(QStringLiteral(".tessary-export-notes.txt"));
        const QStringList withDead = folderEntries(out.path());
        QStringList folders = withDead.filter(privateFolder);
        // The look-alikes are taken out of the matches first. What is left must be the two real
        // private folders, one of the live and one of the dead child.
        for (const QString &name : std::as_const(mine))
            folders.removeOne(name);
        QCOMPARE(folders.size(), 2);
        // Confirms the starting point before the clean-up is tried: both folders have their claim
        // beside them and a .shp inside. Without this the test could pass because there had been
        // nothing to remove.
        for (const QString &folder : folders) {
            QVERIFY2(withDead.contains(folder + QStringLiteral(".lock")), qPrintable(folder));
            QVERIFY2(QFileInfo::exists(out.filePath(folder + QStringLiteral("/dead.shp")))
                    || QFileInfo::exists(out.filePath(folder + QStringLiteral("/live.shp"))),
                qPrintable(folder));
        }
        // Starting and killing the second export must not have touched the first one's entries.
        // Checking it here tells such damage apart from damage done by the later export.
        for (const QString &name : ofLive)
            QVERIFY2(withDead.contains(name), qPrintable(name));

        QVERIFY(withDead.contains(QStringLiteral("dead.tessary.lock")));

        // The dead export's folder and the lock on its group's name go; the
        // live one's stay, and so does everything of the user's.
        QCOMPARE(exportOneRecord(*m_points, out.filePath(QStringLiteral("later.shp")), {}), QString());
        // The later export has run by now. The listing is compared as a whole, so a leftover of
        // the dead export that stayed and an entry of the live export or the user that vanished
        // would both show. Names of the dead export are simply absent from the expected list,
        // which is sorted because it is joined from three parts.
        QStringList expected = ofLive + shapefileGroup(QStringLiteral("later")) + mine;
        expected.sort();
        QCOMPARE(folderEntries(out.path()), expected);
        // The listing covers the top level alone. This looks into a look-alike folder, to show
        // that it was not emptied while its name stayed.
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral(".tessary-export-abc123/notes.txt"))));

        // The live child writes its second point and publishes. That works only if the clean-up
        // left its private folder and locks alone.
        QCOMPARE(live.resume(), QByteArray("ok\n"));
        // Everything in ofLive is now replaced by the five published files. The private folder,
        // its claim and the lock on the name must have gone with the publication, while the user's
        // entries are still there.
        expected = shapefileGroup(QStringLiteral("later")) + shapefileGroup(QStringLiteral("live")) + mine;
        expected.sort();
        QCOMPARE(folderEntries(out.path()), expected);
        // One point was handed over before the pause and one after it, so two values show that the
        // data from before the pause was kept.
        QCOMPARE(fieldValues(out.filePath(QStringLiteral("live.shp")), QStringLiteral("n")).size(), 2);
    }

    // A lock file that is a named pipe or a device is refused, never read:
    // reading the pipe would wait for a writer for good.
    void irregularLockFile_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : tessary::test::nonRegularFileKinds())
            QTest::newRow(qPrintable(kind)) << kind;
    }
    void irregularLockFile()
    {
        // The entry stands exactly where the export would put its lock for g.shp. Each kind the
        // helper knows is a row of its own, and a kind that cannot be made on this system is
        // skipped by itself.
        QFETCH(QString, kind);
        TempFolder out;
        const QString lock = out.filePath(QStringLiteral("g.tessary.lock"));
        if (!tessary::test::makeNonRegularFile(lock, kind))
            QSKIP("special files cannot be made here");
        const QStringList before = folderEntries(out.path());
        QString error;
        // The export runs inside a helper that reports whether it ended without anyone writing to
        // the pipe. A plain call could block for good and hang the test run instead of failing it.
        QVERIFY2(tessary::test::endsWithoutPipeWriter(
                     [&] {
                         error = exportSource(*m_points, {}, out.filePath(QStringLiteral("g.shp")),
                             std::make_shared<SourceTaskControl>(), {});
                     },
                     lock),
            "the export waited on the lock file");
        // The message must carry the path of the entry, because the user has to find and remove
        // it. The checks after this one make sure that the export neither deleted it nor put a
        // regular file in its place.
        QVERIFY2(error.startsWith(QStringLiteral("not_regular_file:")) && error.contains(lock), qPrintable(error));
        QCOMPARE(folderEntries(out.path()), before);
        QVERIFY(tessary::test::isNonRegularFile(lock, kind));
    }

    // A text the DBF cannot hold fails the export, naming the field and the
    // record (counted from 1) and saying why.
    void textLimits_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Builds the expected refusal for a given length in bytes. The number is that of the
        // encoded text, not of its characters, since the 254 limit applies to bytes.
        const auto tooLong = [](int bytes) {
            return QStringLiteral("export_attribute_not_representable:第 1 个要素的字段“t”长 %1 字节，超出 DBF "
                                  "文本字段的 254 字节上限，输出已取消")
                .arg(bytes);
        };
        // Pairs just under and over the limit. A Chinese character takes 3 bytes in UTF-8, so 84
        // of them make 252 and fit, while 85 make 255 and are refused. With ASCII the edge is
        // exact: 254 fits and 255 does not.
        QTest::newRow("84 chinese characters") << QStringLiteral("UTF-8") << QString(84, u'中') << QString();
        QTest::newRow("85 chinese characters") << QStringLiteral("UTF-8") << QString(85, u'中') << tooLong(255);
        QTest::newRow("254 bytes") << QStringLiteral("UTF-8") << QString(254, u'a') << QString();
        QTest::newRow("255 bytes") << QStringLiteral("UTF-8") << QString(255, u'a') << tooLong(255);
        QTest::newRow("latin-1 accents") << QStringLiteral("ISO-8859-1") << QStringLiteral("Côte d'Ivoire") << QString();
        QTest::newRow("chinese in latin-1")
            << QStringLiteral("ISO-8859-1") << QStringLiteral("中国")
            << QStringLiteral("export_attribute_not_representable:第 1 个要素的字段“t”的值“中国”含有 ISO-8859-1 "
                              "编码无法保存的字符，输出已取消");
        // In GBK the same character takes 2 bytes: 127 make exactly 254 and fit, 128 make 256. The
        // number of characters allowed thus depends on the file's encoding.
        QTest::newRow("gbk chinese") << QStringLiteral("CP936") << QString(127, u'中') << QString();
        QTest::newRow("gbk too long") << QStringLiteral("CP936") << QString(128, u'中') << tooLong(256);
    }

    void textLimits()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        QFETCH(QString, error);
        TempFolder cache;
        TempFolder out;
        // Records come from a producer: the generated names of a cache ("点 1")
        // would not fit the single-byte encodings themselves.
        const auto source = buildSourceCache(
            cache.path(), 1, { fieldDefinition(QStringLiteral("t"), QStringLiteral("String"), 254) }, {}, encoding);
        const QString shp = out.filePath(QStringLiteral("t.shp"));
        QCOMPARE(exportOneRecord(*source, shp, { { QStringLiteral("t"), text } }), error);
        // A text that is refused must leave no group at all, not even one with the record missing,
        // and there is nothing further to read. This early return recurs in the tests below.
        if (!error.isEmpty()) {
            QCOMPARE(folderEntries(out.path()), QStringList());
            return;
        }
        QCOMPARE(fieldValues(shp, QStringLiteral("t")), QStringList { text });
    }

    // A floating field without a width, as every field edited through the
    // schema commands is: large values still fit, and one that fits no DBF
    // number fails the whole export.
    void floatingFieldsWithoutAWidth_data()
    {
        QTest::addColumn<QVariant>("precision");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("written");
        // The column is 35 wide with 15 decimals, which leaves 35 - 15 - 1 = 19 places before the
        // point, the sign included. The negative number with 18 digits fills them exactly. 10^30
        // has 31 digits and fits once decimals are dropped. 10^40 has 41 and cannot fit, which its
        // empty expected text stands for.
        QTest::newRow("population, 15 decimals") << QVariant(15) << 270625568.0 << QStringLiteral("270625568");
        QTest::newRow("18 digits, negative")
            << QVariant(15) << -123456789012345678.0 << QStringLiteral("-123456789012345680");
        QTest::newRow("no precision") << QVariant() << 1234567890.25 << QStringLiteral("1234567890.25");
        QTest::newRow("2 decimals") << QVariant(2) << 98765432109.5 << QStringLiteral("98765432109.5");
        QTest::newRow("10^30, decimals cut") << QVariant(15) << 1e30 << QStringLiteral("1e30");
        QTest::newRow("integer part beyond the width") << QVariant(15) << 1e40 << QString();
    }

    void floatingFieldsWithoutAWidth()
    {
        QFETCH(QVariant, precision);
        QFETCH(double, value);
        QFETCH(QString, written);
        TempFolder cache;
        TempFolder out;
        // The field is put together by hand because it must have no length entry at all. An
        // invalid precision likewise leaves its key out, which is not the same as a precision of
        // 0.
        QVariantMap field { { QStringLiteral("name"), QStringLiteral("v") },
            { QStringLiteral("label"), QStringLiteral("v") }, { QStringLiteral("type"), QStringLiteral("Double") } };
        if (precision.isValid())
            field.insert(QStringLiteral("precision"), precision);
        const auto source = buildSourceCache(cache.path(), 1, { field }, {}, QStringLiteral("UTF-8"));
        const QString shp = out.filePath(QStringLiteral("v.shp"));
        const QString error = exportOneRecord(*source, shp, { { QStringLiteral("v"), value } });
        if (written.isEmpty()) {
            QCOMPARE(error,
                QStringLiteral("export_record_failed:字段“v”的值 1e+40 超出 DBF 数值字段的宽度（35 位，含 15 位小数），"
                               "输出已取消"));
            QCOMPARE(folderEntries(out.path()), QStringList());
            return;
        }
        QCOMPARE(error, QString());
        const QStringList values = fieldValues(shp, QStringLiteral("v"));
        QCOMPARE(values.size(), 1);
        // Compared as numbers, because decimals and padding of the text depend on the column. The
        // row -123456789012345678 expects ...680: doubles of that size are 16 apart, and both
        // texts stand for the same one.
        QCOMPARE(values.first().toDouble(), written.toDouble());
    }

    // A declared width that leaves too few places for the integer part with
    // all its decimals: the driver cuts the decimals, which is no loss where
    // the value stays the same (Natural Earth's own populations in "24.15"),
    // and fails the export where it would change the number.
    void floatingFieldsWithAWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");
        // With 15 decimals 1397715000 needs 10 + 1 + 15 = 26 characters in a column of 24.
        // Dropping two zeros changes nothing, so it is accepted. For 12345.678911 in 10.5 the text
        // needs 5 + 1 + 5 = 11 characters, and cutting one more decimal would give 12345.6789,
        // another number, so that is refused.
        QTest::newRow("population in 24.15") << 24 << 15 << 1397715000.0 << QString();
        QTest::newRow("negative, 24.15") << 24 << 15 << -270625568.0 << QString();
        QTest::newRow("fits, 12.3") << 12 << 3 << 1234.5 << QString();
        // The refusal names the field and the value, and the column's size.
        QTest::newRow("decimals lost, 10.5")
            << 10 << 5 << 12345.678911
            << QStringLiteral("export_record_failed:字段“v”的值 12345.678911 超出 DBF 数值字段的宽度（10 位，含 5 "
                              "位小数），输出已取消");
        // Here no cut of decimals can help: the integer part alone has 11 digits for 10 places.
        QTest::newRow("integer part too long, 10.2")
            << 10 << 2 << 12345678901.0
            << QStringLiteral("export_record_failed:字段“v”的值 12345678901 超出 DBF 数值字段的宽度（10 位，含 2 "
                              "位小数），输出已取消");
    }

    void floatingFieldsWithAWidth()
    {
        QFETCH(int, width);
        QFETCH(int, precision);
        QFETCH(double, value);
        QFETCH(QString, error);
        TempFolder cache;
        TempFolder out;
        QVariantMap field = fieldDefinition(QStringLiteral("v"), QStringLiteral("Double"), width);
        field.insert(QStringLiteral("precision"), precision);
        const auto source = buildSourceCache(cache.path(), 1, { field }, {}, QStringLiteral("UTF-8"));
        const QString shp = out.filePath(QStringLiteral("v.shp"));
        QCOMPARE(exportOneRecord(*source, shp, { { QStringLiteral("v"), value } }), error);
        if (!error.isEmpty()) {
            QCOMPARE(folderEntries(out.path()), QStringList());
            return;
        }
        // value(0) gives an empty text when no record was read, so that case fails the comparison
        // instead of reading past the end of the list.
        QCOMPARE(fieldValues(shp, QStringLiteral("v")).value(0).toDouble(), value);
    }

    // What a DBF number column keeps of a real: the text that fits, the
    // decimals the driver cuts without changing the number, the integer
    // part that does not fit, and the significant digits lost in the
    // column's decimals (a rounding of the 16th and 17th is no loss). Most
    // values are decided without text: the rows near those shortcuts'
    // edges (a rounding that carries into another digit) check them.
    void numberFit_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("fit");
        // The answers are passed through the table as plain ints, which QCOMPARE can print when
        // they differ.
        const int fits = int(DbfNumberFit::Fits);
        const int cut = int(DbfNumberFit::DecimalsCut);
        const int lost = int(DbfNumberFit::DigitsLost);
        const int wide = int(DbfNumberFit::TooWide);
        // With 15 decimals 1.5e-20 becomes 0, so every digit is lost though the text fits the
        // width. The sign makes no difference to that.
        QTest::newRow("1.5e-20") << 1.5e-20 << 35 << 15 << lost;
        QTest::newRow("-1.5e-20") << -1.5e-20 << 35 << 15 << lost;
        QTest::newRow("smallest normal double") << 2.2250738585072014e-308 << 35 << 15 << lost;
        // Rounded to 15 decimals this leaves 0.000000000123457, six significant digits of
        // seventeen. The next row keeps 0.012345678901235, which is 14 digits and still counts as
        // a loss.
        QTest::newRow("1.2345678901234567e-10") << 1.2345678901234567e-10 << 35 << 15 << lost;
        QTest::newRow("15th digit of 0.0123456789012345") << 0.012345678901234567 << 35 << 15 << lost;
        // Dropping the 17th digit gives 0.3. Digits that far down are noise of the binary form, so
        // neither this row nor the next one is reported.
        QTest::newRow("17th digit of 0.3") << 0.30000000000000004 << 35 << 15 << fits;
        QTest::newRow("17th digit of 0.03") << 0.030000000000000002 << 35 << 15 << fits;
        QTest::newRow("0.1") << 0.1 << 35 << 15 << fits;
        QTest::newRow("0.000001") << 0.000001 << 35 << 15 << fits;
        QTest::newRow("zero") << 0.0 << 35 << 15 << fits;
        // The text needs 18 + 1 + 15 = 34 of the 35 places, so all decimals stay.
        QTest::newRow("18 integer digits") << 123456789012345678.0 << 35 << 15 << fits;
        QTest::newRow("3.14159 in 3 decimals") << 3.14159 << 12 << 3 << lost;
        QTest::newRow("3.25 in 3 decimals") << 3.25 << 12 << 3 << fits;
        QTest::newRow("-1234.5 in 12.3") << -1234.5 << 12 << 3 << fits;
        QTest::newRow("0.125 in 0 decimals") << 0.125 << 10 << 0 << lost;
        QTest::newRow("population in 24.15") << 1397715000.0 << 24 << 15 << cut;
        QTest::newRow("decimals lost, 10.5") << 12345.678911 << 10 << 5 << wide;
        QTest::newRow("integer part too long, 10.2") << 12345678901.0 << 10 << 2 << wide;
        // Rounding to three decimals carries: 9.9999996 becomes 10.000, one digit longer than the
        // number suggests but exactly 6 characters. It fits, and what remains is the loss of
        // digits.
        QTest::newRow("rounds up to 10 in 6.3") << 9.9999996 << 6 << 3 << lost;
        // Here the carry goes past the width. 99.9996 becomes 100.000, which takes 7 characters,
        // and a shorter text would not be the same number. Judging the length before rounding
        // would get this wrong.
        QTest::newRow("rounds up past the width in 6.3") << 99.9996 << 6 << 3 << wide;
        // The double nearest to 10^35 lies just below it and has 35 integer digits, not 36, so it
        // fills the column once the decimals are dropped. The double for 10^36 has no such luck
        // and is refused in realValuesAsTheirSourcesHoldThem.
        QTest::newRow("10^35 in 35.15") << 1e35 << 35 << 15 << cut;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 35 << 15 << fits;
    }

    void numberFit()
    {
        QFETCH(double, number);
        QFETCH(int, width);
        QFETCH(int, precision);
        QFETCH(int, fit);
        QCOMPARE(int(dbfNumberFit(number, width, precision)), fit);
    }

    // Integers a DBF column gives back as they were: 18 places, the sign
    // counted. A longer one would widen the column to one that readers take
    // for reals, changing it and every other value of the column: refused
    // with the feature, the field and the value, and nothing is left.
    void integersThatReadBack_data()
    {
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QString>("error");
        // Both edges of what fits: 18 nines, and a minus sign with 17 nines. The sign takes a
        // place, so the negative range is one digit shorter.
        QTest::newRow("18 places") << QList<qint64> { 999999999999999999, -99999999999999999, 0 } << QString();
        // The first value is fine and has already been handed over when the second is refused. The
        // whole export fails all the same, and the message counts the features from 1.
        QTest::newRow("19 digits after 18")
            << QList<qint64> { 999999999999999999, 1234567890123456789 }
            << QStringLiteral(
                   "export_record_failed:第 2 个要素的字段“v”的值 1234567890123456789 超过 DBF 整数字段能原样"
                   "读回的 18 位，输出已取消；请改用 GeoPackage");
        // Just 18 digits, but 19 places with the sign. A check that counted digits alone would
        // accept it.
        QTest::newRow("a sign and 18 digits")
            << QList<qint64> { -100000000000000000 }
            << QStringLiteral(
                   "export_record_failed:第 1 个要素的字段“v”的值 -100000000000000000 超过 DBF 整数字段能原样"
                   "读回的 18 位，输出已取消；请改用 GeoPackage");
        // Its negation does not fit in a qint64, so a length check that first took the absolute
        // value would overflow. The text has 19 digits and a sign.
        QTest::newRow("smallest 64-bit integer")
            << QList<qint64> { 1, std::numeric_limits<qint64>::min() }
            << QStringLiteral("export_record_failed:第 2 个要素的字段“v”的值 -9223372036854775808 超过 DBF "
                              "整数字段能原样读回的 18 位，输出已取消；请改用 GeoPackage");
    }

    void integersThatReadBack()
    {
        QFETCH(QList<qint64>, values);
        QFETCH(QString, error);
        TempFolder cache;
        TempFolder out;
        const auto source = buildSourceCache(
            cache.path(), 1, { fieldDefinition(QStringLiteral("v"), QStringLiteral("Integer64")) }, {}, u"UTF-8"_qs);
        const QString shp = out.filePath(QStringLiteral("v.shp"));
        QCOMPARE(exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(),
                     [&](const ExportRecordSink &sink) {
                         for (const qint64 value : values)
                             sink(pointAt(1, 1), { { QStringLiteral("v"), value } });
                     }),
            error);
        if (!error.isEmpty()) {
            QCOMPARE(folderEntries(out.path()), QStringList());
            return;
        }
        const QString summary = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), shp });
        // The field was defined without a width and gets 18 places. The type in the output matters
        // as much as the width: readers still see an integer, so values above 2^53 come back
        // exact.
        QVERIFY2(summary.contains(u"v: Integer64 (18.0)"_qs), qPrintable(summary));
        QList<qint64> read;
        for (const QString &value : fieldValues(shp, QStringLiteral("v")))
            read.append(value.toLongLong());
        QCOMPARE(read, values);
    }

    // Reals written with fewer significant digits are counted by field and
    // told when the group is written, with the first value and what it
    // became; a field without losses is not named.
    void digitLossesAreTold()
    {
        TempFolder cache;
        TempFolder out;
        // Three columns with different outcomes: r and k have no width and get 15 decimals, p
        // keeps its declared three. Every column is compared with its own decimals, not with one
        // common limit.
        QVariantMap shown = fieldDefinition(QStringLiteral("p"), QStringLiteral("Double"), 12);
        shown.insert(QStringLiteral("precision"), 3);
        const auto source = buildSourceCache(cache.path(), 1,
            { fieldDefinition(QStringLiteral("r"), QStringLiteral("Double")), shown,
                fieldDefinition(QStringLiteral("k"), QStringLiteral("Double")) },
            {}, u"UTF-8"_qs);
        const QString shp = out.filePath(QStringLiteral("v.shp"));
        // In r the first two values lose digits, while 0.30000000000000004 differs from 0.3 in its
        // 17th digit and is not counted. In p 2.5 is exact, but 2/3 and 1/3 become 0.667 and
        // 0.333. All values of k fit, and the third record has none. That makes 2 losses for r, 2
        // for p and no warning for k.
        const QList<QVariantMap> records { { { u"r"_qs, 1.2345678901234567e-10 }, { u"p"_qs, 2.5 }, { u"k"_qs, 0.1 } },
            { { u"r"_qs, 1.5e-20 }, { u"p"_qs, 2.0 / 3.0 }, { u"k"_qs, 1e10 } },
            { { u"r"_qs, 0.30000000000000004 }, { u"p"_qs, 1.0 / 3.0 } } };
        // The list starts with an old entry, which must be gone afterwards: the export replaces
        // the content of the list and does not add to it.
        QStringList warnings { u"left over"_qs };
        QCOMPARE(exportSource(
                     *source, {}, shp, std::make_shared<SourceTaskControl>(),
                     [&](const ExportRecordSink &sink) {
                         for (const QVariantMap &record : records)
                             sink(pointAt(1, 1), record);
                     },
                     &warnings),
            QString());
        QCOMPARE(warnings,
            (QStringList { u"字段“r”的 2 个数值超出 SHP 数值字段可保存的有效位数，写入时已舍入（首个 "
                           "1.2345678901234568e-10 写为 1.23457e-10），GeoPackage 可保留原值"_qs,
                u"字段“p”的 2 个数值超出 SHP 数值字段可保存的有效位数，写入时已舍入（首个 0.6666666666666666 写为 "
                "0.667），GeoPackage 可保留原值"_qs }));
        QList<double> read;
        for (const QString &value : fieldValues(shp, QStringLiteral("r")))
            read.append(value.toDouble());
        // The warnings match what the file really holds: the first value keeps six digits, 1.5e-20
        // is read back as 0, and the third as plain 0.3.
        QCOMPARE(read, (QList<double> { 1.23457e-10, 0, 0.3 }));
    }

    // The values a real field holds, in the forms its sources keep them:
    // PostgreSQL's non-finite reals come as the texts "Infinity",
    // "-Infinity" and "NaN" and are written as GDAL writes such numbers,
    // which it reads back as they were. No value becomes a number it was
    // not: a text that holds none is refused with the field and the value.
    void realValuesAsTheirSourcesHoldThem_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("error");
        QTest::newRow("PostgreSQL Infinity")
            << QVariant(QStringLiteral("Infinity")) << QStringLiteral("inf") << QString();
        QTest::newRow("PostgreSQL -Infinity")
            << QVariant(QStringLiteral("-Infinity")) << QStringLiteral("-inf") << QString();
        QTest::newRow("PostgreSQL NaN") << QVariant(QStringLiteral("NaN")) << QStringLiteral("nan") << QString();
        QTest::newRow("infinite number") << QVariant(-std::numeric_limits<double>::infinity()) << QStringLiteral("-inf")
                                         << QString();
        QTest::newRow("decimal text") << QVariant(QStringLiteral("12.5")) << QStringLiteral("12.5") << QString();
        // A blank text stands for no value and becomes null, not 0 and not an error. A text with
        // content that is no number, as in the next row, is refused instead.
        QTest::newRow("blank text") << QVariant(QStringLiteral(" ")) << QStringLiteral("(null)") << QString();
        QTest::newRow("no number") << QVariant(QStringLiteral("十二")) << QString()
                                   << QStringLiteral("export_record_failed:字段“v”的值“十二”不是数字，输出已取消");
        // 10^35 still fits the column's 35 places, without its decimals.
        QTest::newRow("10^35") << QVariant(1e35) << QStringLiteral("1e35") << QString();
        QTest::newRow("10^36")
            << QVariant(1e36) << QString()
            << QStringLiteral("export_record_failed:字段“v”的值 1e+36 超出 DBF 数值字段的宽度（35 位，含 15 位小数），"
                              "输出已取消");
    }

    void realValuesAsTheirSourcesHoldThem()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, written);
        QFETCH(QString, error);
        TempFolder cache;
        TempFolder out;
        const auto source
            = buildSourceCache(cache.path(), 1, { fieldDefinition(QStringLiteral("v"), QStringLiteral("Double")) }, {});
        const QString shp = out.filePath(QStringLiteral("v.shp"));
        QCOMPARE(exportOneRecord(*source, shp, { { QStringLiteral("v"), value } }), error);
        if (!error.isEmpty()) {
            QCOMPARE(folderEntries(out.path()), QStringList());
            return;
        }
        const QStringList values = fieldValues(shp, QStringLiteral("v"));
        QCOMPARE(values.size(), 1);
        // These values are compared as text. NaN is not equal to itself, so a numeric comparison
        // would fail for a right answer, and "(null)" converts to 0, which would hide a real zero.
        // Other values are compared as numbers, so their decimals in the file do not matter.
        if (written == u"(null)" || !std::isfinite(written.toDouble()))
            QCOMPARE(values.first(), written);
        else
            QCOMPARE(values.first().toDouble(), written.toDouble());
    }

    // A name the driver would have to change to write it is refused, named:
    // longer than the DBF's ten bytes in the file's encoding, or the same as
    // an earlier field's but for case.
    void fieldNamesTheDriverWouldChange_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("error");
        // The limit is 10 bytes after encoding: five characters of 3 bytes make 15, four in the
        // next row still 12. That row also has a valid field before the refused one, so the error
        // must name the one at fault and not the first.
        QTest::newRow("five Chinese characters, 15 bytes")
            << QStringList { QStringLiteral("监测站名称") } << QStringLiteral("UTF-8")
            << QStringLiteral("export_field_failed:监测站名称");
        QTest::newRow("four Chinese characters, 12 bytes")
            << QStringList { QStringLiteral("id"), QStringLiteral("监测站名") } << QStringLiteral("UTF-8")
            << QStringLiteral("export_field_failed:监测站名");
        QTest::newRow("eleven letters") << QStringList { QStringLiteral("station_nam") } << QStringLiteral("UTF-8")
                                        << QStringLiteral("export_field_failed:station_nam");
        // Two names that differ in case are distinct fields in the source but not in a DBF. The
        // later one is named as the culprit, as the earlier one could be written.
        QTest::newRow("differs only in case") << QStringList { QStringLiteral("Name"), QStringLiteral("name") }
                                              << QStringLiteral("UTF-8") << QStringLiteral("export_field_failed:name");
        QTest::newRow("ten letters") << QStringList { QStringLiteral("station_na") } << QStringLiteral("UTF-8")
                                     << QString();
        // The name refused in UTF-8 above is accepted here, since 5 * 2 = 10 bytes just fit. The
        // check has to use the encoding of the file.
        QTest::newRow("five Chinese characters, 10 bytes in GBK")
            << QStringList { QStringLiteral("监测站名称") } << QStringLiteral("CP936") << QString();
    }

    void fieldNamesTheDriverWouldChange()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, encoding);
        QFETCH(QString, error);
        TempFolder cache;
        TempFolder out;
        QVariantList fields;
        QVariantMap attributes;
        for (const QString &name : std::as_const(names)) {
            fields.append(fieldDefinition(name, QStringLiteral("String"), 20));
            // Each field gets its own value, "站1", "站2" and so on, so columns that were swapped or
            // merged would be noticed when they are read back by name.
            attributes.insert(name, QStringLiteral("站%1").arg(attributes.size() + 1));
        }
        const auto source = buildSourceCache(cache.path(), 1, fields, {}, encoding);
        const QString shp = out.filePath(QStringLiteral("stations.shp"));
        QCOMPARE(exportOneRecord(*source, shp, attributes), error);
        if (!error.isEmpty()) {
            QCOMPARE(folderEntries(out.path()), QStringList());
            return;
        }
        for (const QString &name : std::as_const(names))
            QCOMPARE(fieldValues(shp, name), QStringList { attributes.value(name).toString() });
    }

    // The column a number field gets, by the width and decimals its
    // definition brings from its source: a declared width and decimals that
    // a DBF column can hold stay; whatever is unknown or impossible gets a
    // column that keeps every value, integers staying integers.
    void numberColumns_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("length");
        QTest::addColumn<QVariant>("precision");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("column");
        // An invalid variant means that the definition has no such key, while a 0 in the table is
        // a key present with that value. Both occur in sources, and both must count as unknown.
        const QVariant none;
        // When width and decimals of a real cannot be used together, both are dropped for 35.15. A
        // width kept beside missing or zero decimals would cut the fraction: 10.52 in a column
        // without decimals would become 11.
        QTest::newRow("spreadsheet real: 65535 wide, no decimals")
            << QStringLiteral("Double") << QVariant(65535) << none << QVariant(118.7969)
            << QStringLiteral("Real (35.15)");
        QTest::newRow("spreadsheet integer: 65535 wide")
            << QStringLiteral("Integer64") << QVariant(65535) << none << QVariant(qint64(123456789012345678))
            << QStringLiteral("Integer64 (18.0)");
        QTest::newRow("real with a width, 0 decimals") << QStringLiteral("Double") << QVariant(20) << QVariant(0)
                                                       << QVariant(10.52) << QStringLiteral("Real (35.15)");
        QTest::newRow("real with shown decimals, no width")
            << QStringLiteral("Double") << none << QVariant(2) << QVariant(3.14159) << QStringLiteral("Real (35.15)");
        // Five decimals cannot stand in a column three wide, so the declaration is ignored as a
        // whole and not repaired in one of its numbers.
        QTest::newRow("real with more decimals than width") << QStringLiteral("Double") << QVariant(3) << QVariant(5)
                                                            << QVariant(0.125) << QStringLiteral("Real (35.15)");
        QTest::newRow("real without width or decimals") << QStringLiteral("Double") << QVariant(0) << QVariant(0)
                                                        << QVariant(32.0603) << QStringLiteral("Real (35.15)");
        QTest::newRow("real with its own width and decimals") << QStringLiteral("Double") << QVariant(12) << QVariant(3)
                                                              << QVariant(-1234.5) << QStringLiteral("Real (12.3)");
        QTest::newRow("integer with its own width") << QStringLiteral("Integer64") << QVariant(10) << QVariant(0)
                                                    << QVariant(qint64(-42)) << QStringLiteral("Integer64 (10.0)");
        // A width of 19 is brought down to 18, as a wider column would be read back as real. A
        // smaller declared width, such as 10, is kept.
        QTest::newRow("integer 19 digits wide") << QStringLiteral("Integer64") << QVariant(19) << QVariant(0)
                                                << QVariant(qint64(7)) << QStringLiteral("Integer64 (18.0)");
        QTest::newRow("integer without width") << QStringLiteral("Integer64") << QVariant(0) << none
                                               << QVariant(qint64(99999999999)) << QStringLiteral("Integer64 (18.0)");
    }

    void numberColumns()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, length);
        QFETCH(QVariant, precision);
        QFETCH(QVariant, value);
        QFETCH(QString, column);
        TempFolder cache;
        TempFolder out;
        QVariantMap field { { QStringLiteral("name"), QStringLiteral("v") },
            { QStringLiteral("label"), QStringLiteral("v") }, { QStringLiteral("type"), type } };
        if (length.isValid())
            field.insert(QStringLiteral("length"), length);
        if (precision.isValid())
            field.insert(QStringLiteral("precision"), precision);
        const auto source = buildSourceCache(cache.path(), 1, { field }, {}, QStringLiteral("UTF-8"));
        const QString shp = out.filePath(QStringLiteral("v.shp"));
        QCOMPARE(exportOneRecord(*source, shp, { { QStringLiteral("v"), value } }), QString());
        const QString summary = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), shp });
        QVERIFY2(summary.contains(QStringLiteral("v: ") + column), qPrintable(summary));
        const QStringList values = fieldValues(shp, QStringLiteral("v"));
        QCOMPARE(values.size(), 1);
        // Integers are compared as integers: a double holds 53 bits, and 123456789012345678 needs
        // more, so a loss of its last digits could slip through a comparison of doubles.
        if (type == QLatin1String("Integer64"))
            QCOMPARE(values.first().toLongLong(), value.toLongLong());
        else
            QCOMPARE(values.first().toDouble(), value.toDouble());
    }

    // A single-byte source without a name source: the names the cache
    // generated ("点 1") cannot be written in its encoding and leave the name
    // column empty; a name the user gave that the encoding cannot hold still
    // fails the export.
    void generatedNamesInASingleByteEncoding()
    {
        // The names at issue are not in the fixture rows. They come from the cache, which is why
        // the stored rows are exported here and not a producer's records.
        TempFolder cache;
        TempFolder out;
        const auto source
            = buildSourceCache(cache.path(), 1, { fieldDefinition(QStringLiteral("t"), QStringLiteral("String"), 20) },
                { FixtureRow { { { QStringLiteral("t"), QStringLiteral("Côte") } }, pointAt(1, 1) },
                    FixtureRow { { { QStringLiteral("t"), QStringLiteral("Zürich") } }, pointAt(2, 2) } },
                QStringLiteral("ISO-8859-1"));
        const QString shp = out.filePath(QStringLiteral("names.shp"));
        QCOMPARE(exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(), {}), QString());
        QCOMPARE(
            fieldValues(shp, QStringLiteral("t")), (QStringList { QStringLiteral("Côte"), QStringLiteral("Zürich") }));
        const QString names = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-q"), shp, QStringLiteral("names") });
        // Both names must be null, and the export must have gone through. The accented texts
        // checked above show that the encoding itself works and that just the generated names were
        // left out.
        QCOMPARE(names.count(QStringLiteral("KVR_NAME (String) = (null)")), 2);

        // The same column, but filled by the record itself through the reserved name field. Such a
        // name is data, and dropping it without a word would lose it, so the export is refused
        // under the column's name, KVR_NAME.
        const QString refused = exportSource(*source, {}, out.filePath(QStringLiteral("named.shp")),
            std::make_shared<SourceTaskControl>(), [&](const ExportRecordSink &sink) {
                sink(pointAt(1, 1),
                    { { QStringLiteral("t"), QStringLiteral("a") },
                        { tessary::reservedNameField, QStringLiteral("北京") } });
            });
        QCOMPARE(refused,
            QStringLiteral("export_attribute_not_representable:第 1 个要素的字段“KVR_NAME”的值“北京”含有 ISO-8859-1 "
                           "编码无法保存的字符，输出已取消"));
    }

    void producerProgressAndCancel()
    {
        TempFolder out;
        auto control = std::make_shared<SourceTaskControl>();
        QList<int> progress;
        const QString shp = out.filePath(QStringLiteral("p.shp"));
        // The producer hands over 20 records while the source has 5 rows, so more come than the
        // source would suggest. Progress is read after each record, from inside the running
        // export.
        QString error = exportSource(*m_points, {}, shp, control, [&](const ExportRecordSink &sink) {
            for (int i = 0; i < 20; ++i) {
                sink(pointAt(100 + i, 20),
                    { { QStringLiteral("n"), i }, { QStringLiteral("label"), QStringLiteral("x") } });
                progress.append(control->progress.load());
            }
        });
        QCOMPARE(error, QString());
        // One record counted against the source's 5 rows gives 20 percent. The surplus records
        // must not push the value beyond 99, and 100 appears once the export has finished.
        QCOMPARE(progress.first(), 20);
        QCOMPARE(progress.last(), 99);
        QCOMPARE(control->progress.load(), 100);
        QCOMPARE(fieldValues(shp, QStringLiteral("n")).size(), 20);

        TempFolder other;
        auto canceling = std::make_shared<SourceTaskControl>();
        error = exportSource(
            *m_points, {}, other.filePath(QStringLiteral("c.shp")), canceling, [&](const ExportRecordSink &sink) {
                sink(pointAt(1, 1), {});
                // Canceled between two records, as a user would do it in the middle of a run. The
                // next record handed over has to end the export, whose answer is then "canceled"
                // and not a write error.
                canceling->canceled = true;
                sink(pointAt(2, 2), {});
            });
        QCOMPARE(error, QStringLiteral("canceled"));
        QCOMPARE(folderEntries(other.path()), QStringList());
        // A new control is needed, as the old one stays canceled. The text of an exception thrown
        // by the producer becomes the answer of the export. Using the name c.shp again also shows
        // that the canceled run left no lock on it.
        error = exportSource(*m_points, {}, other.filePath(QStringLiteral("c.shp")),
            std::make_shared<SourceTaskControl>(),
            [&](const ExportRecordSink &) { throw std::runtime_error("export_write_failed"); });
        QCOMPARE(error, QStringLiteral("export_write_failed"));
        QCOMPARE(folderEntries(other.path()), QStringList());
    }

    // A real file read through the loader comes back out with the same
    // features and values.
    void roundTripsARealFile()
    {
        // Checks the loader and the exporter together on real polygons and attributes. The test
        // needs the map data that comes with geopandas and is skipped without it.
        TempFolder work;
        const QString countries = mapCountries(work.path());
        if (countries.isEmpty())
            QSKIP("python3-geopandas is not installed");
        const QString gpkg = work.filePath(QStringLiteral("subset.gpkg"));
        QString error;
        // Takes four columns into a GeoPackage under the fixed layer name "subset", which the SQL
        // further down relies on. The long populations are left out here and get their own pass
        // below.
        runProgram(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-select"), QStringLiteral("name,iso_a3,continent,gdp_md_est"), QStringLiteral("-nln"),
                QStringLiteral("subset"), gpkg, countries },
            error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto source = loadRealSource(gpkg, work.filePath(QStringLiteral("cache")), error);
        QVERIFY2(source, qPrintable(error));
        const QString shp = work.filePath(QStringLiteral("countries.shp"));
        QCOMPARE(exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(), {}), QString());
        const QString summary = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), shp });
        QVERIFY2(summary.contains(QStringLiteral("Feature Count: 177")), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("Geometry: Polygon")));
        // Original and export are read by the same tool and compared as text, record by record, so
        // the order of the features is checked as well as their values.
        for (const QString &field :
            { QStringLiteral("name"), QStringLiteral("iso_a3"), QStringLiteral("gdp_md_est") }) {
            QCOMPARE(
                fieldValues(shp, field), ogrSqlColumn(gpkg, QStringLiteral("SELECT %1 FROM subset").arg(field), field));
        }
        // The whole file, with pop_est: the populations need more than the 24
        // characters the driver would give a number of 15 decimals.
        const auto full = loadRealSource(countries, work.filePath(QStringLiteral("cache")), error);
        QVERIFY2(full, qPrintable(error));
        const QString fullShp = work.filePath(QStringLiteral("full.shp"));
        QCOMPARE(exportSource(*full, {}, fullShp, std::make_shared<SourceTaskControl>(), {}), QString());
        const QStringList written = fieldValues(fullShp, QStringLiteral("pop_est"));
        const QStringList expected = ogrSqlColumn(countries,
            QStringLiteral("SELECT pop_est FROM \"%1\"").arg(QFileInfo(countries).completeBaseName()),
            QStringLiteral("pop_est"));
        // The sizes are checked first, because the loop indexes both lists by the length of one.
        // The fixed count also rules out that two empty lists pass as equal.
        QCOMPARE(written.size(), 177);
        QCOMPARE(written.size(), expected.size());
        // Compared as numbers, since the two files may print the same population with different
        // decimals.
        for (qsizetype i = 0; i < written.size(); ++i)
            QCOMPARE(written.at(i).toDouble(), expected.at(i).toDouble());
    }
};

int main(int argc, char **argv)
{
    // Decided before anything else, because a process can have just one application object and
    // heldExport makes its own. The exact argument count leaves the usual command line options to
    // Qt Test, which handles them below.
    if (argc == 3 && qstrcmp(argv[1], kHeldExport) == 0)
        return heldExport(argc, argv);
    QCoreApplication app(argc, argv);
    TestSourceShapefileExport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sourceshapefileexport.moc"

/*
 * Exercises the on-disk form of a source cache entry from both ends. Tests write kind files
 * through a SourceCacheWriter, one per geometry kind, then read them back through openSourceCache
 * or plain SQL and compare rows, extents, field lists and the R*Tree. An entry has a fixed order:
 * append the rows, write the metadata, and once the kind files are there write the layers file
 * with their number, which opening checks. Other tests cover cache keys, error texts,
 * cancellation, geometry blobs and the work folders in which entries are built. The class holds no
 * members, so a test sets up what it needs itself, mostly in a temporary folder.
 */
#include "common/processconstants.h"
#include "maps/crs/displayprojection.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/packedrtree.h"
#include "spatial/cache/sourcecachewriter.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "testsupport.h"
#include "unwrittenlock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>
#include <sqlite3.h>
#include <stdexcept>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

// Turns an outcome into a string so that success and failure can be compared the same way: the
// message of a std::exception, or an empty string if the action returned normally. An exception
// with an empty message would therefore read as success, and one not derived from std::exception
// passes through.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Makes each point a part of its own with a single vertex, so two points give two parts rather
// than one part of two vertices. polygonStarts stays empty.
SourceGeometry points(std::initializer_list<QPointF> list)
{
    SourceGeometry g;
    for (const QPointF &p : list)
        g.parts.append(QList<QPointF> { p });
    return g;
}

// The key "k" and the name are placeholders that show what opening replaces: the round trip
// expects keys built from the entry key, and the name with a suffix for the kind. The one field is
// a String named label, matching the attribute that writeKind fills.
SpatialSource templateSource()
{
    SpatialSource source;
    source.key = QStringLiteral("k");
    source.name = QStringLiteral("道路");
    source.fields = { QVariantMap {
        { QStringLiteral("name"), QStringLiteral("label") }, { QStringLiteral("type"), QStringLiteral("String") } } };
    return source;
}

// Writes a complete kind file of `kind` with the given rows into `folder`.
void writeKind(const QString &folder, int kind, const QList<SourceGeometry> &rows, bool severalKinds,
    const SpatialSource &source = templateSource())
{
    // The number for the kind decides the file name: the tests find 1 in point.sqlite, 3 in
    // line.sqlite and 0 in a file named just .sqlite. Each kind needs its own writer, but all of
    // them share the folder.
    SourceCacheWriter writer(source, kind, folder);
    // Raised before use, so the first row gets fid 101 while its id in the table is 1. The gap
    // lets a test notice if the two columns were ever swapped.
    qint64 fid = 100;
    for (const SourceGeometry &row : rows) {
        ++fid;
        const QVariantMap attributes = { { QStringLiteral("label"), QStringLiteral("值%1").arg(fid) } };
        writer.appendFeature(fid, attributes, row, row.pointCount());
    }
    // Has to follow the last append, since counts, vertices and extent are totals over the rows.
    // With severalKinds true the tests expect the kind in the source's name, as in 道路（点）.
    writer.writeSourceMetadata(severalKinds);
}

} // namespace

// The cache entry format: writer, opener, fingerprints, SQLite helpers and the
// work folders of builders.
class TestSourceCache : public QObject
{
    Q_OBJECT
private slots:
    // Writes one entry with three kinds and follows it all the way: source properties first, then
    // the stored rows, then the spatial index. The kinds must come back as polygon, line, point.
    void entryRoundTrip()
    {
        TempFolder folder;
        SourceGeometry polygon;
        polygon.parts = { { QPointF(0.1, 0.2), QPointF(0.3, 0.2), QPointF(0.3, 0.4) } };
        // Part 0 begins the only polygon. The ring has three vertices and does not repeat its
        // first one at the end.
        polygon.polygonStarts = { 0 };
        SourceGeometry line;
        line.parts = { { QPointF(0.5, 0.5), QPointF(0.6, 0.7) } };
        writeKind(folder.path(), 5, { polygon }, true);
        writeKind(folder.path(), 3, { line }, true);
        // The second row has no points on purpose. It has to count in count and empty, but not in
        // vertices, the extent or the R*Tree, which the checks below take up one after the other.
        writeKind(folder.path(), 1, { points({ QPointF(0.25, 0.25) }), SourceGeometry() }, true);
        // The number must equal the kind files in the folder, here polygon, line and point.
        // invalidEntries shows that a 2 beside a single file makes the whole entry invalid.
        writeLayersFile(folder.path(), 3);

        // The source path and the entry key are handed in on opening; no writer was given either.
        // The key E becomes the prefix of each source's key, so the kinds of one entry stay apart.
        const auto sources = openSourceCache(folder.path(), QStringLiteral("/data/x.geojson"), QStringLiteral("E"));
        QCOMPARE(sources.size(), 3);
        const QStringList keys = { QStringLiteral("E-polygon"), QStringLiteral("E-line"), QStringLiteral("E-point") };
        const QStringList names
            = { QStringLiteral("道路（面）"), QStringLiteral("道路（线）"), QStringLiteral("道路（点）") };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sources[i]->key, keys[i]);
            QCOMPARE(sources[i]->name, names[i]);
            QCOMPARE(sources[i]->path, QStringLiteral("/data/x.geojson"));
            QVERIFY(sources[i]->bytes > 0);
        }
        const SpatialSource &point = *sources[2];
        QCOMPARE(point.type, 1);
        QCOMPARE(point.count, 2);
        QCOMPARE(point.empty, 1);
        QCOMPARE(point.vertices, 1);
        // A row without points leaves the extent alone.
        QCOMPARE(point.worldExtent, QRectF(QPointF(0.25, 0.25), QSizeF(0, 0)));
        // worldExtent is in the projection's world units and extent in degrees. The comparison
        // allows 1e-12 because the degrees come out of floating-point projection maths.
        TESSARY_COMPARE_NEAR(point.extent.left(), worldToLonLat(QPointF(0.25, 0.25)).x(), 1e-12);

        // The reserved name field comes first, keyed and without a name source.
        const QVariantMap nameField = point.fields.value(0).toMap();
        // The key is "attr:" plus the field's name, as the layer's own field shows below with
        // attr:label.
        QCOMPARE(nameField.value(QStringLiteral("name")).toString(), tessary::reservedNameField);
        QCOMPARE(nameField.value(QStringLiteral("key")).toString(), QStringLiteral("attr:KVR_NAME"));
        // Both checks are needed: value() on a missing key also returns a null QVariant, so isNull
        // alone would pass if the entry were not there at all.
        QVERIFY(nameField.contains(tessary::nameSourceFieldKey));
        QVERIFY(nameField.value(tessary::nameSourceFieldKey).isNull());
        QCOMPARE(point.fields.value(1).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("attr:label"));

        // Rows: default names, bounds, the R*Tree only for rows with points.
        SqliteDatabase db = openSourceDatabase(point);
        SqliteStatement rows = prepareStatement(db.get(),
            QStringLiteral("SELECT id,fid,name,attrs,geom,minx,maxx,miny,maxy,vertices,search FROM features"));
        // Steps through the rows one at a time. The first must have id 1, fid 101 and the name 点
        // 1, which is the word for the kind plus a number, because the source chose no name field.
        QVERIFY(stepStatement(rows.get()));
        QCOMPARE(columnInt64(rows.get(), 0), 1);
        QCOMPARE(columnInt64(rows.get(), 1), 101);
        QCOMPARE(columnText(rows.get(), 2), QStringLiteral("点 1"));
        const QVariantMap attrs = decodeSourceValue(columnBlob(rows.get(), 3)).toMap();
        QCOMPARE(attrs.value(QStringLiteral("label")).toString(), QStringLiteral("值101"));
        // The search text is the name and the attribute text joined by the control character
        // U+001F. A change to that separator or to the order changes what is stored in each entry.
        QCOMPARE(columnText(rows.get(), 10), QStringLiteral("点 1") + QChar(0x1F) + QStringLiteral("值101"));
        SourceGeometry decoded;
        QVERIFY(decodeSourceGeometry(columnBlob(rows.get(), 4), decoded));
        QCOMPARE(decoded.parts, QList<QList<QPointF>> { { QPointF(0.25, 0.25) } });
        QVERIFY(stepStatement(rows.get()));
        QCOMPARE(columnText(rows.get(), 2), QStringLiteral("点 2"));
        // Columns 5 to 9 are the four bounds and the vertex count. A row without points stores
        // zeros there, which look like a real box at the origin, so a query on features must also
        // ask for vertices<>0.
        for (int c = 5; c <= 9; ++c)
            QCOMPARE(columnDouble(rows.get(), c), 0.0);
        QVERIFY(!stepStatement(rows.get()));
        // One entry for two rows: only the row with a point went into the R*Tree.
        SqliteStatement bounds = prepareStatement(db.get(), QStringLiteral("SELECT count(*) FROM bounds"));
        QVERIFY(stepStatement(bounds.get()));
        QCOMPARE(columnInt64(bounds.get(), 0), 1);

        // The overlap query the readers use, with bindRect's parameter order.
        SqliteDatabase polygons = openSourceDatabase(*sources[0]);
        // Two boxes overlap when each begins before the other ends, and touching edges count. The
        // parameters are therefore the window's right, left, bottom and top, in that order, and
        // bindRect has to bind them so.
        SqliteStatement overlap = prepareStatement(polygons.get(),
            QStringLiteral("SELECT b.id FROM bounds b WHERE b.minx<=?1 AND b.maxx>=?2 AND b.miny<=?3 AND b.maxy>=?4"));
        // The polygon's box is 0.1 to 0.3 by 0.2 to 0.4. This window begins at 0.29 and 0.39, so
        // 0.3>=0.29 and 0.4>=0.39 hold and the row is found by a margin of 0.01 on each axis.
        bindRect(overlap.get(), QRectF(QPointF(0.29, 0.39), QPointF(0.5, 0.5)));
        QVERIFY(stepStatement(overlap.get()));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset must come before the second window.
        resetStatement(overlap.get());
        // Moved by 0.02, the window begins at 0.31 and 0.41. Now 0.3>=0.31 fails and nothing may
        // be returned.
        bindRect(overlap.get(), QRectF(QPointF(0.31, 0.41), QPointF(0.5, 0.5)));
        QVERIFY(!stepStatement(overlap.get()));
    }

    // The row counts sit at the limits of a node, which holds 51 entries in a two-dimensional
    // SQLite R*Tree: 51 rows fit one node and 52 need a second leaf with a root above. 3000 rows
    // need at least 59 leaves, more than one root can point to, hence a third level.
    void packedTreeAnswersLikeAScan_data()
    {
        QTest::addColumn<int>("rows");
        // The row count the reader announces before the first row (-1: none).
        QTest::addColumn<qint64>("announced");
        QTest::newRow("one row") << 1 << qint64(-1);
        QTest::newRow("one full node") << 51 << qint64(-1);
        QTest::newRow("two levels") << 52 << qint64(-1);
        QTest::newRow("three levels") << 3000 << qint64(-1);
        QTest::newRow("four levels") << 20000 << qint64(-1);
        QTest::newRow("more rows than the writer keeps boxes of") << 70000 << qint64(-1);
        // Announced counts size the kept boxes; a wrong one changes nothing.
        QTest::newRow("announced, the boxes kept") << 3000 << qint64(3429);
        QTest::newRow("announced too few") << 3000 << qint64(10);
        QTest::newRow("announced beyond the kept boxes") << 3000 << qint64(1000000);
    }

    // Checks the packed tree in three ways: SQLite's own structure check, a comparison of its
    // answers with a plain scan of the features table, and a comparison of its nodes with a tree
    // packed again from the stored rows.
    void packedTreeAnswersLikeAScan()
    {
        QFETCH(int, rows);
        QFETCH(qint64, announced);
        TempFolder folder;
        {
            // The writer has a block of its own so that it is destroyed before the file is opened
            // for reading and copied below.
            SourceCacheWriter writer(templateSource(), 3, folder.path());
            // Announced before the first append. The figure 3429 in the data is exact: 3000 lines
            // plus 429 rows without points, one for each i of 0, 7, 14 up to 2996.
            writer.expectRows(announced);
            // A small generator with a fixed seed, so each run writes the same rows and a failure
            // can be repeated. The unsigned product wraps at 32 bits by design, and the 16 bits
            // taken from the middle divide by 65535 to a value from 0 to 1, both included.
            quint32 seed = 12345;
            const auto next = [&seed] {
                seed = seed * 1103515245u + 12345u;
                return double((seed >> 8) & 0xffff) / 65535.0;
            };
            for (int i = 0; i < rows; ++i) {
                SourceGeometry line;
                const QPointF start(next(), next());
                // Both offsets are zero or more, so start is the lower corner of the box and no
                // side is longer than 0.01. A line may reach 1.01, yet the full window still finds
                // it, because overlap only asks that it begins at or before 1.
                line.parts = { { start, start + QPointF(next() * 0.01, next() * 0.01) } };
                writer.appendFeature(i, {}, line, 2);
                if (i % 7 == 0) // rows without points take no part in the tree
                    writer.appendFeature(i, {}, SourceGeometry(), 0);
            }
            writer.writeSourceMetadata(false);
        }
        SqliteDatabase db = openSqlite(folder.filePath(QStringLiteral("line.sqlite")), false);
        // rtreecheck is SQLite's own check of an R*Tree: it walks the nodes and compares them with
        // the tree's bookkeeping tables, and answers ok or a list of problems. It catches a
        // malformed tree that might still answer the few windows below correctly.
        SqliteStatement check = prepareStatement(db.get(), QStringLiteral("SELECT rtreecheck('bounds')"));
        QVERIFY(stepStatement(check.get()));
        QCOMPARE(columnText(check.get(), 0), QStringLiteral("ok"));

        const QString tree = QStringLiteral("SELECT b.id FROM bounds b WHERE b.minx<=?1 AND b.maxx>=?2 AND b.miny<=?3 "
                                            "AND b.maxy>=?4 ORDER BY b.id");
        // The reference answer, read from the bounds in the features table without the tree. The
        // vertices<>0 test drops the rows without points, whose zero bounds would otherwise match
        // the window that begins at the origin.
        const QString scan = QStringLiteral("SELECT id FROM features WHERE vertices<>0 AND minx<=?1 AND maxx>=?2 AND "
                                            "miny<=?3 AND maxy>=?4 ORDER BY id");
        // QRectF takes a corner and a size, so the second window spans 0.2 to 0.25 by 0.3 to 0.4.
        // The others are the whole range, a tiny window that few rows touch, and one that runs
        // past the right edge to 1.1.
        const QList<QRectF> windows = { QRectF(0, 0, 1, 1), QRectF(0.2, 0.3, 0.05, 0.1), QRectF(0.5, 0.5, 0.001, 0.001),
            QRectF(0.9, 0.1, 0.2, 0.2) };
        for (const QRectF &window : windows) {
            QList<qint64> fromTree, fromScan;
            // Both queries take the same four parameters, so one bindRect call serves either and
            // the lists differ only by where the boxes came from.
            for (auto [sql, out] : { std::pair { tree, &fromTree }, std::pair { scan, &fromScan } }) {
                SqliteStatement select = prepareStatement(db.get(), sql);
                bindRect(select.get(), window);
                while (stepStatement(select.get()))
                    out->append(columnInt64(select.get(), 0));
            }
            // The tree keeps boxes as floats rounded outwards, so it may add
            // a neighbour at the very edge, but never miss a row.
            for (qint64 id : std::as_const(fromScan))
                QVERIFY2(fromTree.contains(id), qPrintable(QStringLiteral("row %1 missing").arg(id)));
            // Limits the extra rows. Without it, a tree with boxes far too large would pass, as it
            // never misses a row.
            QVERIFY(fromTree.size() - fromScan.size() <= 2);
        }

        // The same tree, node for node, packed again from the rows read back
        // from the table: the boxes a writer keeps change nothing.
        const auto nodes = [](sqlite3 *handle) {
            // Reads the raw nodes from bounds_node, the table in which SQLite keeps the nodes of
            // the bounds tree. The node number goes in front of the bytes, so equal nodes stored
            // under different numbers still count as a difference.
            QList<QByteArray> all;
            SqliteStatement select
                = prepareStatement(handle, QStringLiteral("SELECT nodeno, data FROM bounds_node ORDER BY nodeno"));
            while (stepStatement(select.get()))
                all.append(QByteArray::number(columnInt64(select.get(), 0)) + ':' + columnBlob(select.get(), 1));
            return all;
        };
        const QString again = folder.filePath(QStringLiteral("again.sqlite"));
        // The rebuild works on a copy, because the written tree is still needed for the comparison
        // and db still has the first file open.
        QVERIFY(QFile::copy(folder.filePath(QStringLiteral("line.sqlite")), again));
        SqliteDatabase rebuilt = openSqlite(again, true);
        // Replaces the tree with an empty one of the same shape and leaves a transaction open.
        // buildPackedRtree then fills it inside that transaction, and the COMMIT after it ends it.
        execSql(rebuilt.get(),
            QStringLiteral("DROP TABLE bounds; CREATE VIRTUAL TABLE bounds USING rtree(id,minx,maxx,miny,maxy); BEGIN;"));
        buildPackedRtree(rebuilt.get(), nullptr);
        execSql(rebuilt.get(), QStringLiteral("COMMIT;"));
        const QList<QByteArray> written = nodes(db.get());
        // The node counts are compared first because QCOMPARE prints both numbers. The full
        // comparison below can only say that something differs.
        QCOMPARE(written.size(), nodes(rebuilt.get()).size());
        QVERIFY(written == nodes(rebuilt.get()));
    }

    void pointsAndRowsWithoutGeometry()
    {
        TempFolder folder;
        writeKind(folder.path(), 1, { points({ QPointF(0.5, 0.5) }) }, true);
        writeKind(folder.path(), 0, { SourceGeometry() }, true);
        writeLayersFile(folder.path(), 2);
        // Kind 0 has no word of its own, so its file name is nothing but the suffix and its key
        // ends right after the dash, as E-. Code that lists an entry's files must not skip this
        // one as a hidden file.
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral(".sqlite"))));
        const auto sources = openSourceCache(folder.path(), QString(), QStringLiteral("E"));
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources[1]->type, 0);
        QCOMPARE(sources[1]->key, QStringLiteral("E-"));
        QCOMPARE(sources[1]->name, QStringLiteral("道路（无几何）"));
        // The only row has no geometry, so it counts as empty and leaves the world extent null.
        QCOMPARE(sources[1]->empty, 1);
        QVERIFY(sources[1]->worldExtent.isNull());
    }

    // Each row spoils one thing in an entry that is otherwise sound. An empty layers value means
    // that the file is not written at all.
    void invalidEntries_data()
    {
        QTest::addColumn<QByteArray>("layers");
        QTest::addColumn<bool>("breakMetadata");
        QTest::newRow("layers says 2, one kind file") << QByteArray("2") << false;
        QTest::newRow("layers says 0") << QByteArray("0") << false;
        QTest::newRow("layers is not a number") << QByteArray("x") << false;
        QTest::newRow("layers missing") << QByteArray() << false;
        QTest::newRow("metadata blob damaged") << QByteArray("1") << true;
    }

    void invalidEntries()
    {
        QFETCH(QByteArray, layers);
        QFETCH(bool, breakMetadata);
        TempFolder folder;
        // The kind file is complete and valid, so a failure can only come from the layers file or
        // from the metadata damaged below.
        writeKind(folder.path(), 1, { points({ QPointF(0.5, 0.5) }) }, false);
        if (!layers.isEmpty())
            folder.writeFile(QStringLiteral("layers"), layers);
        if (breakMetadata) {
            // The statement has no WHERE and overwrites each metadata value with the same four
            // bytes. The layers file says 1 in this case, which is right, so the blob alone must
            // cause the refusal. The connection ends with the block, before the entry is opened.
            SqliteDatabase db = openSqlite(folder.filePath(QStringLiteral("point.sqlite")), true);
            execSql(db.get(), QStringLiteral("UPDATE metadata SET value=x'00000001'"));
        }
        // All five faults must end in the same error, so a caller can treat any of them as one
        // case.
        QCOMPARE(errorOf([&] { openSourceCache(folder.path(), QString(), QStringLiteral("E")); }),
            QStringLiteral("invalid_source_cache"));
    }

    // A name can come from text or from a number, which is written out as text. A null or a list
    // has no such text and must fail rather than give an empty name. An empty error column means
    // success.
    void nameField_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("error");
        QTest::newRow("text") << QVariant(QStringLiteral("长江")) << QStringLiteral("长江") << QString();
        QTest::newRow("number") << QVariant(qint64(42)) << QStringLiteral("42") << QString();
        QTest::newRow("null") << QVariant() << QString() << QStringLiteral("invalid_name_field_value");
        QTest::newRow("list") << QVariant(QVariantList { 1, 2 }) << QString()
                              << QStringLiteral("invalid_name_field_value");
    }

    void nameField()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expectedName);
        QFETCH(QString, error);
        TempFolder folder;
        SpatialSource source = templateSource();
        // Chooses the attribute that names the rows. It is set before the writer is built, because
        // the writer gets the source in its constructor.
        source.importInfo.insert(QStringLiteral("nameField"), QStringLiteral("label"));
        SourceCacheWriter writer(source, 3, folder.path());
        // The row has no geometry, which shows that naming does not depend on it. The exception is
        // expected from the append itself, not later from the metadata.
        const QString failure = errorOf([&] {
            writer.appendFeature(1, { { QStringLiteral("label"), value } }, SourceGeometry(), 0);
        });
        QCOMPARE(failure, error);
        // After a refused value there is no row to look at, so the test ends without writing
        // metadata.
        if (!error.isEmpty())
            return;
        writer.writeSourceMetadata(false);
        // With a chosen name field the reserved field records where the names came from. In the
        // round trip, where none was chosen, the same entry is there but null.
        QCOMPARE(writer.source()->fields.value(0).toMap().value(tessary::nameSourceFieldKey).toString(),
            QStringLiteral("label"));
        SqliteDatabase db = openSqlite(writer.source()->databasePath, false);
        SqliteStatement name = prepareStatement(db.get(), QStringLiteral("SELECT name FROM features"));
        QVERIFY(stepStatement(name.get()));
        QCOMPARE(columnText(name.get(), 0), expectedName);
    }

    // A layer may bring a field with the reserved name. The list then stays at two entries instead
    // of growing to three, and the entry at index 1, where the layer's Integer64 field stood, must
    // be a String labelled 名称.
    void layerFieldNamedLikeTheReservedField()
    {
        TempFolder folder;
        SpatialSource source = templateSource();
        source.fields.append(QVariantMap { { QStringLiteral("name"), tessary::reservedNameField },
            { QStringLiteral("type"), QStringLiteral("Integer64") } });
        SourceCacheWriter writer(source, 1, folder.path());
        const QVariantList fields = writer.source()->fields;
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[1].toMap().value(QStringLiteral("type")).toString(), QStringLiteral("String"));
        QCOMPARE(fields[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("名称"));
    }

    // A valid name is l_ in lower case followed by 32 hexadecimal digits. The last row begins with
    // a complete valid name, so a check that looks only at the start of the string would let it
    // through. The name ends up in SQL text, where it cannot be a bound parameter.
    void projectTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("error");
        const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("valid") << QStringLiteral("l_") + hex << QString();
        QTest::newRow("upper-case L") << QStringLiteral("L_") + hex << QStringLiteral("invalid_project_table");
        QTest::newRow("31 digits") << QStringLiteral("l_") + hex.left(31) << QStringLiteral("invalid_project_table");
        QTest::newRow("injection") << QStringLiteral("l_") + hex + QStringLiteral("_features;DROP TABLE x;--")
                                   << QStringLiteral("invalid_project_table");
    }

    void projectTables()
    {
        QFETCH(QString, table);
        QFETCH(QString, error);
        TempFolder folder;
        const QString project = folder.filePath(QStringLiteral("p.tessary"));
        const QString valid = QStringLiteral("l_0123456789abcdef0123456789abcdef");
        {
            // The tables are always made under the valid name, so the project file is sound in all
            // rows and a failure comes from the requested name alone. arg() replaces each %1 in
            // the joined text.
            SqliteDatabase db = openSqlite(project, true);
            execSql(db.get(),
                QStringLiteral("CREATE TABLE %1_features(id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO %1_features VALUES(1,'a');"
                               "CREATE VIRTUAL TABLE %1_bounds USING rtree(id,minx,maxx,miny,maxy);")
                    .arg(valid));
        }
        SpatialSource source;
        source.databasePath = project;
        source.projectTable = table;
        // The query says plain features, although the project only has a table with the long
        // prefix. openSourceDatabase has to make the one reachable under the other, so that
        // readers use the same SQL for cache files and projects.
        QString failure = errorOf([&] {
            SqliteDatabase db = openSourceDatabase(source);
            SqliteStatement select = prepareStatement(db.get(), QStringLiteral("SELECT name FROM features"));
            QVERIFY(stepStatement(select.get()));
            QCOMPARE(columnText(select.get(), 0), QStringLiteral("a"));
        });
        QCOMPARE(failure, error);
    }

    void sqliteErrorsCarrySqliteMessages()
    {
        TempFolder folder;
        // The parent folder does not exist, so SQLite cannot open the file and its own wording
        // must reach the caller.
        QVERIFY(errorOf([&] {
            openSqlite(folder.filePath(QStringLiteral("missing/x.sqlite")), false);
        }).contains(QStringLiteral("unable to open")));
        SqliteDatabase db = openSqlite(folder.filePath(QStringLiteral("x.sqlite")), true);
        const QString missingTable = errorOf([&] {
            SqliteStatement statement = prepareStatement(db.get(), QStringLiteral("SELECT * FROM missing_table"));
        });
        QVERIFY2(missingTable.contains(QStringLiteral("no such table")), qPrintable(missingTable));
        execSql(db.get(), QStringLiteral("CREATE TABLE t(a UNIQUE)"));
        SqliteStatement insert = prepareStatement(db.get(), QStringLiteral("INSERT INTO t VALUES(1)"));
        stepStatement(insert.get());
        // The reset lets the same prepared insert run a second time. The value 1 is then already
        // in the UNIQUE column, and the second step must throw.
        resetStatement(insert.get());
        QVERIFY(errorOf([&] { stepStatement(insert.get()); }).contains(QStringLiteral("UNIQUE")));
        // A quoted identifier keeps a hostile field name a name.
        execSql(db.get(),
            QStringLiteral("CREATE TABLE u(%1)").arg(sqlIdentifier(QStringLiteral("a\"); DROP TABLE t; --"))));
        // Shows that t still exists after the field name containing DROP TABLE t was used. Had
        // that text run as SQL, preparing this query would throw with no such table, as seen
        // above.
        SqliteStatement check = prepareStatement(db.get(), QStringLiteral("SELECT count(*) FROM t"));
        QVERIFY(stepStatement(check.get()));
    }

    void cancelInterruptsStatements()
    {
        SqliteDatabase db = openSqlite(QStringLiteral(":memory:"), true);
        auto control = std::make_shared<SourceTaskControl>();
        installCancelHandler(db.get(), control.get(), 1000);
        // Set before the query starts, because stepping it blocks this thread and nothing here
        // could set the flag later.
        control->canceled.store(true);
        const QString failure = errorOf([&] {
            // The recursion has no end condition and count(*) gives no row before it ends. Only
            // the cancel handler can stop it, so a handler that does not work shows up as a test
            // that hangs.
            SqliteStatement endless = prepareStatement(db.get(),
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) "
                               "SELECT count(*) FROM n"));
            stepStatement(endless.get());
        });
        QCOMPARE(failure, QStringLiteral("interrupted"));
        // A canceled query and a canceled task carry different texts: SQLite says interrupted,
        // throwIfCanceled says canceled. Without a control there is nothing to cancel, and the
        // call returns normally.
        QCOMPARE(errorOf([&] { throwIfCanceled(control); }), QStringLiteral("canceled"));
        QCOMPARE(errorOf([&] { throwIfCanceled(std::shared_ptr<SourceTaskControl>()); }), QString());
    }

    void geometryBlobs()
    {
        SourceGeometry geometry;
        // Parts of different length, three vertices and one, so a decoder that mixed up the part
        // boundaries would not give the same lists back.
        geometry.parts = { { QPointF(0.1, 0.2), QPointF(0.3, 0.4), QPointF(0.5, 0.1) }, { QPointF(0.2, 0.2) } };
        geometry.polygonStarts = { 0 };
        SourceGeometry decoded;
        QVERIFY(decodeSourceGeometry(encodeSourceGeometry(geometry), decoded));
        QCOMPARE(decoded.parts, geometry.parts);
        QCOMPARE(decoded.polygonStarts, geometry.polygonStarts);
        // Two blobs must be refused: one cut to its first 20 bytes, and one of 20971521 zero
        // bytes, a single byte more than 20 MiB. Both calls reuse decoded, so the last check can
        // show that a failure does not overwrite it.
        QVERIFY(!decodeSourceGeometry(encodeSourceGeometry(geometry).left(20), decoded));
        QVERIFY(!decodeSourceGeometry(QByteArray(20 * 1024 * 1024 + 1, 0), decoded));
        QCOMPARE(decoded.parts, geometry.parts); // left untouched on failure
    }

    void fingerprints()
    {
        TempFolder folder;
        const QString shp = folder.writeFile(QStringLiteral("roads.shp"), "shp");
        folder.writeFile(QStringLiteral("roads.dbf"), "dbf");
        // Varies only the path, the approximate flag and the layer, and leaves the other arguments
        // empty. Tests of the encoding and the name field call sourceCacheKey directly.
        const auto key = [&](const QString &path, bool approximate = false, const QString &layer = QString()) {
            return sourceCacheKey(path, QString(), QString(), approximate, layer, QString());
        };
        const QString first = key(shp);
        QCOMPARE(first.size(), 64);
        // The same input must give the same key, or an entry would never be found again. Each
        // option that changes the result must change the key, or a load would pick up an entry
        // made with other settings.
        QCOMPARE(first, key(shp));
        QVERIFY(key(shp, true) != first);
        QVERIFY(sourceCacheKey(shp, QStringLiteral("GB18030"), QString(), false, QString(), QString()) != first);
        QVERIFY(sourceCacheKey(shp, QString(), QString(), false, QString(), QStringLiteral("name")) != first);
        // A companion file that appears later counts too. From here on first no longer describes
        // the file set, so nothing below compares with it.
        folder.writeFile(QStringLiteral("roads.prj"), "GEOGCS[]");
        QVERIFY(key(shp) != first);

        // A geodatabase: a changed data file matters, a lock file does not.
        const QString gdb = folder.filePath(QStringLiteral("x.gdb"));
        folder.writeFile(QStringLiteral("x.gdb/a00000001.gdbtable"), "table");
        folder.writeFile(QStringLiteral("x.gdb/a00000001.lock"), "1");
        const QString gdbKey = key(gdb, false, QStringLiteral("roads"));
        QVERIFY(gdbKey != key(gdb, false, QStringLiteral("rivers")));
        // The new lock text differs from the old one in length as well as content, so the equal
        // key below means that the lock file is left out altogether.
        QFile lock(folder.filePath(QStringLiteral("x.gdb/a00000001.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write("a longer lock text");
        lock.close();
        QCOMPARE(key(gdb, false, QStringLiteral("roads")), gdbKey);
        // The new content is also longer, 13 bytes instead of 5, so the change shows even if both
        // writes fall within the same file time.
        folder.writeFile(QStringLiteral("x.gdb/a00000001.gdbtable"), "table changed");
        QVERIFY(key(gdb, false, QStringLiteral("roads")) != gdbKey);

        // Layers of one GeoPackage are different entries.
        const QString gpkg = folder.writeFile(QStringLiteral("x.gpkg"), "gpkg");
        QVERIFY(key(gpkg, false, QStringLiteral("a")) != key(gpkg, false, QStringLiteral("b")));
    }

    void cacheRootFromEnvironment()
    {
        tessary::test::EnvOverride env("TESSARY_SOURCE_CACHE", QByteArray("/tmp/tessary-cache-root"));
        QCOMPARE(sourceCacheDirectory(), QStringLiteral("/tmp/tessary-cache-root"));
        // Declared second and so destroyed first, which undoes the two overrides in reverse order.
        // An empty value must lead to the default folder and not to an empty path.
        tessary::test::EnvOverride empty("TESSARY_SOURCE_CACHE", QByteArray());
        QVERIFY(sourceCacheDirectory().endsWith(QStringLiteral("/source-cache")));
    }

    void workFolders()
    {
        TempFolder root;
        QString published;
        {
            CacheWorkFolder work(root.path(), QStringLiteral("loading-"));
            QVERIFY(work.isValid());
            QVERIFY(QFileInfo(work.path()).fileName().startsWith(QStringLiteral("loading-")));
            // The lock lies beside the folder and not inside it, so it does not become part of the
            // published entry.
            QVERIFY(QFile::exists(work.path() + QStringLiteral(".lock")));
            published = root.filePath(QStringLiteral("entry"));
            // Publishing makes the finished folder appear under its final name. The checks after
            // the block show that it outlives the object, while the loading- folder and its lock
            // are gone.
            QCOMPARE(work.publish(published), CacheWorkFolder::Publish::Published);
        }
        QVERIFY(QFileInfo(published).isDir());
        // The Hidden filter also lists names that begin with a dot, so no leftover can go unseen.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QStringLiteral("entry") });

        // Losing the race: the entry of the winner stays, the loser's folder goes.
        {
            // The target already exists, as if another process had finished first. EntryExists is
            // a normal result and not an exception, and the loser can go on to use the entry it
            // found.
            CacheWorkFolder loser(root.path(), QStringLiteral("loading-"));
            QCOMPARE(loser.publish(published), CacheWorkFolder::Publish::EntryExists);
        }
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QStringLiteral("entry") });
    }

    void abandonedWorkFoldersAreRemoved()
    {
        TempFolder root;
        // Left by a crashed load: no lock, or a lock whose holder is gone.
        root.writeFile(QStringLiteral("loading-crash1/point.sqlite"), "x");
        // point-preparing- is a second prefix of work folders and has to be recognised like
        // loading-.
        root.writeFile(QStringLiteral("point-preparing-crash2/point.sqlite"), "x");
        root.writeFile(QStringLiteral("loading-crash3/point.sqlite"), "x");
        // The form in which QLockFile stores its holder: process id, application name and host
        // name, one to a line. The host must be this machine, since a process id from another one
        // cannot be checked. 999999 stands for a process that is not running.
        const QByteArray deadHolder = "999999\ntst_sourcecache\n" + QSysInfo::machineHostName().toUtf8() + '\n';
        root.writeFile(QStringLiteral("loading-crash3.lock"), deadHolder);
        // A lock whose folder is already gone. It has to be removed too, so a cleanup that goes
        // only by folders would leave it behind.
        root.writeFile(QStringLiteral("loading-gone.lock"), deadHolder);
        // Killed before it wrote who holds the lock.
        root.writeFile(QStringLiteral("loading-crash4/point.sqlite"), "x");
        QVERIFY(tessary::test::leaveUnwrittenLockFile(root.filePath(QStringLiteral("loading-crash4.lock"))));
        // Still in use: a live lock holder (this process).
        root.writeFile(QStringLiteral("loading-alive1/point.sqlite"), "x");
        QLockFile alive(root.filePath(QStringLiteral("loading-alive1.lock")));
        // Zero turns off expiry by age, so the lock counts as held for as long as its process
        // lives.
        alive.setStaleLockTime(0);
        QVERIFY(alive.tryLock(0));
        // Not ours: entries and other folders stay.
        root.writeFile(QStringLiteral("0123abcd/layers"), "1");
        // Looks like the crashed folders, with a kind file and no lock, but has another prefix. It
        // must stay, so the prefix decides and not the content.
        root.writeFile(QStringLiteral("attributes-x1/point.sqlite"), "x");

        CacheWorkFolder::removeAbandoned(root.path());
        QStringList left = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        left.sort();
        QStringList expected = { QStringLiteral("0123abcd"), QStringLiteral("attributes-x1"),
            QStringLiteral("loading-alive1"), QStringLiteral("loading-alive1.lock") };
        // The lists are joined so that a failure prints all the names and not just the first
        // difference. The expected names are written in sorted order to match the sort above.
        QCOMPARE(left.join(u' '), expected.join(u' '));
    }
};

// Runs the tests with a QCoreApplication and needs no display. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSourceCache)
#include "tst_sourcecache.moc"

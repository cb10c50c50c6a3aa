// The attribute page model: snapshot writes and their signals, a row
// delegate's identity over its pages, the request/apply handshake of source
// pages (real Natural Earth files, every cell against ogrinfo), a
// condition's page with its count, the synchronous page of a drawn layer
// with its selection, and the cell search and highlight markup.

#include "modelfixture.h"

#include "spatial/models/spatialattributepagemodel.h"
#include "spatial/models/spatialattributerowidentity.h"
#include "spatial/query/filteredrowids_p.h"
#include "spatial/query/sourcerangescan_p.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>
#include <memory>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using namespace tessary::spatial::test;

namespace {

// Loaded straight from where the helper finds it, while the countries are first converted into the
// environment's temporary folder.
const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));

// Builds one item in the shape the model takes: typed values under cells and the same values as
// text under displayCells, so { attr:a: -3 } is also stored as "-3". The number is 1 for every
// row, which leaves the id, the cells and the selected flag to tell rows apart.
QVariantMap row(const QString &id, const QVariantMap &cells, bool selected = false)
{
    QVariantMap display;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        display.insert(it.key(), it.value().toString());
    return { { u"id"_s, id }, { u"number"_s, 1 }, { u"cells"_s, cells }, { u"displayCells"_s, display }, { u"selected"_s, selected } };
}

// Wraps the rows as a successful answer that starts at offset 0 and whose total is its own length,
// so it looks like a complete result. Unless a test passes its own fields, attr:a is the one
// column.
QVariantMap pageOf(const QVariantList &items, const QVariantList &fields = { QVariantMap { { u"key"_s, u"attr:a"_s } } })
{
    return { { u"ok"_s, true }, { u"items"_s, items }, { u"fields"_s, fields }, { u"offset"_s, 0 }, { u"total"_s, items.size() } };
}

// Row i has the id f<i> and the value i. Two calls with one count therefore give equal pages, and
// numberedRows(188) equals the first 188 rows of numberedRows(1000); the signal checks count on
// both.
QVariantList numberedRows(int count)
{
    QVariantList items;
    for (int i = 0; i < count; ++i)
        items.append(row(QStringLiteral("f%1").arg(i), { { u"attr:a"_s, i } }));
    return items;
}

// Every feature of a shapefile as ogrinfo reads it: field name to text.
QList<QVariantMap> ogrFeatures(const QString &path, const QString &layer)
{
    // Geometry is switched off, so what follows a feature's header line is its attributes, one to
    // a line.
    const QString out = QString::fromUtf8(runTool(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-geom=NO"), path, layer }));
    QList<QVariantMap> features;
    // Takes a line such as "  name (String) = Fiji" apart into name, type and value; the type is
    // captured but not used. The two leading spaces keep the unindented feature headers from
    // matching.
    static const QRegularExpression field(QStringLiteral("^  (\\w+) \\((\\w+)\\) = (.*)$"));
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // A header opens a new map and the field lines after it go into the last one. Anything
        // that looks like a field before the first header is dropped, because there is no map to
        // hold it yet.
        if (line.startsWith(QLatin1String("OGRFeature(")))
            features.append(QVariantMap());
        const QRegularExpressionMatch match = field.match(line);
        if (match.hasMatch() && !features.isEmpty())
            features.last().insert(match.captured(1), match.captured(3));
    }
    return features;
}

// Compares as numbers when ogrinfo's text parses as one and the cell is not a string; otherwise
// the texts must be identical. The string test matters for text columns of digits: "007" and "7"
// are equal as numbers but are different values there.
bool sameCell(const QVariant &cell, const QString &ogr)
{
    bool numeric = false;
    const double number = ogr.toDouble(&numeric);
    // qFuzzyCompare is relative to the smaller operand, so nothing but 0 itself would compare
    // equal to 0. Adding 1 to both sides moves values around zero to where the tolerance works: 0
    // against 1e-20 becomes 1 against 1.
    if (numeric && cell.canConvert<double>() && cell.typeId() != QMetaType::QString)
        return qFuzzyCompare(cell.toDouble() + 1, number + 1);
    return cell.toString() == ogr;
}

// Pages through a source layer with the handshake, 100 rows at a time, and
// compares each row with ogrinfo's feature of the same position.
void compareWithOgr(SpatialDocument &document, const QString &layerId, const QString &path, const QString &layer)
{
    const QList<QVariantMap> expected = ogrFeatures(path, layer);
    // With no features the loop below would not run once, and the comparison would pass without
    // having compared anything.
    QVERIFY(!expected.isEmpty());
    SpatialAttributePageModel model;
    // Watches the model for the whole run and aborts the test program at the first breach of the
    // item model contract, such as an insert signal that does not fit the row count.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The signal brings metadata but no rows; the rows enter the model when applySourcePage() is
    // called with the request's id. That has to happen inside this handler, since the page can no
    // longer be applied afterwards, as handshake() checks.
    QObject::connect(&model, &SpatialAttributePageModel::sourcePageReady, &model,
        [&model, layerId](const QString &request, const QVariantMap &metadata) {
            if (metadata.value(u"ok"_s).toBool() && metadata.value(u"layerId"_s).toString() == layerId)
                model.applySourcePage(request);
        });
    // The last page may be short: with 176 features the second page starts at 100 and must hold
    // min(100, 76) = 76 rows.
    for (int offset = 0; offset < expected.size(); offset += 100) {
        // Created before the request and anew for each page, so the signal waited for below
        // belongs to this page. The wait runs the event loop, in which the handler above applies
        // the page and so sets off snapshotChanged.
        QSignalSpy snapshots(&model, &SpatialAttributePageModel::snapshotChanged);
        QVERIFY(!model.requestSourcePage(&document, layerId, {}, offset, 100).isEmpty());
        QVERIFY(snapshots.wait(30000));
        QCOMPARE(model.snapshot().value(u"offset"_s).toInt(), offset);
        QCOMPARE(model.rowCount(), std::min(100, int(expected.size()) - offset));
        for (int i = 0; i < model.rowCount(); ++i) {
            // Role 256 is Qt::UserRole and returns the whole row map; its cells are keyed by the
            // field's name behind the prefix "attr:", which is why the prefix is added to
            // ogrinfo's names.
            const QVariantMap cells = model.data(model.index(i), 256).toMap().value(u"cells"_s).toMap();
            const QVariantMap &feature = expected.at(offset + i);
            // Walks ogrinfo's fields rather than the model's, so a field missing from the page
            // shows up as an invalid cell with an empty text, while an extra cell in the page
            // would go unnoticed.
            for (auto it = feature.cbegin(); it != feature.cend(); ++it) {
                const QVariant cell = cells.value(QStringLiteral("attr:") + it.key());
                QVERIFY2(sameCell(cell, it.value().toString()),
                    qPrintable(QStringLiteral("row %1 %2: %3 vs %4")
                            .arg(offset + i)
                            .arg(it.key(), cell.toString(), it.value().toString())));
            }
        }
    }
}

} // namespace

// Each test builds its own model and, where it needs one, its own document; the files made by the
// environment are what they share. Qt Test runs the private slots in the order they are declared,
// apart from the setup, cleanup and _data functions it calls around them.
class SpatialAttributePageModelTest : public QObject
{
    Q_OBJECT

    ModelSourceEnvironment environment;
    // A reference, not a copy: it is bound when the test object is built, but the path is set by
    // prepare() later. It must stay below environment, because members are initialised in
    // declaration order.
    const QString &countries = environment.countries;

private slots:
    // Runs once before the first test, so the ogr2ogr conversion is paid for once.
    void initTestCase() { environment.prepare(); }
    // Qt Test calls this after every test function and after each data row, when the test's local
    // document and model have already been destroyed.
    void cleanup() { settleSourceWork(); }

    void snapshotWrites()
    {
        SpatialAttributePageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ModelSignals spy(&model);
        QSignalSpy snapshots(&model, &SpatialAttributePageModel::snapshotChanged);
        QSignalSpy fields(&model, &SpatialAttributePageModel::fieldsChanged);

        // One row over the limit: the page is refused as a whole, without a signal, rather than
        // cut to 1000 rows. The next call shows that exactly 1000 is accepted.
        model.setSnapshot(pageOf(numberedRows(1001)));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(snapshots.size() + fields.size() + spy.resets.size(), 0);

        model.setSnapshot(pageOf(numberedRows(1000)));
        QCOMPARE(model.rowCount(), 1000);
        QCOMPARE(spy.summary(), QStringLiteral("i0-999"));
        QCOMPARE(fields.size(), 1);
        QCOMPARE(snapshots.size(), 1);

        spy.reset();
        // An equal page is still announced as a new snapshot, but neither the fields nor any row
        // is reported, so a view has nothing to redraw.
        model.setSnapshot(pageOf(numberedRows(1000)));
        QCOMPARE(snapshots.size(), 2);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(spy.summary(), QString());

        QVariantList changed = numberedRows(1000);
        // The id stays f3 and just the value turns from 3 to -3; a change in the cells alone is
        // enough for the row to be reported.
        changed[3] = row(QStringLiteral("f3"), { { u"attr:a"_s, -3 } });
        model.setSnapshot(pageOf(changed));
        QCOMPARE(spy.summary(), QStringLiteral("c3-3"));
        // A changed row reports the row and each of its parts.
        QCOMPARE(spy.changed.at(0).at(2).value<QList<int>>(), (QList<int> { 256, 257, 258, 259, 260, 261 }));
        // The tests below use these numbers directly: 256 is the whole row map, and 257 to 261 are
        // its parts.
        QCOMPARE(model.roleNames(),
            (QHash<int, QByteArray> { { 256, "modelData" }, { 257, "featureId" }, { 258, "rowNumber" },
                { 259, "rowSelected" }, { 260, "cells" }, { 261, "displayCells" } }));
        // Row 3 counted from 0, which is the fourth row. Its value comes back as the number -3
        // under cells and as the text "-3" under displayCells.
        const QModelIndex third = model.index(3);
        QCOMPARE(model.data(third, 257), QVariant(u"f3"_s));
        QCOMPARE(model.data(third, 258), QVariant(1));
        QCOMPARE(model.data(third, 259), QVariant(false));
        QCOMPARE(model.data(third, 260), QVariant(QVariantMap { { u"attr:a"_s, -3 } }));
        QCOMPARE(model.data(third, 261), QVariant(QVariantMap { { u"attr:a"_s, u"-3"_s } }));
        // One past the last role, and on the next line one past the last row: both answer with an
        // invalid QVariant.
        QVERIFY(!model.data(third, 262).isValid());
        QVERIFY(!model.data(model.index(1000), 257).isValid());

        // Each run of changed rows comes as one signal (row 3 is the same);
        // a new page changes every row and comes as one.
        spy.reset();
        QVariantList runs = changed;
        for (const int at : { 0, 1, 2, 4, 5, 999 })
            runs[at] = row(QStringLiteral("h%1").arg(at), { { u"attr:a"_s, at } });
        model.setSnapshot(pageOf(runs));
        // Row 999 is the last of the page, so no unchanged row follows to end its run; the signal
        // for it has to be sent when the rows run out.
        QCOMPARE(spy.summary(), QStringLiteral("c0-2 c4-5 c999-999"));
        spy.reset();
        QVariantList next = numberedRows(1000);
        // The ids become nf0 to nf999 and all values 1. Row 1 held the value 1 before, so there it
        // is the new id that makes the row count as changed.
        for (QVariant &item : next)
            item = row(QStringLiteral("n") + item.toMap().value(u"id"_s).toString(), { { u"attr:a"_s, 1 } });
        model.setSnapshot(pageOf(next));
        QCOMPARE(spy.summary(), QStringLiteral("c0-999"));
        for (const int at : { 0, 3, 999 })
            QCOMPARE(model.data(model.index(at), 256), next.at(at));
        // Puts the page with -3 in row 3 back before the count starts, which is where the c3-3 of
        // the next check comes from.
        model.setSnapshot(pageOf(changed));

        // Another length: the rows in common are written in place, only the
        // rest is removed or inserted, so that views keep their delegates.
        spy.reset();
        QVariantList shorter = numberedRows(188);
        shorter[5] = row(QStringLiteral("g5"), { { u"attr:a"_s, 5 } });
        model.setSnapshot(pageOf(shorter));
        // Row 3 goes from -3 back to 3 and row 5 from f5 to g5, while rows 188 to 999 go away.
        // summary() lists removals and insertions ahead of changes whatever their real order, so
        // this string says nothing about which came first.
        QCOMPARE(spy.summary(), QStringLiteral("r188-999 c3-3 c5-5"));
        QCOMPARE(model.rowCount(), 188);
        spy.reset();
        model.setSnapshot(pageOf(numberedRows(1000)));
        // Growing back is the mirror image: 812 rows are inserted at the end, and of the 188 in
        // common just row 5 differs, g5 becoming f5 again.
        QCOMPARE(spy.summary(), QStringLiteral("i188-999 c5-5"));
        QCOMPARE(model.data(model.index(999), 256).toMap().value(u"id"_s).toString(), u"f999"_s);
        // Either way the length changes before a row in common is written:
        // a view that moves on the count change still holds the old rows
        // then, and is handed the new ones once.
        for (const auto &[page, before] : { std::pair { shorter, u"f5"_s }, std::pair { numberedRows(1000), u"g5"_s } }) {
            // Records the order that summary() cannot show. Both pages differ from the one before
            // in their length and in row 5, so the list must be one count entry, holding the old
            // id of row 5, followed by one rows entry: "count f5" on shrinking, "count g5" on
            // growing.
            QStringList order;
            const auto counted = [&] { order.append(u"count "_s + model.data(model.index(5), 257).toString()); };
            const QList<QMetaObject::Connection> watching {
                connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, counted),
                connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, counted),
                connect(&model, &QAbstractItemModel::dataChanged, [&] { order.append(u"rows"_s); }),
            };
            model.setSnapshot(pageOf(page));
            // The handlers hold order by reference and it ends with this pass. Without a context
            // object the connections would live as long as the model and write to a destroyed list
            // on the next page.
            for (const QMetaObject::Connection &connection : watching)
                disconnect(connection);
            QCOMPARE(order, (QStringList { u"count "_s + before, u"rows"_s }));
        }

        // Both ends are included, so 0 to 999 gives 1000 ids. A range that is reversed or reaches
        // outside the rows gives an empty list and is not clipped: -1 to 0 does not return row 0,
        // and 0 to 1000 does not return the 1000 rows there are.
        QCOMPARE(model.featureIds(0, 999).size(), 1000);
        QCOMPARE(model.featureIds(2, 3), (QStringList { u"f2"_s, u"f3"_s }));
        QCOMPARE(model.featureIds(2, 1), QStringList());
        QCOMPARE(model.featureIds(-1, 0), QStringList());
        QCOMPARE(model.featureIds(0, 1000), QStringList());
        // Ids are compared with case, and -1 stands for a feature that is not on the page.
        QCOMPARE(model.indexOfFeature(QStringLiteral("f7")), 7);
        QCOMPARE(model.indexOfFeature(QStringLiteral("F7")), -1);
        // Role 0 is Qt::DisplayRole, which this model leaves without data; readers have to ask for
        // the roles from 256 on.
        QVERIFY(!model.data(model.index(0), 0).isValid());
        QVERIFY(!model.data(model.index(1000), 256).isValid());
    }

    // A row delegate's identity follows its row through new pages, other
    // lengths and reuse, names its parts after the feature, hands its cells
    // their texts and marks the current row; while pooled it keeps what it
    // had.
    void rowIdentity()
    {
        SpatialAttributePageModel model;
        model.setSnapshot(pageOf(numberedRows(3)));
        SpatialAttributeRowIdentity identity;
        QSignalSpy changes(&identity, &SpatialAttributeRowIdentity::featureIdChanged);
        QSignalSpy currents(&identity, &SpatialAttributeRowIdentity::currentChanged);
        QObject cell;
        QObject number;
        // Held by pointer so that it can be destroyed halfway through, while the identity that was
        // told to name it lives on.
        auto transient = std::make_unique<QObject>();
        identity.setModel(&model);
        identity.setRow(1);
        // A name is the prefix, the feature's id and the suffix: "attributeCell-" + "f1" +
        // "-attr:a". Without a suffix, as on the next line, it ends with the id.
        identity.name(&cell, u"attributeCell-"_s, u"-attr:a"_s);
        identity.name(&number, u"attributeRow-"_s);
        identity.name(transient.get(), u"gone-"_s);
        identity.showValue(&cell, u"attr:a"_s);
        // A table cell is named and shown its text in one call.
        QObject tableCell;
        // Must come to the same as name() and showValue() together, with the suffix made from the
        // field's key; the checks below compare this object with cell.
        identity.showCell(&tableCell, u"attributeCell-"_s, u"attr:a"_s);
        identity.setCurrentId(u"f1"_s);
        QCOMPARE(identity.featureId(), u"f1"_s);
        QCOMPARE(cell.objectName(), u"attributeCell-f1-attr:a"_s);
        QCOMPARE(cell.property("value"), QVariant(u"1"_s));
        QCOMPARE(tableCell.objectName(), cell.objectName());
        QCOMPARE(tableCell.property("value"), cell.property("value"));
        // value() hands out the typed cell, here the number 1, whereas the property set on the
        // cell object is the display text "1".
        QCOMPARE(identity.value(u"attr:a"_s), QVariant(1));
        QVERIFY(!identity.value(u"attr:b"_s).isValid());
        QCOMPARE(number.objectName(), u"attributeRow-f1"_s);
        QVERIFY(identity.current());
        // Setting the model, the row, the names and the current id amounts to one change of the
        // feature id, from empty to f1.
        QCOMPARE(changes.size(), 1);

        // A new page over the same rows; a part destroyed meanwhile is left.
        transient.reset();
        QVariantList next;
        for (int i = 0; i < 3; ++i)
            next.append(row(QStringLiteral("g%1").arg(i), { { u"attr:a"_s, i } }));
        // The rows keep their values and get new ids, so the parts are renamed. The current id is
        // still f1 while row 1 is now g1, so the row stops being current; that is the second
        // currentChanged after the one that marked it.
        model.setSnapshot(pageOf(next));
        QCOMPARE(identity.featureId(), u"g1"_s);
        QCOMPARE(cell.objectName(), u"attributeCell-g1-attr:a"_s);
        QCOMPARE(number.objectName(), u"attributeRow-g1"_s);
        QVERIFY(!identity.current());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(currents.size(), 2);

        QCOMPARE(cell.property("value"), QVariant(u"1"_s));

        // The same features with other values: nothing to rename, a new text.
        next[1] = row(u"g1"_s, { { u"attr:a"_s, 100 } });
        // The id stays g1, so featureIdChanged must not fire again, and the new text has to reach
        // the cell without it.
        model.setSnapshot(pageOf(next));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(cell.property("value"), QVariant(u"100"_s));
        QCOMPARE(identity.value(u"attr:a"_s), QVariant(100));

        // Pooled (as the view's signal calls it): a page then changes
        // nothing until the row is reused.
        identity.pool();
        QVERIFY(!identity.active());
        model.setSnapshot(pageOf(numberedRows(3)));
        QCOMPARE(identity.featureId(), u"g1"_s);
        QCOMPARE(cell.objectName(), u"attributeCell-g1-attr:a"_s);
        identity.setRow(2);
        QCOMPARE(identity.featureId(), u"g1"_s);
        QCOMPARE(tableCell.objectName(), u"attributeCell-g1-attr:a"_s);
        identity.reuse();
        QCOMPARE(identity.featureId(), u"f2"_s);
        QCOMPARE(cell.objectName(), u"attributeCell-f2-attr:a"_s);
        QCOMPARE(cell.property("value"), QVariant(u"2"_s));
        QCOMPARE(tableCell.objectName(), u"attributeCell-f2-attr:a"_s);
        QCOMPARE(tableCell.property("value"), QVariant(u"2"_s));

        // A shorter page drops the row; a longer one brings it back.
        model.setSnapshot(pageOf(numberedRows(2)));
        QCOMPARE(identity.featureId(), QString());
        QCOMPARE(cell.objectName(), u"attributeCell--attr:a"_s);
        QCOMPARE(cell.property("value"), QVariant(QString()));
        QVERIFY(!identity.value(u"attr:a"_s).isValid());
        model.setSnapshot(pageOf(numberedRows(5)));
        QCOMPARE(identity.featureId(), u"f2"_s);
        identity.setCurrentId(u"f2"_s);
        QVERIFY(identity.current());
        // The current id is still f2 here, but without a model there is no feature to compare it
        // with, so current() must turn false.
        identity.setModel(nullptr);
        QCOMPARE(identity.featureId(), QString());
        QVERIFY(!identity.current());
    }

    void sourcePagesEqualOgrinfo()
    {
        // The two files take different ways in: the countries carry Latin-1 text that must be
        // decoded by their .cpg, and the cities are read as installed. The last argument is the
        // layer name ogrinfo expects, which for a shapefile is its base name.
        SpatialDocument document;
        const QString countriesLayer = loadSource(document, countries);
        QVERIFY(!countriesLayer.isEmpty());
        compareWithOgr(document, countriesLayer, countries, QStringLiteral("countries"));
        const QString citiesLayer = loadSource(document, cities);
        QVERIFY(!citiesLayer.isEmpty());
        compareWithOgr(document, citiesLayer, cities, QStringLiteral("naturalearth_cities"));
    }

    void handshake()
    {
        SpatialDocument document;
        const QString layerId = loadSource(document, cities);
        SpatialAttributePageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy ready(&model, &SpatialAttributePageModel::sourcePageReady);
        QStringList appliedInHandler;
        connect(&model, &SpatialAttributePageModel::sourcePageReady, this,
            [&](const QString &request, const QVariantMap &metadata) {
                // keys() of a QVariantMap comes sorted, so the expected list is alphabetical. The
                // check runs for the failed answer further down as well: the same five keys are
                // there whether the page could be read or not.
                QCOMPARE(QStringList(metadata.keys()),
                    (QStringList { u"error"_s, u"layerId"_s, u"offset"_s, u"ok"_s, u"revision"_s }));
                if (model.applySourcePage(request))
                    appliedInHandler.append(request);
            });

        // Without a document or with an unknown layer no request is made: the id is empty, and the
        // single ready signal counted below shows that no answer follows either.
        QCOMPARE(model.requestSourcePage(nullptr, layerId, {}, 0, 10), QString());
        QCOMPARE(model.requestSourcePage(&document, QStringLiteral("nope"), {}, 0, 10), QString());
        const QString first = model.requestSourcePage(&document, layerId, {}, 0, 10);
        // Asked before the event loop has run, so the first request is still unanswered and is
        // replaced by this one. One signal arrives, with the second id, and the model shows the
        // rows from offset 10.
        const QString second = model.requestSourcePage(&document, layerId, {}, 10, 10);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(ready.wait(30000));
        // The count is taken after this call rather than right after the wait, since a late answer
        // to the first request would appear as a second signal.
        settleSourceWork();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), second);
        QCOMPARE(appliedInHandler, QStringList { second });
        QCOMPARE(model.rowCount(), 10);
        QCOMPARE(model.snapshot().value(u"offset"_s).toInt(), 10);
        // Outside the handler the page is gone.
        QVERIFY(!model.applySourcePage(second));

        // A failed answer is relayed but never applied; an absent offset
        // stays undefined.
        appliedInHandler.clear();
        ready.clear();
        // The layer is deleted while this request is still unanswered. The answer then arrives
        // under the same id with ok false and an error text.
        const QString stale = model.requestSourcePage(&document, layerId, {}, 0, 10);
        QVERIFY(document.executeCommand(u"spatial.layer.delete"_s, { { u"layerId"_s, layerId } }, -1).value(u"ok"_s).toBool());
        QVERIFY(ready.wait(30000));
        QCOMPARE(ready.at(0).at(0).toString(), stale);
        const QVariantMap metadata = ready.at(0).at(1).toMap();
        QCOMPARE(metadata.value(u"ok"_s).toBool(), false);
        QVERIFY(!metadata.value(u"error"_s).toString().isEmpty());
        // The key is present, as the handler's check of the keys demands, but its value is an
        // invalid QVariant rather than 0, which would read as the first page.
        QVERIFY(!metadata.value(u"offset"_s).isValid());
        QCOMPARE(appliedInHandler, QStringList());
        // The ten rows applied earlier stay in place; a failed request does not empty the table.
        QCOMPARE(model.rowCount(), 10);
    }

    // A condition's page over rows read in ranges comes with its count:
    // page and count are what ogrinfo answers, and so is the next page's.
    void conditionPageWithItsCount()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("rows are read in one range on a single core");
        // The old value is read when the guard is created, ahead of the change below, and is put
        // back on every way out, including the early return of a failed check.
        const auto restore = qScopeGuard([previous = minimumRowsPerRange()] { setMinimumRowsPerRange(previous); });
        // Lowered so that a file as small as the countries is split into several ranges, which is
        // the case this test is about.
        setMinimumRowsPerRange(10);
        clearFilteredRowIds();
        SpatialDocument document;
        const QString layerId = loadSource(document, countries);
        QVERIFY(!layerId.isEmpty());
        const QString ogrCount = QString::fromUtf8(runTool(u"ogrinfo"_s,
            { u"-ro"_s, u"-q"_s, u"-sql"_s, u"SELECT count(*) AS n FROM countries WHERE pop_est > 1000000"_s, countries }));
        static const QRegularExpression countLine(u"n \\(Integer\\) = (\\d+)"_s);
        // If the line is not found, captured() is empty and converts to 0, so the check below
        // fails instead of comparing with a wrong count.
        const qint64 expectedCount = countLine.match(ogrCount).captured(1).toLongLong();
        // Two full pages of ten are read below, from offsets 0 and 10; more than 20 matches
        // guarantee that neither is short.
        QVERIFY(expectedCount > 20);
        QStringList expectedNames;
        // The query has no ORDER BY, so these are the first ten matches in file order, and the
        // page has to keep that order although its rows are read in ranges.
        const QString ogrNames = QString::fromUtf8(runTool(u"ogrinfo"_s,
            { u"-ro"_s, u"-q"_s, u"-geom=NO"_s, u"-sql"_s,
                u"SELECT name FROM countries WHERE pop_est > 1000000 LIMIT 10"_s, countries }));
        // The whole output is searched in one go, so ^ and $ have to match at every line and not
        // just at the ends of the text.
        static const QRegularExpression nameLine(u"^  name \\(String\\) = (.*)$"_s, QRegularExpression::MultilineOption);
        for (auto it = nameLine.globalMatch(ogrNames); it.hasNext();)
            expectedNames.append(it.next().captured(1));
        QCOMPARE(expectedNames.size(), 10);

        SpatialAttributePageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        connect(&model, &SpatialAttributePageModel::sourcePageReady, this,
            [&model](const QString &request, const QVariantMap &) { model.applySourcePage(request); });
        QSignalSpy snapshots(&model, &SpatialAttributePageModel::snapshotChanged);
        // The same condition as in the SQL above, written in the document's own syntax with the
        // field in brackets.
        const QVariantMap options { { u"expression"_s, u"[pop_est] > 1000000"_s } };
        QVERIFY(!model.requestSourcePage(&document, layerId, options, 0, 10).isEmpty());
        QVERIFY(snapshots.wait(30000));
        // The count must already be there in the first snapshot, not marked as pending and
        // delivered later.
        QVERIFY(!model.summary().contains(u"countPending"_s));
        QCOMPARE(model.summary().value(u"filtered"_s).toLongLong(), expectedCount);
        QCOMPARE(model.summary().value(u"nextOffset"_s).toLongLong(), qint64(10));
        QStringList names;
        for (int i = 0; i < model.rowCount(); ++i)
            names.append(model.data(model.index(i), 256).toMap().value(u"cells"_s).toMap().value(u"attr:name"_s).toString());
        QCOMPARE(names, expectedNames);

        snapshots.clear();
        QVERIFY(!model.requestSourcePage(&document, layerId, options, 10, 10).isEmpty());
        QVERIFY(snapshots.wait(30000));
        // The count covers all matches of the condition, so it is the same on the second page and
        // not what is left after the first.
        QCOMPARE(model.summary().value(u"filtered"_s).toLongLong(), expectedCount);
        QCOMPARE(model.rowCount(), 10);
    }

    // A drawn layer through the synchronous query, and the selection written
    // into its rows.
    void drawnLayerAndSelection()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("P"), 1);
        QStringList features;
        for (int i = 0; i < 5; ++i) {
            features.append(access.addFeature(layer, QStringLiteral("p%1").arg(i), { { double(i), 0 } }, 1));
            QVERIFY(document.setFeatureAttribute(features.last(), QStringLiteral("KVR_NAME"), QStringLiteral("点 %1").arg(i)));
        }
        // Three of the five features, so p3 and p4 exist in the layer but have no row in the
        // model.
        const QVariantMap page = document.queryAttributes(layer, {}, 0, 3);
        QVERIFY(page.value(u"ok"_s).toBool());
        SpatialAttributePageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setSnapshot(page);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.featureIds(0, 2), features.mid(0, 3));

        // One selected feature is on the page and the other is not. That is why one row is
        // reported below while the snapshot's count of selected features is 2.
        document.selectFeatures({ features.at(1), features.at(4) }, true);
        // Created after the page was set, so that what it counts comes from updateSelection()
        // alone.
        ModelSignals spy(&model);
        QSignalSpy snapshots(&model, &SpatialAttributePageModel::snapshotChanged);
        model.updateSelection(&document, layer);
        QCOMPARE(spy.summary(), QStringLiteral("c1-1"));
        // Only the selection changed: the cells are not handed out again.
        QCOMPARE(spy.changed.at(0).at(2).value<QList<int>>(), (QList<int> { 256, 259 }));
        QCOMPARE(model.data(model.index(1), 259), QVariant(true));
        QCOMPARE(snapshots.size(), 1);
        QCOMPARE(model.snapshot().value(u"selected"_s).toInt(), 2);
        // The snapshot takes over the document's present revision along with the selection, so it
        // does not keep the one the page was read at.
        QCOMPARE(model.snapshot().value(u"revision"_s).toULongLong(), document.revision());
        // The flag has to be in the snapshot's own items too, not just in what data() returns for
        // the row.
        QVERIFY(model.snapshot().value(u"items"_s).toList().at(1).toMap().value(u"selected"_s).toBool());
        // The summary the table's bindings read: the same answer without
        // its rows and fields, with the rows' count.
        QVariantMap expected = model.snapshot();
        QVERIFY(expected.contains(u"fields"_s));
        expected.remove(u"items"_s);
        expected.remove(u"fields"_s);
        expected.insert(u"itemCount"_s, model.rowCount());
        QCOMPARE(model.summary(), expected);
        QCOMPARE(model.summary().value(u"selected"_s).toInt(), 2);
    }

    void findCell_data()
    {
        // Cells are counted row by row over the three fields, so a cell's index is row * 3 +
        // column: xABC in row 1 is 3 and abcabc in row 2 is 8. The expected index -1 stands for
        // nothing found.
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<int>("index");

        // Cells: row 0 {abc, null, x1}, row 1 {xABC, 7, (none)}, row 2 {zz, 17, abcabc}.
        QTest::newRow("negative start") << QVariantMap { { u"find"_s, u"a"_s } } << -1 << false << -1;
        // The last cell is 8, so 9 is one too far. A start outside the cells finds nothing and is
        // not moved to the nearest one.
        QTest::newRow("start past the end") << QVariantMap { { u"find"_s, u"a"_s } } << 9 << false << -1;
        QTest::newRow("first forward") << QVariantMap { { u"find"_s, u"abc"_s } } << 0 << false << 0;
        QTest::newRow("after the first") << QVariantMap { { u"find"_s, u"abc"_s } } << 1 << false << 3;
        // The start itself is looked at first in either direction; going backwards from 8 finds
        // cell 8.
        QTest::newRow("last backwards") << QVariantMap { { u"find"_s, u"abc"_s } } << 8 << true << 8;
        // Going back from 2 passes x1 and the null and ends at abc in cell 0.
        QTest::newRow("never wraps") << QVariantMap { { u"find"_s, u"abc"_s } } << 2 << true << 0;
        // Cell 4 holds the number 7, which is matched by its text.
        QTest::newRow("start is a hit") << QVariantMap { { u"find"_s, u"7"_s } } << 4 << false << 4;
        // The 7 in cell 4 and the 17 in cell 7 both belong to attr:b, so a search limited to
        // attr:c finds neither.
        QTest::newRow("one field") << QVariantMap { { u"find"_s, u"7"_s }, { u"key"_s, u"attr:c"_s } } << 0 << false << -1;
        QTest::newRow("unknown field") << QVariantMap { { u"find"_s, u"a"_s }, { u"key"_s, u"attr:z"_s } } << 0 << false << -1;
        // The letter n would hit cell 1 if a null were searched as the word "null".
        QTest::newRow("null never") << QVariantMap { { u"find"_s, u"n"_s }, { u"key"_s, u"attr:b"_s } } << 0 << false << -1;
        QTest::newRow("equals ignoring case") << QVariantMap { { u"find"_s, u"ABC"_s }, { u"match"_s, u"equals"_s } } << 0 << false
                                              << 0;
        // With case, abc in cell 0 no longer equals ABC, and xABC in cell 3 contains it but is not
        // equal to it.
        QTest::newRow("equals with case") << QVariantMap { { u"find"_s, u"ABC"_s }, { u"match"_s, u"equals"_s },
            { u"caseSensitive"_s, true } } << 0 << false << -1;
        // x1 in cell 2 contains a 1 but does not begin with it, so the first hit is 17 in cell 7.
        QTest::newRow("starts with") << QVariantMap { { u"find"_s, u"1"_s }, { u"match"_s, u"startsWith"_s } } << 0 << false << 7;
        // A match kind the model does not know finds nothing; it does not fall back to a plain
        // search, which would hit cell 0.
        QTest::newRow("unknown match") << QVariantMap { { u"find"_s, u"abc"_s }, { u"match"_s, u"like"_s } } << 0 << false << -1;
        QTest::newRow("empty find") << QVariantMap {} << 0 << false << -1;
    }
    void findCell()
    {
        QFETCH(QVariantMap, options);
        QFETCH(int, start);
        QFETCH(bool, backwards);
        QFETCH(int, index);
        SpatialAttributePageModel model;
        // The third field has no editable entry on purpose, and row r1 has no cell for it: the
        // search has to cope with gaps in both.
        const QVariantList fields { QVariantMap { { u"key"_s, u"attr:a"_s }, { u"editable"_s, true } },
            QVariantMap { { u"key"_s, u"attr:b"_s }, { u"editable"_s, false } }, QVariantMap { { u"key"_s, u"attr:c"_s } } };
        model.setSnapshot(pageOf(
            { row(u"r0"_s, { { u"attr:a"_s, u"abc"_s }, { u"attr:b"_s, QVariant::fromValue(nullptr) }, { u"attr:c"_s, u"x1"_s } }),
                row(u"r1"_s, { { u"attr:a"_s, u"xABC"_s }, { u"attr:b"_s, 7 } }),
                row(u"r2"_s, { { u"attr:a"_s, u"zz"_s }, { u"attr:b"_s, 17 }, { u"attr:c"_s, u"abcabc"_s } }) },
            fields));
        const QVariantMap answer = model.findCell(options, start, backwards);
        if (index < 0) {
            QCOMPARE(answer, (QVariantMap { { u"found"_s, false } }));
            return;
        }
        QCOMPARE(answer.size(), 7);
        QCOMPARE(answer.value(u"index"_s).toInt(), index);
        // Turns the expected index back into its place: 7 is row 7 / 3 = 2 and column 7 % 3 = 1,
        // the attr:b cell of r2.
        QCOMPARE(answer.value(u"row"_s).toInt(), index / 3);
        QCOMPARE(answer.value(u"id"_s).toString(), QStringLiteral("r%1").arg(index / 3));
        QCOMPARE(answer.value(u"key"_s).toString(), fields.at(index % 3).toMap().value(u"key"_s).toString());
        // Compared as variants and not as booleans, so for the third field, which does not say,
        // the answer must be invalid too rather than false.
        QCOMPARE(answer.value(u"editable"_s), fields.at(index % 3).toMap().value(u"editable"_s));

        SpatialAttributePageModel empty;
        QCOMPARE(empty.findCell(options, 0, false).value(u"found"_s).toBool(), false);
    }

    void highlightCell_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("markup");

        // The outer span keeps runs of spaces, which rich text would otherwise collapse into one.
        // The expected markup is compared as a whole string, so the exact spelling of these pieces
        // matters.
        const QString open = QStringLiteral("<span style=\"white-space:pre;\">");
        const QString hl = QStringLiteral("<span style=\"background-color:#ffe49a;color:#7c4600;\">");
        const QString close = QStringLiteral("</span>");
        // Touching matches each get a span of their own and are not merged, and the text keeps its
        // case although the search ignores it.
        QTest::newRow("two adjacent") << QVariant(u"Abcabc"_s) << u"Abcabc"_s << QVariantMap { { u"search"_s, u"abc"_s } } << 1000.0
                                      << open + hl + u"Abc"_s + close + hl + u"abc"_s + close + close;
        // The search runs over the raw text and the pieces are escaped afterwards; searching
        // escaped text would miss "<b>&" or hit inside an entity.
        QTest::newRow("escaped") << QVariant(u"a<b>&\"c"_s) << u"a<b>&\"c"_s << QVariantMap { { u"search"_s, u"<b>&"_s } }
                                 << 1000.0 << open + u"a"_s + hl + u"&lt;b&gt;&amp;"_s + close + u"&quot;c"_s + close;
        // A line break is shown as a space, since a cell has one line.
        QTest::newRow("line break") << QVariant(u"ab\ncd"_s) << u"ab\ncd"_s << QVariantMap { { u"search"_s, u"cd"_s } } << 1000.0
                                    << open + u"ab "_s + hl + u"cd"_s + close + close;
        // "1234" occurs in the value 1234.5 but not in the display text because of the separator.
        // With no place to mark, the whole text is highlighted.
        QTest::newRow("formatted display") << QVariant(1234.5) << u"1,234.50"_s << QVariantMap { { u"search"_s, u"1234"_s } }
                                           << 1000.0 << open + hl + u"1,234.50"_s + close + close;
        // An empty value entry takes precedence over a search that would match, so nothing is
        // marked.
        QTest::newRow("value key wins") << QVariant(u"abc"_s) << u"abc"_s
                                        << QVariantMap { { u"value"_s, u""_s }, { u"search"_s, u"abc"_s } } << 1000.0 << QString();
        QTest::newRow("equals") << QVariant(u"ABC"_s) << u"ABC"_s << QVariantMap { { u"value"_s, u"abc"_s }, { u"operator"_s, u"equals"_s } }
                                << 1000.0 << open + hl + u"ABC"_s + close + close;
        // The text does start with "a", yet this operator yields no highlight, unlike equals
        // above.
        QTest::newRow("startsWith") << QVariant(u"abc"_s) << u"abc"_s
                                    << QVariantMap { { u"search"_s, u"a"_s }, { u"operator"_s, u"startsWith"_s } } << 1000.0
                                    << QString();
        QTest::newRow("expression") << QVariant(u"abc"_s) << u"abc"_s
                                    << QVariantMap { { u"search"_s, u"a"_s }, { u"expression"_s, u"x > 1"_s } } << 1000.0 << QString();
        // The test asks for the cell of attr:a, so a condition on another field must leave it
        // unmarked.
        QTest::newRow("other field") << QVariant(u"abc"_s) << u"abc"_s
                                     << QVariantMap { { u"search"_s, u"a"_s }, { u"field"_s, u"attr:other"_s } } << 1000.0 << QString();
        QTest::newRow("no match") << QVariant(u"abc"_s) << u"abc"_s << QVariantMap { { u"search"_s, u"q"_s } } << 1000.0 << QString();
    }
    void highlightCell()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, display);
        QFETCH(QVariantMap, options);
        QFETCH(double, width);
        QFETCH(QString, markup);
        SpatialAttributePageModel model;
        const QVariantMap answer = model.highlightCell(value, display, QStringLiteral("attr:a"), options, font(), width);
        // An empty expected markup means that the whole answer is an empty map, without even a
        // matched entry.
        if (markup.isEmpty()) {
            QCOMPARE(answer, QVariantMap());
            return;
        }
        QCOMPARE(answer.value(u"matched"_s).toBool(), true);
        QCOMPARE(answer.value(u"text"_s).toString(), markup);
    }

    // Long texts: the front is cut to a far match, and the right elision
    // cuts a match without highlighting the ellipsis.
    void highlightCuts()
    {
        SpatialAttributePageModel model;
        const QFont f = font();
        const QFontMetricsF metrics(f);
        // The match begins at position 600. All of the text before it must give way to a single
        // ellipsis, so that the markup starts with the ellipsis and the highlighted word.
        const QString far = QString(600, QLatin1Char('x')) + QStringLiteral("needle") + QString(20, QLatin1Char('y'));
        const QString cut = model.highlightCell(far, far, u"k"_s, { { u"search"_s, u"needle"_s } }, f, 2000).value(u"text"_s).toString();
        QVERIFY2(cut.startsWith(QStringLiteral("<span style=\"white-space:pre;\">…<span style=\"background-color:#ffe49a;color:#7c4600;\">needle</span>")),
            qPrintable(cut));

        // The front is cut, and the narrow cell elides inside the match: the
        // highlight stops at the ellipsis.
        const QString text = QStringLiteral("abcdefghij needle");
        const QString ell(QChar(0x2026));
        // Wide enough for the ellipsis, "nee" and a second ellipsis, with half a pixel added
        // against rounding, but too narrow for the whole word.
        const double width = metrics.horizontalAdvance(ell + QStringLiteral("nee") + ell) + 0.5;
        const QString visible = metrics.elidedText(ell + QStringLiteral("needle"), Qt::ElideRight, width);
        // Checks the premise with Qt's own elision: if the font's metrics no longer cut after
        // "nee", the test stops here instead of at a puzzling difference in the markup.
        QCOMPARE(visible, ell + QStringLiteral("nee") + ell);
        const QString elided = model.highlightCell(text, text, u"k"_s, { { u"search"_s, u"needle"_s } }, f, width).value(u"text"_s).toString();
        QCOMPARE(elided, u"<span style=\"white-space:pre;\">…<span style=\"background-color:#ffe49a;color:#7c4600;\">nee</span>…</span>"_s);
        QTextDocument document;
        document.setHtml(elided);
        // Rendered back to plain text, the markup must show what Qt's elision of the cut text
        // shows, so marking a match adds and loses no character.
        QCOMPARE(document.toPlainText(), visible);

        // A negative width elides as width 0 does.
        QCOMPARE(model.highlightCell(text, text, u"k"_s, { { u"search"_s, u"needle"_s } }, f, -5),
            model.highlightCell(text, text, u"k"_s, { { u"search"_s, u"needle"_s } }, f, 0));
    }

    // Real values round-trip through rich text to the text a cell shows.
    void highlightRealValues()
    {
        SpatialDocument document;
        const QString layerId = loadSource(document, countries);
        SpatialAttributePageModel model;
        connect(&model, &SpatialAttributePageModel::sourcePageReady, &model,
            [&model](const QString &request, const QVariantMap &) { model.applySourcePage(request); });
        QSignalSpy snapshots(&model, &SpatialAttributePageModel::snapshotChanged);
        // The search in the options filters the layer, so the page holds the one country whose
        // values contain the word.
        QVERIFY(!model.requestSourcePage(&document, layerId, { { u"search"_s, u"ivoire"_s } }, 0, 100).isEmpty());
        QVERIFY(snapshots.wait(30000));
        QCOMPARE(model.rowCount(), 1);
        const QVariantMap cells = model.data(model.index(0), 256).toMap().value(u"displayCells"_s).toMap();
        const QString name = cells.value(u"attr:name"_s).toString();
        QCOMPARE(name, QStringLiteral("Côte d'Ivoire"));
        // Searched in capitals while the data has "Ivoire": the match ignores case, and the markup
        // must carry the spelling of the data.
        const QVariantMap answer = model.highlightCell(name, name, u"attr:name"_s, { { u"search"_s, u"IVOIRE"_s } }, font(), 1000);
        QTextDocument rich;
        rich.setHtml(answer.value(u"text"_s).toString());
        QCOMPARE(rich.toPlainText(), name);
        QVERIFY(answer.value(u"text"_s).toString().contains(QStringLiteral("Côte d'<span style=\"background-color:#ffe49a;color:#7c4600;\">Ivoire</span>")));
        // The lower-case "côte" has to find "Côte", so case is ignored with accented text in the
        // cell as well. The first hit must be in the name column.
        const QVariantMap hit = model.findCell({ { u"find"_s, u"côte"_s } }, 0, false);
        QCOMPARE(hit.value(u"found"_s).toBool(), true);
        QCOMPARE(hit.value(u"key"_s).toString(), QStringLiteral("attr:name"));
    }

private:
    // A fixed family and a size in pixels keep the widths independent of the desktop's default
    // font and of the screen's resolution, which the elision checks need.
    static QFont font()
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(12);
        return f;
    }
};

// The macro creates the application object before the tests run; QFontMetricsF, used by the
// elision checks, needs a QGuiApplication to exist.
QTEST_MAIN(SpatialAttributePageModelTest)
#include "tst_spatialattributepagemodel.moc"

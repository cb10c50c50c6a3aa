// The attribute table's CSV export and the feature locations: the bytes of
// the dialect (byte order mark, quoting, CR LF, the formula guard on text
// only), what GDAL's CSV driver reads back, the refusals and the untouched
// earlier file, and the row index of features in plain and source-backed
// layers with removed and added rows.

#include "documentfixture.h"
#include "programrunner.h"
#include "spatial/export/exportformats.h"
#include "nonregularfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::TempFolder;

namespace {

// An unreadable or missing file gives an empty array instead of a failure. The tests compare the
// result with non-empty bytes, so a file that was never written still fails the check.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The UTF-8 byte order mark. Expected contents put it in front, and the sorting test skips its 3
// bytes before it splits the lines.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// A document with one group and one layer, and one point feature per attribute map given. The id
// at position i in `ids` belongs to the map at position i in `rows`, so tests can address a
// feature by the row it came from.
struct Layer
{
    SpatialDocument document;
    // Built from `document`, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    SpatialDocumentTestAccess access { document };
    QString layerId;
    QStringList ids;

    explicit Layer(const QList<QVariantMap> &rows)
    {
        layerId = access.addLayer(access.addGroup(u"组"_qs), u"层"_qs, 1);
        for (const QVariantMap &attributes : rows) {
            // `ids.size()` is read before the new id is appended, so the first feature is f0 at
            // longitude 118, the second f1 at 119, and so on. featureLocation() relies on the
            // first point being at 118, 32.
            const QString id
                = access.addFeature(layerId, u"f%1"_qs.arg(ids.size()), { { 118.0 + ids.size(), 32.0 } });
            access.node(id).attributes = attributes;
            ids.append(id);
        }
    }

    QVariantMap exportTo(const QString &path, const QVariantMap &options = {})
    {
        return document.exportAttributes(layerId, options, QUrl::fromLocalFile(path));
    }
};

} // namespace

// Each test builds its own document, and its own temporary folder where it writes files, so no
// test depends on what another one left behind.
class AttributeExportTest : public QObject
{
    Q_OBJECT

private slots:
    // A layer without features still gives a usable file: the mark, the ID header and its CR LF.
    // The count is 0 and the answer is a success, not a refusal.
    void emptyLayerWritesTheHeader()
    {
        Layer layer({});
        TempFolder folder;
        const QString path = folder.filePath(u"empty.csv"_qs);
        const QVariantMap answer = layer.exportTo(path);
        // The whole map is compared, so an extra or missing key fails as well. The revision is
        // read after the export and must still be the one in the answer.
        QCOMPARE(answer,
            (QVariantMap { { u"ok"_qs, true }, { u"count"_qs, qint64(0) }, { u"revision"_qs, layer.document.revision() } }));
        QCOMPARE(readAll(path), kBom + QByteArrayLiteral("\"ID\"\r\n"));
    }

    void theDialectByteForByte()
    {
        // The second row holds an explicit null under n and the third has no n at all. Both must
        // give the same empty quoted cell, so that each line keeps its four columns.
        Layer layer({
            { { u"-x"_qs, u"=1+1"_qs }, { u"n"_qs, qint64(-5) }, { u"t"_qs, u"-5"_qs } },
            { { u"-x"_qs, u"say \"hi\""_qs }, { u"n"_qs, QVariant::fromValue(nullptr) }, { u"t"_qs, u"两行\n文字"_qs } },
            { { u"-x"_qs, u"@a"_qs }, { u"t"_qs, u"\tx"_qs } },
        });
        TempFolder folder;
        const QString path = folder.filePath(u"dialect.csv"_qs);
        const QVariantMap answer = layer.exportTo(path);
        QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"error"_qs).toString()));
        QCOMPARE(answer.value(u"count"_qs).toLongLong(), 3);
        // The ID column holds the node's creation number. It is looked up here so that the
        // expected bytes do not assume which number the first feature receives.
        const auto number = [&](int i) {
            return QByteArray::number(layer.document.lookupNode(layer.ids.at(i))->creationId);
        };
        // The header of a field named -x is guarded; the number -5 is not,
        // the same digits as text are; a missing or null cell is empty.
        const QByteArray expected = kBom + "\"ID\",\"'-x\",\"n\",\"t\"\r\n"
            + "\"" + number(0) + "\",\"'=1+1\",\"-5\",\"'-5\"\r\n"
            + "\"" + number(1) + "\",\"say \"\"hi\"\"\",\"\",\"两行\n文字\"\r\n"
            + "\"" + number(2) + "\",\"'@a\",\"\",\"'\tx\"\r\n";
        // Quotes inside a cell are doubled, so say "hi" is written as "say ""hi""". The line break
        // inside the second row's text stays a lone LF, while the rows themselves end in CR LF.
        QCOMPARE(readAll(path), expected);
    }

    void gdalReadsTheRowsBack()
    {
        Layer layer({
            { { u"name"_qs, u"南京"_qs }, { u"pop"_qs, 9300000 }, { u"ratio"_qs, 0.25 } },
            { { u"name"_qs, u"a, \"b\""_qs }, { u"pop"_qs, 12 }, { u"ratio"_qs, 1e-7 } },
        });
        TempFolder folder;
        const QString path = folder.filePath(u"cities.csv"_qs);
        QVERIFY(layer.exportTo(path).value(u"ok"_qs).toBool());
        QString error;
        // With type detection off the driver reports each field as a String, so the printed values
        // are the characters that stand in the file and not numbers formatted again by GDAL.
        const QString text = QString::fromUtf8(tessary::test::toolOutput(u"ogrinfo"_qs,
            { u"-ro"_qs, u"-q"_qs, u"-al"_qs, u"-oo"_qs, u"AUTODETECT_TYPE=NO"_qs, path }, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(text.contains(u"name (String) = 南京"_qs), qPrintable(text));
        QVERIFY(text.contains(u"pop (String) = 9300000"_qs));
        QVERIFY(text.contains(u"ratio (String) = 0.25"_qs));
        QVERIFY2(text.contains(u"name (String) = a, \"b\""_qs), qPrintable(text));
        QVERIFY(text.contains(u"ratio (String) = 1e-07"_qs));
        // ogrinfo prints one OGRFeature line per feature. A count of 2 shows that the header was
        // taken as field names and not as a third row.
        QCOMPARE(text.count(u"OGRFeature"_qs), 2);
    }

    // The export takes the options of an attribute query. Field keys carry the prefix attr:, which
    // is why the bare name v is refused near the end of this test.
    void optionsFilterAndSortButKeepEveryColumn()
    {
        Layer layer({ { { u"v"_qs, 3 }, { u"w"_qs, u"c"_qs } }, { { u"v"_qs, 1 }, { u"w"_qs, u"a"_qs } },
            { { u"v"_qs, 2 }, { u"w"_qs, u"b"_qs } } });
        TempFolder folder;
        const QString path = folder.filePath(u"sorted.csv"_qs);
        // The expression drops the row with v = 3, and the descending sort then writes 2/b before
        // 1/a. Naming attr:w alone under "columns" must not remove v from the file.
        const QVariantMap answer = layer.exportTo(path,
            { { u"sortField"_qs, u"attr:v"_qs }, { u"descending"_qs, true }, { u"expression"_qs, u"[v] < 3"_qs },
                { u"columns"_qs, QStringList { u"attr:w"_qs } } });
        QCOMPARE(answer.value(u"count"_qs).toLongLong(), 2);
        // Splitting at LF leaves the CR on the end of each piece, hence the \r in the expected
        // texts below.
        const QList<QByteArray> lines = readAll(path).mid(kBom.size()).split('\n');
        QCOMPARE(lines.at(0), QByteArrayLiteral("\"ID\",\"v\",\"w\"\r"));
        QVERIFY(lines.at(1).endsWith(",\"2\",\"b\"\r"));
        QVERIFY(lines.at(2).endsWith(",\"1\",\"a\"\r"));
        // The query's own refusals come through.
        QCOMPARE(layer.exportTo(path, { { u"field"_qs, u"v"_qs } }).value(u"error"_qs).toString(),
            u"invalid_query_field_or_operator"_qs);
        QCOMPARE(layer.document.exportAttributes(u"nope"_qs, {}, QUrl::fromLocalFile(path)).value(u"error"_qs),
            QVariant(u"layer_not_found"_qs));
    }

    // Covers three sorts of refusal: a destination that is no local file, one whose parent is not
    // a folder, and one in a folder without write permission. After the last two the existing file
    // must hold its old bytes.
    void refusalsLeaveFilesAlone()
    {
        Layer layer({ { { u"v"_qs, 1 } } });
        TempFolder folder;
        QCOMPARE(layer.document.exportAttributes(layer.layerId, {}, QUrl(u"https://example.invalid/x.csv"_qs)),
            (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"local_file_required"_qs } }));
        QCOMPARE(layer.document.exportAttributes(layer.layerId, {}, QUrl()).value(u"error"_qs).toString(),
            u"local_file_required"_qs);

        // A destination below a plain file cannot be opened: the system's
        // own text, and nothing written.
        const QString plain = folder.writeFile(u"plain.txt"_qs, "plain");
        const QVariantMap blocked = layer.exportTo(plain + u"/x.csv"_qs);
        QCOMPARE(blocked.value(u"ok"_qs).toBool(), false);
        QVERIFY(!blocked.value(u"error"_qs).toString().isEmpty());
        // The underscore tells the two sorts of error apart. The document's own codes, such as
        // local_file_required, contain one, and the system's message is expected to have none.
        QVERIFY2(!blocked.value(u"error"_qs).toString().contains(u'_'), qPrintable(blocked.value(u"error"_qs).toString()));
        QCOMPARE(readAll(plain), QByteArrayLiteral("plain"));

        // A folder that cannot be written: the system's text, and the earlier
        // file as it was.
        const QString locked = folder.filePath(u"locked"_qs);
        QVERIFY(QDir().mkpath(locked));
        const QString path = locked + u"/old.csv"_qs;
        {
            // The inner block closes the file, and so flushes it, before the permissions change
            // and the export runs.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        // The folder loses its write permission, not old.csv itself. On Unix a program could still
        // open and overwrite that file in place, so the unchanged contents checked below are not
        // simply the result of a locked file.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFileInfo(locked).isWritable())
            QSKIP("running with rights that ignore folder permissions");
        const QVariantMap refused = layer.exportTo(path);
        // Restored before any check, because a failing QCOMPARE returns from the function at once
        // and would leave the folder locked. The last export of this test needs the permission
        // too.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(refused.value(u"ok"_qs).toBool(), false);
        const QString error = refused.value(u"error"_qs).toString();
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(u'_'), qPrintable(error));
        QCOMPARE(readAll(path), QByteArrayLiteral("earlier"));
        // Once writable, the export replaces it.
        QVERIFY(layer.exportTo(path).value(u"ok"_qs).toBool());
        QVERIFY(readAll(path).startsWith(kBom));
    }

    // The table's CSV export never writes over a named pipe, a device node
    // or a link to a pipe, and a NUL does not cut its path short.
    void specialTargetsStay_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : tessary::test::nonRegularFileKinds())
            QTest::newRow(qPrintable(kind)) << kind;
        // An empty kind marks the NUL case; the test below branches on it.
        QTest::newRow("%00 in the name") << QString();
    }
    void specialTargetsStay()
    {
        QFETCH(QString, kind);
        Layer layer({ { { u"v"_qs, 1 } } });
        TempFolder folder;
        const QString target = folder.filePath(u"exp.csv"_qs);
        if (!kind.isEmpty() && !tessary::test::makeNonRegularFile(target, kind))
            QSKIP("the system refuses to make this non-regular file");
        // %00 is added to the URL's text and parsed with it. Passed through fromLocalFile(), the
        // percent sign would be encoded itself and the path would hold the three characters %00
        // instead of a NUL.
        const QUrl url = kind.isEmpty() ? QUrl(QUrl::fromLocalFile(folder.path()).toString() + u"/exp%00.csv"_qs)
                                        : QUrl::fromLocalFile(target);
        const QVariantMap answer = layer.document.exportAttributes(layer.layerId, {}, url);
        QCOMPARE(answer.value(u"ok"_qs).toBool(), false);
        QCOMPARE(answer.value(u"error"_qs).toString(), invalidExportDestination());
        // A path cut at the NUL would end in "exp", so the folder has to be completely empty.
        // QDir::System makes the listing include special files and broken links.
        if (kind.isEmpty())
            QCOMPARE(
                QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
        else
            QVERIFY(tessary::test::isNonRegularFile(target, kind));
    }

    void rowLocationInAPlainLayer()
    {
        Layer layer({ {}, {}, {}, {}, {} });
        // The third feature created answers 2, whatever the child order.
        QStringList &children = layer.access.node(layer.layerId).children;
        std::reverse(children.begin(), children.end());
        const QVariantMap third = layer.document.attributeRowLocation(layer.ids.at(2));
        QCOMPARE(third,
            (QVariantMap { { u"ok"_qs, true }, { u"id"_qs, layer.ids.at(2) }, { u"layerId"_qs, layer.layerId },
                { u"index"_qs, qint64(2) }, { u"revision"_qs, layer.document.revision() } }));
        // The telling case: the reversal moves the fifth feature to child position 0, yet its
        // index stays 4. The third is the middle one of five and stands at position 2 either way.
        QCOMPARE(layer.document.attributeRowLocation(layer.ids.at(4)).value(u"index"_qs).toLongLong(), 4);
        const QString groupId = layer.document.lookupNode(layer.layerId)->parentId;
        // Nodes that exist but are no features, here the layer and its group, get the same refusal
        // as an unknown or an empty id.
        for (const QString &id : { layer.layerId, groupId, u"feature-999"_qs, QString() })
            QCOMPARE(layer.document.attributeRowLocation(id),
                (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"feature_not_found"_qs } }));
    }

    // Source rows count from 1 and the index from 0, so the index is the row minus 1 minus the
    // removed rows before it: row 10 with row 4 removed gives 8. Added rows follow the remaining
    // source rows: 100 less 2 removals puts row -1 at 98 and row -2 at 99. An expected index of -1
    // stands for a refusal.
    void rowLocationInASourceLayer_data()
    {
        QTest::addColumn<qint64>("row");
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<qint64>("index");
        QTest::newRow("row 10") << qint64(10) << QList<qint64>() << qint64(9);
        QTest::newRow("row 10 after row 4 went") << qint64(10) << QList<qint64> { 4 } << qint64(8);
        QTest::newRow("a removal after it counts nothing") << qint64(10) << QList<qint64> { 40 } << qint64(9);
        QTest::newRow("the removed row itself") << qint64(4) << QList<qint64> { 4 } << qint64(-1);
        QTest::newRow("row 0") << qint64(0) << QList<qint64>() << qint64(-1);
        QTest::newRow("beyond the source") << qint64(101) << QList<qint64>() << qint64(-1);
        QTest::newRow("added -1 after two removals") << qint64(-1) << QList<qint64> { 4, 50 } << qint64(98);
        QTest::newRow("added -2 after two removals") << qint64(-2) << QList<qint64> { 4, 50 } << qint64(99);
        QTest::newRow("an added row without edits") << qint64(-7) << QList<qint64>() << qint64(-1);
    }
    void rowLocationInASourceLayer()
    {
        QFETCH(qint64, row);
        QFETCH(QList<qint64>, removed);
        QFETCH(qint64, index);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = access.addSourceLayer(access.addGroup(u"组"_qs), u"源"_qs, 1, vectorSource(100));
        QString id;
        // Negative rows are added ones. They start as ordinary features and get their negative key
        // through `sourceRow`, while the others are adopted from the source.
        if (row >= 0) {
            id = access.addSourceFeature(layerId, row, { { 1.0, 1.0 } });
        } else {
            id = access.addFeature(layerId, u"新"_qs, { { 1.0, 1.0 } });
            access.node(id).sourceRow = row;
        }
        auto edits = std::make_shared<SourceEdits>();
        for (const qint64 gone : removed)
            edits->removed.insert(gone);
        // Without removals the edits are never attached to the layer, and that is what makes -7 an
        // added row without edits. With removals, both added rows are present for source rows too
        // and must not shift their index.
        if (!removed.isEmpty()) {
            // Added rows -1 and -2 (and the feature's own key).
            for (const qint64 key : { qint64(-1), qint64(-2) })
                edits->changes.insert(key, *document.lookupNode(id));
            access.node(layerId).edits = edits;
        }
        const QVariantMap answer = document.attributeRowLocation(id);
        if (index < 0) {
            QCOMPARE(answer, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"feature_not_found"_qs } }));
        } else {
            QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"error"_qs).toString()));
            QCOMPARE(answer.value(u"index"_qs).toLongLong(), index);
            QCOMPARE(answer.value(u"layerId"_qs).toString(), layerId);
        }
    }

    void featureLocation()
    {
        Layer layer(QList<QVariantMap> { QVariantMap() });
        QCOMPARE(layer.document.featureLocation(layer.ids.first()),
            (QVariantMap { { u"ok"_qs, true }, { u"longitude"_qs, 118.0 }, { u"latitude"_qs, 32.0 } }));
        // The function needs its full name here, since the variable being declared already hides
        // it within its own initialiser. The expected centre is the corner plus half the side: 10
        // + 1 and 20 + 1.
        const QString square = layer.access.addFeature(layer.layerId, u"面"_qs, tessary::spatial::test::square(10, 20, 2), 4);
        const QVariantMap centre = layer.document.featureLocation(square);
        QCOMPARE(centre.value(u"longitude"_qs).toDouble(), 11.0);
        QCOMPARE(centre.value(u"latitude"_qs).toDouble(), 21.0);
        QCOMPARE(layer.document.featureLocation(layer.layerId).value(u"error"_qs).toString(), u"feature_not_found"_qs);
    }

    void otherThreadsAreRefused()
    {
        Layer layer(QList<QVariantMap> { QVariantMap() });
        TempFolder folder;
        const QString path = folder.filePath(u"x.csv"_qs);
        QList<QVariantMap> answers;
        // The lambda just collects the answers. The checks run on the test's thread after wait(),
        // because a failing QCOMPARE inside the lambda would return from the lambda alone and let
        // the test go on.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            answers.append(layer.exportTo(path));
            answers.append(layer.document.attributeRowLocation(layer.ids.first()));
            answers.append(layer.document.featureLocation(layer.ids.first()));
        }));
        thread->start();
        QVERIFY(thread->wait(10000));
        for (const QVariantMap &answer : answers)
            QCOMPARE(answer, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"wrong_thread"_qs } }));
        // The refusal has to come before the destination is touched.
        QVERIFY(!QFile::exists(path));
    }
};

// The test class is declared in a .cpp file, so moc's output for it has to be included at the end.
QTEST_GUILESS_MAIN(AttributeExportTest)
#include "tst_attributeexport.moc"

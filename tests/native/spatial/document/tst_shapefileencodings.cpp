// The text encoding of shapefiles as the import dialog meets it through the
// document's commands: a table that declares none is asked about whenever a
// field name or a value holds a byte beyond ASCII (and only then), a chosen
// encoding reads the names and values right, and UTF-8, chosen or declared by
// the .cpg, is refused for a table whose text is not UTF-8 before anything is
// imported. The tables are written by ogr2ogr from CSV, as statistical tables
// reach users, and checked against ogrinfo.

#include "cututf8shapefile.h"
#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

// Three provinces with their population and code: Chinese field names, values
// of ASCII letters and numbers, as statistical offices publish them.
const QByteArray kProvinceNames = "WKT,省份,人口,代码\n"
                                  "\"POINT (116.4 39.9)\",Beijing,2189,BJ\n"
                                  "\"POINT (121.5 31.2)\",Shanghai,2487,SH\n"
                                  "\"POINT (113.3 23.1)\",Guangdong,12601,GD\n";
// The same table with numbers alone beside the geometry.
const QByteArray kProvinceNumbers = "WKT,人口,面积\n"
                                    "\"POINT (116.4 39.9)\",2189,16410.5\n"
                                    "\"POINT (121.5 31.2)\",2487,6340.5\n"
                                    "\"POINT (113.3 23.1)\",12601,179800\n";
// ASCII throughout.
const QByteArray kProvinceAscii = "WKT,province,pop,code\n"
                                  "\"POINT (116.4 39.9)\",Beijing,2189,BJ\n"
                                  "\"POINT (121.5 31.2)\",Shanghai,2487,SH\n"
                                  "\"POINT (113.3 23.1)\",Guangdong,12601,GD\n";
// Chinese values under ASCII names.
const QByteArray kCityValues = "WKT,name,pop\n"
                               "\"POINT (116.4 39.9)\",北京市,2189\n"
                               "\"POINT (121.5 31.2)\",上海市,2487\n"
                               "\"POINT (113.3 23.1)\",广州市,1868\n";
// Chinese text in the third record alone.
const QByteArray kLastCityChinese = "WKT,name,pop\n"
                                    "\"POINT (116.4 39.9)\",Beijing,2189\n"
                                    "\"POINT (121.5 31.2)\",Shanghai,2487\n"
                                    "\"POINT (113.3 23.1)\",广州市,1868\n";
// A field name longer than a DBF field name holds (24 bytes in UTF-8).
const QByteArray kLongChineseName = "WKT,行政区划名称代码,name\n"
                                    "\"POINT (116.4 39.9)\",110000,北京市\n"
                                    "\"POINT (121.5 31.2)\",310000,上海市\n";
// An eight-character code whose bytes the test replaces by UTF-8 text cut in
// the middle of a character, as a writer that cuts at the field's width
// leaves it.
const QByteArray kCutValue = "WKT,name\n"
                             "\"POINT (116.4 39.9)\",ABCDEFGH\n";

// Where a job of `document` answers a page of a source layer.
QVariantMap pageOf(SpatialDocument &document, const QString &layerId)
{
    QSignalSpy ready(&document, &SpatialDocument::sourcePageReady);
    const QString requestId = document.requestSourcePage(layerId, 0, 10);
    [[maybe_unused]] const bool answered = QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &call : std::as_const(ready)) {
                if (call.at(0).toString() == requestId)
                    return true;
            }
            return false;
        },
        60000);
    for (const QList<QVariant> &call : std::as_const(ready)) {
        if (call.at(0).toString() == requestId)
            return call.at(1).toMap();
    }
    return {};
}

// The attribute table beside the shapefile `shp`.
QString tableOf(const QString &shp)
{
    const QFileInfo info(shp);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".dbf"));
}

// The names of the fields of a loaded layer, in their order.
QStringList fieldNames(const SpatialNode &layer)
{
    QStringList names;
    for (const QVariant &field : layer.source->fields)
        names.append(field.toMap().value(QStringLiteral("name")).toString());
    return names;
}

} // namespace

class ShapefileEncodingsTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;
    TempFolder data;

    // The shapefile `name` written by ogr2ogr from `csv` with its text in
    // `encoding`; its .cpg then holds `cpg`, or is removed when `cpg` is
    // empty. Numbers become number fields when `typed`.
    QString writeTable(const QString &name, const QByteArray &csv, const QString &encoding, const QByteArray &cpg,
        bool typed = false, const QString &csvTypes = QString())
    {
        const QString table = data.writeFile(name + QStringLiteral(".csv"), csv);
        if (!csvTypes.isEmpty())
            data.writeFile(name + QStringLiteral(".csvt"), csvTypes.toUtf8());
        const QString shp = data.filePath(name + QStringLiteral(".shp"));
        QStringList arguments { QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-lco"),
            QStringLiteral("ENCODING=") + encoding, QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"),
            QStringLiteral("-oo"), QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"), QStringLiteral("-oo"),
            QStringLiteral("KEEP_GEOM_COLUMNS=NO") };
        if (typed)
            arguments << QStringLiteral("-oo") << QStringLiteral("AUTODETECT_TYPE=YES");
        arguments << shp << table;
        test::runTool(QStringLiteral("ogr2ogr"), arguments);
        const QString cpgPath = data.filePath(name + QStringLiteral(".cpg"));
        QFile::remove(cpgPath);
        if (!cpg.isEmpty())
            data.writeFile(name + QStringLiteral(".cpg"), cpg);
        return shp;
    }

    // The table of `shp` with the bytes `from` replaced by `to` (as long).
    static bool patchTable(const QString &shp, const QByteArray &from, const QByteArray &to)
    {
        QFile dbf(tableOf(shp));
        if (from.size() != to.size() || !dbf.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = dbf.readAll();
        const qsizetype at = bytes.indexOf(from);
        if (at < 0)
            return false;
        bytes.replace(at, from.size(), to);
        return dbf.seek(0) && dbf.write(bytes) == bytes.size();
    }

    // The record `row` (from 0) of the table of `shp` marked as deleted.
    static bool deleteRecord(const QString &shp, int row)
    {
        QFile dbf(tableOf(shp));
        if (!dbf.open(QIODevice::ReadWrite))
            return false;
        const QByteArray header = dbf.read(12);
        if (header.size() < 12)
            return false;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        const qint64 headerBytes = bytes[8] | (bytes[9] << 8);
        const qint64 recordBytes = bytes[10] | (bytes[11] << 8);
        return dbf.seek(headerBytes + row * recordBytes) && dbf.write("*", 1) == 1;
    }

    // Runs the source job `command` ("spatial.source.inspect" or
    // "spatial.source.load") on `path` as the import dialog sends it, with
    // the encoding and source system when given; the job once it ended.
    static QVariantMap runJob(SpatialDocument &document, const QString &command, const QString &path,
        const QString &encoding, const QString &crs = QString())
    {
        QVariantMap arguments { { QStringLiteral("path"), path } };
        if (!encoding.isEmpty())
            arguments.insert(QStringLiteral("encoding"), encoding);
        if (!crs.isEmpty())
            arguments.insert(QStringLiteral("crs"), crs);
        const QVariantMap answer = document.executeCommand(command, arguments);
        if (!answer.value(QStringLiteral("ok")).toBool())
            return { { QStringLiteral("error"), answer.value(QStringLiteral("error")) } };
        return test::waitForSourceJob(document, test::jobIdOf(answer));
    }

    static QVariantMap inspect(SpatialDocument &document, const QString &path, const QString &encoding = QString())
    {
        return runJob(document, QStringLiteral("spatial.source.inspect"), path, encoding);
    }

    static QVariantMap load(
        SpatialDocument &document, const QString &path, const QString &encoding, const QString &crs = QString())
    {
        return runJob(document, QStringLiteral("spatial.source.load"), path, encoding, crs);
    }

    // The entries of the source cache.
    QStringList cacheEntries() const
    {
        return QDir(environment.cacheRoot.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase() { environment.isolate(); }

    void cleanup() { test::settleSourceWork(); }

    // A table that declares no encoding (no .cpg, no code page mark): the
    // dialog's inspection asks for one exactly when a field name or a value
    // holds a byte beyond ASCII, and a load without one is refused then.
    void undeclaredEncoding_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("required");
        QTest::newRow("Chinese names, ASCII values") << QStringLiteral("names") << true;
        QTest::newRow("Chinese names, numbers alone") << QStringLiteral("numbers") << true;
        QTest::newRow("Chinese values") << QStringLiteral("values") << true;
        QTest::newRow("ASCII table") << QStringLiteral("ascii") << false;
        QTest::newRow("ASCII table as libpysal ships it (mexicojoin)") << QStringLiteral("mexicojoin") << false;
    }

    void undeclaredEncoding()
    {
        QFETCH(QString, file);
        QFETCH(bool, required);
        QString path;
        QString crs;
        if (file == QLatin1String("mexicojoin")) {
            // As another writer left it: text fields, an empty .prj, no .cpg.
            const QString shipped
                = QStringLiteral("/usr/lib/python3/dist-packages/libpysal/examples/mexico/mexicojoin");
            if (!QFile::exists(shipped + QStringLiteral(".shp")))
                QSKIP("python3-libpysal (tools/packages) is not installed");
            path = shipped + QStringLiteral(".shp");
            crs = QStringLiteral("EPSG:4326");
        } else if (file == QLatin1String("names")) {
            path = writeTable(QStringLiteral("undeclared-names"), kProvinceNames, QStringLiteral("GB18030"), {});
        } else if (file == QLatin1String("numbers")) {
            path = writeTable(
                QStringLiteral("undeclared-numbers"), kProvinceNumbers, QStringLiteral("GB18030"), {}, true);
        } else if (file == QLatin1String("values")) {
            path = writeTable(QStringLiteral("undeclared-values"), kCityValues, QStringLiteral("GB18030"), {});
        } else {
            path = writeTable(QStringLiteral("undeclared-ascii"), kProvinceAscii, QStringLiteral("GB18030"), {});
        }

        SpatialDocument document;
        const QVariantMap summary = inspect(document, path);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(summary.value(QStringLiteral("encoding")).toString(), QString());
        QCOMPARE(summary.value(QStringLiteral("encodingRequired")).toBool(), required);

        const QVariantMap job = load(document, path, QString(), crs);
        if (required) {
            QCOMPARE(job.value(QStringLiteral("error")).toString(),
                QStringLiteral("source_encoding_required:请选择 UTF-8 或 GB18030 后重试"));
            QVERIFY(job.value(QStringLiteral("layerIds")).toStringList().isEmpty());
        } else {
            QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
            const QStringList layerIds = job.value(QStringLiteral("layerIds")).toStringList();
            QCOMPARE(layerIds.size(), 1);
            const SpatialNode *layer = document.lookupNode(layerIds.first());
            QVERIFY(layer && layer->source);
            QCOMPARE(layer->source->encoding, QStringLiteral("UTF-8"));
            QCOMPARE(layer->source->count,
                test::ogrCount(
                    path, QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(QFileInfo(path).completeBaseName()))
                    .toLongLong());
        }
    }

    // Chinese field names of a table that declares no encoding, read with the
    // encoding the user chose: the names and values as ogrinfo reads them.
    void chosenEncodingReadsNames()
    {
        const QString path = writeTable(QStringLiteral("chosen"), kProvinceNames, QStringLiteral("GB18030"), {});
        SpatialDocument document;
        const QVariantMap summary = inspect(document, path, QStringLiteral("GB18030"));
        QCOMPARE(summary.value(QStringLiteral("encodingRequired")).toBool(), false);
        const QVariantMap job = load(document, path, QStringLiteral("GB18030"));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), 3);
        const SpatialNode *layer = document.lookupNode(job.value(QStringLiteral("layerIds")).toStringList().value(0));
        QVERIFY(layer && layer->source);
        QCOMPARE(layer->source->encoding, QStringLiteral("GB18030"));
        // The program's name field first, then the table's own.
        QCOMPARE(fieldNames(*layer).mid(1),
            (QStringList { QStringLiteral("省份"), QStringLiteral("人口"), QStringLiteral("代码") }));

        QStringList types;
        QStringList provinces;
        test::ogrColumn(data.filePath(QStringLiteral("chosen.csv")), QStringLiteral("省份"), types, provinces);
        QCOMPARE(provinces.size(), 3);
        const QVariantMap page = pageOf(document, layer->id);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        const QVariantList items = page.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 3);
        for (int row = 0; row < 3; ++row) {
            const QVariantMap values = items.at(row).toMap().value(QStringLiteral("values")).toMap();
            QCOMPARE(values.value(QStringLiteral("省份")).toString(), provinces.at(row));
        }
    }

    // UTF-8, chosen by the user or declared by the .cpg, for a table whose
    // text is not UTF-8: refused before anything is imported, naming the
    // field and the first record whose text it is.
    void utf8RefusedForOtherText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("error");
        const QString valueError = QStringLiteral("shapefile_text_not_utf8:字段“name”第 %1 条记录的文本不是有效的 "
                                                  "UTF-8，文件可能是 GB18030 编码：请选择 GB18030 后重新加载");
        QTest::newRow("GB18030 values, UTF-8 chosen") << QStringLiteral("chosen-utf8") << kCityValues << QByteArray()
                                                      << QStringLiteral("UTF-8") << valueError.arg(1);
        QTest::newRow("GB18030 values, UTF-8 in the .cpg")
            << QStringLiteral("declared-utf8") << kCityValues << QByteArray("UTF-8") << QString() << valueError.arg(1);
        QTest::newRow("GB18030 in the third record alone")
            << QStringLiteral("third-record") << kLastCityChinese << QByteArray() << QStringLiteral("UTF-8")
            << valueError.arg(3);
        QTest::newRow("GB18030 field names, UTF-8 chosen")
            << QStringLiteral("names-utf8") << kProvinceNames << QByteArray() << QStringLiteral("UTF-8")
            << QStringLiteral("shapefile_text_not_utf8:第 1 个字段的名称不是有效的 UTF-8，文件可能是 GB18030 "
                              "编码：请选择 GB18030 后重新加载");
    }

    void utf8RefusedForOtherText()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, csv);
        QFETCH(QByteArray, cpg);
        QFETCH(QString, chosen);
        QFETCH(QString, error);
        const QString path = writeTable(file, csv, QStringLiteral("GB18030"), cpg);
        SpatialDocument document;
        const QStringList entriesBefore = cacheEntries();
        const auto revisionBefore = document.revision();
        const QVariantMap job = load(document, path, chosen);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), error);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载失败：") + error);
        QVERIFY(job.value(QStringLiteral("layerIds")).toStringList().isEmpty());
        QCOMPARE(document.revision(), revisionBefore);
        QCOMPARE(cacheEntries(), entriesBefore);

        // GB18030 reads the same file.
        const QVariantMap right = load(document, path, QStringLiteral("GB18030"));
        QCOMPARE(right.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(right.value(QStringLiteral("featureCount")).toLongLong(), 3);
    }

    // Sound UTF-8 tables still load under UTF-8, among them those whose
    // writer cut a name or a value at the bytes its field holds, in the
    // middle of a character (GDAL cuts long Chinese field names so).
    void utf8TablesLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("firstValue");
        QTest::newRow("Chinese values, UTF-8 in the .cpg")
            << QStringLiteral("utf8-values") << QString() << QStringLiteral("name") << QStringLiteral("北京市");
        QTest::newRow("a long Chinese name cut by GDAL") << QStringLiteral("utf8-long-name") << QStringLiteral("UTF-8")
                                                         << QStringLiteral("name") << QStringLiteral("北京市");
        QTest::newRow("a value cut at its field's width") << QStringLiteral("utf8-cut-value") << QStringLiteral("UTF-8")
                                                          << QStringLiteral("name") << QStringLiteral("北京");
        // GDAL skips a deleted record, and so does the test of its text.
        QTest::newRow("GB18030 text in a deleted record alone")
            << QStringLiteral("deleted-gb18030") << QStringLiteral("UTF-8") << QStringLiteral("name")
            << QStringLiteral("Beijing");
    }

    void utf8TablesLoad()
    {
        QFETCH(QString, file);
        QFETCH(QString, chosen);
        QFETCH(QString, field);
        QFETCH(QString, firstValue);
        QString path;
        if (file == QLatin1String("utf8-values")) {
            path = writeTable(file, kCityValues, QStringLiteral("UTF-8"), "UTF-8");
        } else if (file == QLatin1String("utf8-long-name")) {
            path = writeTable(file, kLongChineseName, QStringLiteral("UTF-8"), "UTF-8");
        } else if (file == QLatin1String("deleted-gb18030")) {
            path = writeTable(file, kLastCityChinese, QStringLiteral("GB18030"), {});
            QVERIFY(deleteRecord(path, 2));
        } else {
            path = writeTable(file, kCutValue, QStringLiteral("UTF-8"), {}, false, QStringLiteral("WKT,String(8)"));
            QVERIFY(patchTable(path, "ABCDEFGH", QStringLiteral("北京市").toUtf8().left(8)));
        }
        SpatialDocument document;
        const QVariantMap job = load(document, path, chosen);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        const SpatialNode *layer = document.lookupNode(job.value(QStringLiteral("layerIds")).toStringList().value(0));
        QVERIFY(layer && layer->source);
        QCOMPARE(layer->source->encoding, QStringLiteral("UTF-8"));
        // As many features as ogrinfo lists (it skips deleted records too).
        QStringList types;
        QStringList values;
        test::ogrColumn(path, field, types, values);
        QCOMPARE(layer->source->count, qint64(values.size()));
        const QVariantMap page = pageOf(document, layer->id);
        const QVariantList items = page.value(QStringLiteral("items")).toList();
        QVERIFY(!items.isEmpty());
        // The whole characters of a cut value as written.
        const QString value = items.first().toMap().value(QStringLiteral("values")).toMap().value(field).toString();
        QVERIFY2(value == firstValue || (file == QLatin1String("utf8-cut-value") && value.startsWith(firstValue)),
            qPrintable(value));
    }

    // A UTF-8 shapefile as GDAL writes it from long Chinese field names: the
    // names and a long value cut inside a character. The preview and the
    // load read the whole characters before each cut, with nothing in place
    // of the cut one; the two names cut to 名称名 take the loader's rule for
    // names already taken, and the field whose own name it is keeps it.
    void cutCharactersAreDropped()
    {
        const QString path = tessary::test::writeCutUtf8Shapefile(data.path());
        QVERIFY2(!path.isEmpty(), "ogr2ogr could not write the shapefile");
        // What GDAL wrote: ogrinfo shows the names with the cut byte.
        QVERIFY(QString::fromUtf8(
            test::runTool(QStringLiteral("ogrinfo"), { QStringLiteral("-so"), QStringLiteral("-al"), path }))
                    .contains(QChar::ReplacementCharacter));
        const QStringList names { QStringLiteral("名称名_2"), QStringLiteral("名称名_3"), QStringLiteral("名称名") };
        const QVariantMap first { { names.at(0), QStringLiteral("北京市").repeated(28) },
            { names.at(1), QStringLiteral("朝阳区") }, { names.at(2), QStringLiteral("完整") } };

        SpatialDocument document;
        const QVariantMap summary = inspect(document, path);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(summary.value(QStringLiteral("encoding")).toString(), QStringLiteral("UTF-8"));
        QStringList previewNames;
        for (const QVariant &field : summary.value(QStringLiteral("fields")).toList())
            previewNames.append(field.toMap().value(QStringLiteral("name")).toString());
        QCOMPARE(previewNames, names);
        const QVariantList rows = summary.value(QStringLiteral("rows")).toList();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("values")).toMap(), first);

        const QVariantMap job = load(document, path, QString());
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        const SpatialNode *layer = document.lookupNode(job.value(QStringLiteral("layerIds")).toStringList().value(0));
        QVERIFY(layer && layer->source);
        QCOMPARE(fieldNames(*layer).mid(1), names);
        const QVariantList items = pageOf(document, layer->id).value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 2);
        const QVariantMap values = items.first().toMap().value(QStringLiteral("values")).toMap();
        for (const QString &name : names)
            QCOMPARE(values.value(name).toString(), first.value(name).toString());
    }
};

QTEST_MAIN(ShapefileEncodingsTest)
#include "tst_shapefileencodings.moc"

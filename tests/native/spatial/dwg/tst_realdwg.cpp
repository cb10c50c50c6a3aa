// The real DWG drawings of z88-data (one R2004, five R2000) through the
// converter that ships beside the program: this test is built into a folder
// whose "tools" is the program's own, so the import runs the real converter
// exactly as the program does. The decoded layers are compared with two
// outside readings: ogrinfo on the DXF the converter writes (row by row) and,
// for the R2000 drawings, ogrinfo on the DWG itself through GDAL's CAD driver
// (layers, entity counts, extents).
#include "../document/sourcejobfixture.h"
#include "dwgtestsupport.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/dwg/dwgconverter.h"
#include "spatial/dwg/dwgdrawing.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gdal.h>
#include <ogr_api.h>

using namespace tessary::spatial;
using namespace tessary::test::dwgtest;
using tessary::test::TempFolder;

namespace {

const QString kZ88 = QStringLiteral("/usr/share/z88/");

QString drawingPath(const QString &name)
{
    return kZ88 + name;
}

// A layer as a reader counts it: entities (distinct handles for the import,
// whose tables hold a collection's parts one by one) and extent.
struct LayerFigures
{
    qint64 entities = 0;
    QRectF extent;
};

// What GDAL's CAD driver reads from the DWG itself.
QMap<QString, LayerFigures> cadDriverFigures(const QString &drawing)
{
    QString error;
    const QString out = QString::fromUtf8(tessary::test::toolOutput(
        QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), drawing },
        &error));
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    if (!out.contains(QLatin1String("using driver `CAD'")))
        qFatal("ogrinfo did not read %s through the CAD driver", qPrintable(drawing));
    QMap<QString, LayerFigures> layers;
    QString layer;
    static const QRegularExpression extent(
        QStringLiteral("^Extent: \\(([-0-9.]+), ([-0-9.]+)\\) - \\(([-0-9.]+), ([-0-9.]+)\\)"));
    for (const QString &line : out.split(u'\n')) {
        if (line.startsWith(QLatin1String("Layer name: "))) {
            layer = line.mid(12).trimmed();
        } else if (line.startsWith(QLatin1String("Feature Count: "))) {
            layers[layer].entities = line.mid(15).trimmed().toLongLong();
        } else if (const auto match = extent.match(line); match.hasMatch()) {
            layers[layer].extent = QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
        }
    }
    return layers;
}

LayerFigures tableFigures(OGRLayerH table)
{
    LayerFigures figures;
    QSet<QString> handles;
    for (const Row &row : tableRows(table))
        handles.insert(row.handle);
    figures.entities = handles.size();
    OGREnvelope envelope;
    if (OGR_L_GetExtent(table, &envelope, TRUE) == OGRERR_NONE)
        figures.extent = QRectF(QPointF(envelope.MinX, envelope.MinY), QPointF(envelope.MaxX, envelope.MaxY));
    return figures;
}

bool sameRect(const QRectF &a, const QRectF &b)
{
    // ogrinfo prints six decimals.
    return std::abs(a.left() - b.left()) < 1e-6 && std::abs(a.top() - b.top()) < 1e-6
        && std::abs(a.right() - b.right()) < 1e-6 && std::abs(a.bottom() - b.bottom()) < 1e-6;
}

} // namespace

class RealDwgTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;

    // The converter run by hand, as a user would, on a copy of the drawing:
    // the DXF it writes, for the first oracle.
    QString convertByHand(const TempFolder &folder, const QString &drawing, const QString &version)
    {
        QFile::copy(drawing, folder.filePath(QStringLiteral("input.dwg")));
        QProcess converter;
        converter.setWorkingDirectory(folder.path());
        converter.setProcessChannelMode(QProcess::MergedChannels);
        converter.start(DwgLimits().converterProgram(),
            { QStringLiteral("-v1"), QStringLiteral("-a"), version, QStringLiteral("-o"), QStringLiteral("drawing.dxf"),
                QStringLiteral("input.dwg") });
        if (!converter.waitForFinished(120000) || converter.exitStatus() != QProcess::NormalExit
            || converter.exitCode() != 0) {
            qWarning("converter: %s", converter.readAll().constData());
            return QString();
        }
        return folder.filePath(QStringLiteral("drawing.dxf"));
    }

private slots:
    void initTestCase()
    {
        environment.isolate();
        QVERIFY2(QFileInfo::exists(drawingPath(QStringLiteral("b16_n.dwg"))), "z88-data is not installed");
        // The program's converter, not the tests' stand-in.
        QFile converter(DwgLimits().converterProgram());
        QVERIFY2(converter.open(QIODevice::ReadOnly),
            qPrintable(converter.fileName() + QStringLiteral(" is missing: run tools/install-deps.sh")));
        QVERIFY(converter.readLine().startsWith("#!"));
        QVERIFY(QFileInfo(converter.fileName()).isExecutable());
    }

    void cleanup() { test::settleSourceWork(); }

    void drawingsMatchTheConvertersDxf_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        QTest::newRow("R2004 b16_n") << QStringLiteral("b16_n.dwg") << QStringLiteral("AC1018");
        for (int step = 1; step <= 5; ++step) {
            const QString name = QStringLiteral("b16step%1.dwg").arg(step);
            QTest::newRow(qPrintable(QStringLiteral("R2000 ") + name)) << name << QStringLiteral("AC1015");
        }
    }
    void drawingsMatchTheConvertersDxf()
    {
        QFETCH(QString, name);
        QFETCH(QString, tag);
        const QString drawing = drawingPath(name);
        QCOMPARE(readDwgVersion(drawing), tag);
        TempFolder byHand;
        const QString dxf = convertByHand(byHand, drawing, dwgOutputVersion(tag));
        QVERIFY(!dxf.isEmpty());
        const QMap<QString, QList<Row>> expected = oracleRows(dxf);
        QVERIFY(!expected.isEmpty());

        TempFolder cache;
        std::unique_ptr<DwgDataset> dataset
            = loadDwgSource(drawing, cache.path(), std::make_shared<SourceTaskControl>());
        const QVariantMap info = dataset->info();
        QCOMPARE(info.value(QStringLiteral("legacyFallback")).toBool(), false);
        QCOMPARE(info.value(QStringLiteral("decoder")).toString(), QStringLiteral("LibreDWG 0.14 / GDAL DXF"));
        QCOMPARE(info.value(QStringLiteral("dwgVersion")).toString(), tag);
        QCOMPARE(info.value(QStringLiteral("decoderWarnings")).toInt(), 0);
        QCOMPARE(dataset->layers, expected.keys());
        qint64 rows = 0;
        for (const QString &layer : expected.keys()) {
            const QList<Row> actual = tableRows(OGRLayer::ToHandle(dataset->layerByName(layer)));
            const QString difference = rowDifference(layer, actual, expected.value(layer));
            QVERIFY2(difference.isEmpty(), qPrintable(name + QStringLiteral(": ") + difference));
            rows += actual.size();
        }
        QCOMPARE(info.value(QStringLiteral("decodedFeatures")).toLongLong(), rows);
    }

    void r2000DrawingsMatchTheCadDriver_data()
    {
        QTest::addColumn<QString>("name");
        for (int step = 1; step <= 5; ++step) {
            const QString name = QStringLiteral("b16step%1.dwg").arg(step);
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void r2000DrawingsMatchTheCadDriver()
    {
        QFETCH(QString, name);
        const QString drawing = drawingPath(name);
        const QMap<QString, LayerFigures> expected = cadDriverFigures(drawing);
        TempFolder cache;
        std::unique_ptr<DwgDataset> dataset
            = loadDwgSource(drawing, cache.path(), std::make_shared<SourceTaskControl>());
        QCOMPARE(dataset->layers, expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const LayerFigures actual = tableFigures(OGRLayer::ToHandle(dataset->layerByName(it.key())));
            QCOMPARE(actual.entities, it.value().entities);
            QVERIFY2(sameRect(actual.extent, it.value().extent),
                qPrintable(it.key() + QStringLiteral(": ") + tessary::test::describeRect(actual.extent)
                    + QStringLiteral(" vs ") + tessary::test::describeRect(it.value().extent)));
        }
        if (name == QLatin1String("b16step1.dwg")) {
            QCOMPARE(expected.value(QStringLiteral("0")).entities, 24);
            QVERIFY(sameRect(expected.value(QStringLiteral("0")).extent, QRectF(QPointF(100, 125), QPointF(200, 175))));
        }
    }

    // The decoder takes a gibibyte at its start: under a smaller bound the
    // conversion stops for memory, and this R2000 drawing, which GDAL's CAD
    // driver could read, is not read unbounded in this process instead.
    void theMemoryBoundStopsTheRealConverter()
    {
        const QString drawing = drawingPath(QStringLiteral("b16step1.dwg"));
        TempFolder cache;
        DwgLimits limits;
        limits.memoryBytes = 900LL << 20;
        QCOMPARE(errorOf([&] { loadDwgSource(drawing, cache.path(), std::make_shared<SourceTaskControl>(), limits); }),
            QStringLiteral("dwg_decode_memory_limit:图纸解析超过 2 GiB 内存上限，请拆分图纸后加载"));
        QVERIFY(!QFileInfo::exists(QDir(cache.filePath(QStringLiteral("dwg-decoded"))).filePath(dwgFingerprint(drawing))));
        // Under the product's bound the same drawing decodes.
        QVERIFY(loadDwgSource(drawing, cache.path(), std::make_shared<SourceTaskControl>()));
    }

    // Through the document's own commands, as the import dialog does it: the
    // catalogue lists the drawing layers with their counts, and the load
    // makes layers holding every decoded feature.
    void theDocumentImportsARealDrawing()
    {
        const QString drawing = drawingPath(QStringLiteral("b16_n.dwg"));
        TempFolder byHand;
        const QMap<QString, QList<Row>> expected = oracleRows(convertByHand(byHand, drawing, QStringLiteral("r2004")));
        QCOMPARE(expected.size(), 5);

        SpatialDocument document;
        const QVariantMap inspected = document.executeCommand(
            QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), drawing } });
        QVERIFY(inspected.value(QStringLiteral("ok")).toBool());
        const QVariantMap catalogue
            = test::waitForSourceJob(document, inspected.value(QStringLiteral("value")).toString());
        QCOMPARE(catalogue.value(QStringLiteral("error")).toString(), QString());
        QVariantList layers;
        QStringList listed;
        for (const QVariant &value : catalogue.value(QStringLiteral("items")).toList()) {
            const QVariantMap item = value.toMap();
            const QString layer = item.value(QStringLiteral("layer")).toString();
            listed << layer;
            QCOMPARE(item.value(QStringLiteral("featureCount")).toLongLong(), qint64(expected.value(layer).size()));
            layers.append(QVariantMap { { QStringLiteral("layer"), layer } });
        }
        QCOMPARE(listed, expected.keys());

        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), drawing }, { QStringLiteral("layers"), layers },
                { QStringLiteral("crs"), QStringLiteral("EPSG:4547") } });
        QVERIFY(started.value(QStringLiteral("ok")).toBool());
        const QVariantMap job = test::waitForSourceJob(document, started.value(QStringLiteral("value")).toString());
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        qint64 loaded = 0;
        for (const QString &id : job.value(QStringLiteral("layerIds")).toStringList())
            loaded += document.nodeSummary(id).value(QStringLiteral("featureCount")).toLongLong();
        qint64 wanted = 0;
        for (const QList<Row> &rows : expected)
            wanted += rows.size();
        QCOMPARE(loaded, wanted);
        QCOMPARE(job.value(QStringLiteral("dwgInfo")).toMap().value(QStringLiteral("dwgVersion")).toString(),
            QStringLiteral("AC1018"));
    }
};

QTEST_MAIN(RealDwgTest)
#include "tst_realdwg.moc"

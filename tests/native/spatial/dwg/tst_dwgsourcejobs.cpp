/*
 * Drives DWG import through SpatialDocument's commands, without a dialog. Each test writes a file
 * with a .dwg name into the shared temporary folder, starts a command, takes the job id from the
 * answer and waits for that job's result map. The overrides made in initTestCase() must be in
 * place before the first command, since they choose what the converter does. Results are judged by
 * the job's "error" text first, then by its layers and "dwgInfo".
 */
#include "../document/sourcejobfixture.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"

#include <QTest>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

const QString kValve = QStringLiteral("/usr/share/librecad/library/elektro/electro-vacuum-iso/Valve-ECF80.dxf");

// A started command answers with its job id under "value"; without that key the result is an empty
// string.
QString jobOf(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("value")).toString();
}

} // namespace

// "spatial.source.inspect" and "spatial.source.load" of a DWG drawing, end to
// end, with the stand-in converter turning it into a real LibreCAD DXF.
class DwgSourceJobsTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;
    TempFolder data;
    // Held as members so that the overrides outlast initTestCase() and cover the tests after it.
    std::unique_ptr<EnvOverride> mode;
    std::unique_ptr<EnvOverride> dxf;

private slots:
    void initTestCase()
    {
        environment.isolate();
        mode = std::make_unique<EnvOverride>("TESSARY_DWG_STANDIN", QByteArray("copy"));
        dxf = std::make_unique<EnvOverride>("TESSARY_DWG_STANDIN_DXF", kValve.toUtf8());
    }

    void cleanup() { test::settleSourceWork(); }

    void aDrawingIsInspectedAndLoadedAsLayers()
    {
        // Six bytes of version tag and 600 zero bytes, 606 in all: the tag is what "dwgVersion"
        // must report below, while the layers come from the DXF.
        const QString drawing
            = data.writeFile(QStringLiteral("valve.dwg"), QByteArray("AC1021") + QByteArray(600, '\0'));
        SpatialDocument document;
        const QVariantMap inspected = document.executeCommand(
            QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), drawing } });
        QVERIFY(inspected.value(QStringLiteral("ok")).toBool());
        const QVariantMap catalogue = test::waitForSourceJob(document, jobOf(inspected));
        QCOMPARE(catalogue.value(QStringLiteral("error")).toString(), QString());
        const QVariantList items = catalogue.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 4);
        QCOMPARE(catalogue.value(QStringLiteral("dwgInfo")).toMap().value(QStringLiteral("dwgVersion")).toString(),
            QStringLiteral("AC1021"));

        // The load command wants a list of maps with a "layer" key, so the names are taken over
        // from the catalogue and all four listed layers are requested.
        QVariantList layers;
        for (const QVariant &item : items)
            layers.append(QVariantMap { { QStringLiteral("layer"), item.toMap().value(QStringLiteral("layer")) } });
        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), drawing }, { QStringLiteral("layers"), layers } });
        QVERIFY(started.value(QStringLiteral("ok")).toBool());
        const QVariantMap job = test::waitForSourceJob(document, jobOf(started));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QVERIFY(job.value(QStringLiteral("layerIds")).toList().size() >= 4);
        QCOMPARE(job.value(QStringLiteral("dwgInfo")).toMap().value(QStringLiteral("format")).toString(),
            QStringLiteral("dwg"));
    }

    void aFileThatIsNoDrawingIsRefused()
    {
        // Fourteen bytes of text forty times, 560 bytes: the name ends in .dwg, so only the
        // content can give the file away.
        const QString text = data.writeFile(QStringLiteral("notes.dwg"), QByteArray("not a drawing\n").repeated(40));
        SpatialDocument document;
        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), text },
                { QStringLiteral("layers"),
                    QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("0") } } } } });
        const QVariantMap job = test::waitForSourceJob(document, jobOf(started));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_dwg_file:文件不是 DWG 图纸"));
    }
};

QTEST_MAIN(DwgSourceJobsTest)
#include "tst_dwgsourcejobs.moc"

#include "dwgtestsupport.h"
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/dwg/dwgconverter.h"
#include "spatial/dwg/dwgdrawing.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gdal.h>
#include <ogr_api.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::processEnded;
using tessary::test::TempFolder;
using namespace tessary::test::dwgtest;

namespace {

const QString kR2000 = QStringLiteral("/usr/share/librecad/library/misc/t-part.dxf"); // AC1015, 4 layers
const QString kR2007
    = QStringLiteral("/usr/share/librecad/library/elektro/electro-vacuum-iso/Valve-ECF80.dxf"); // AC1021

// A drawing file with the given version tag; the stand-in converter does not
// read it, the CAD driver cannot.
QString writeDrawing(const TempFolder &folder, const QString &name, const QByteArray &tag, int size = 512)
{
    // The tag comes first and zero bytes fill the file up to `size`: by default 6 + 506 = 512
    // bytes. That is above the 256 bytes at which the version check still calls a drawing
    // incomplete, and the fingerprint test counts on the 512.
    QByteArray bytes = tag;
    bytes += QByteArray(size - tag.size(), '\0');
    return folder.writeFile(name, bytes);
}

// Each call gives a control of its own, so that canceling one run cannot reach another.
std::shared_ptr<SourceTaskControl> newControl()
{
    return std::make_shared<SourceTaskControl>();
}

// A log that does not exist yet reads as an empty list, so callers can poll it before the
// converter has started, and an empty result can stand for "the converter never ran". Blank lines
// are dropped.
QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Finds the first line that begins with `what` and a space and returns the number behind it: for
// "pid 4711" and `what` "pid", mid(4) leaves "4711". The result is 0 while there is no such line,
// which the polling callers take as "not yet".
qint64 loggedPid(const QString &log, const QString &what)
{
    for (const QString &line : logLines(log)) {
        if (line.startsWith(what + u' '))
            return line.mid(what.size() + 1).toLongLong();
    }
    return 0;
}

// Whether the process ends soon (seconds on a loaded machine); one that does not is killed
// here, so that a failing test leaves nothing running.
bool endsSoon(qint64 pid)
{
    // The ten seconds are only the upper bound; the wait returns as soon as the process is gone.
    if (QTest::qWaitFor([&] { return processEnded(pid); }, 10000))
        return true;
    ::kill(pid_t(pid), SIGKILL);
    return false;
}

// Lists the names of direct subfolders only, so the lock files beside the entries do not show up.
// A folder that does not exist gives an empty list.
QStringList entriesBelow(const QString &folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// The tests that load share one cache folder for the whole run but write their drawings to folders
// of their own, whose paths go into the fingerprint and keep the entries apart. The overrides are
// declared after m_cache and so are destroyed before it.
class TestDwgImport : public QObject
{
    Q_OBJECT

    TempFolder m_cache;
    // Set once in initTestCase() and held until the test object goes.
    std::unique_ptr<EnvOverride> m_cacheOverride;
    // These three belong together and are replaced together by standIn(); the last ones set stay
    // in force for later tests until the next call.
    std::unique_ptr<EnvOverride> m_mode;
    std::unique_ptr<EnvOverride> m_dxf;
    std::unique_ptr<EnvOverride> m_log;
    // The log of the latest standIn() call. A process id from an earlier log must be read before
    // standIn() is called again, because the path then points to the new file.
    QString m_logPath;

    // Makes the stand-in behave as `mode`, copying `dxf`, logging to a new file.
    void standIn(const QByteArray &mode, const QString &dxf = kR2007)
    {
        // The counter gives every call a file name not used before in this run, so whatever is
        // found in the log was written after this call.
        static int run = 0;
        m_logPath = m_cache.filePath(QStringLiteral("standin-%1.log").arg(++run));
        // The old overrides put their saved values back first.
        m_mode.reset();
        m_dxf.reset();
        m_log.reset();
        // Assigning without the resets above would build the new override first and destroy the
        // old one afterwards; the old one would then put its saved value back over the new mode.
        m_mode = std::make_unique<EnvOverride>("TESSARY_DWG_STANDIN", mode);
        m_dxf = std::make_unique<EnvOverride>("TESSARY_DWG_STANDIN_DXF", dxf.toUtf8());
        m_log = std::make_unique<EnvOverride>("TESSARY_DWG_STANDIN_LOG", m_logPath.toUtf8());
    }

    // The folder below the cache in which loadDwgSource() keeps its entries, their lock files and
    // the "loading-" work folders. This only builds the path; a test that needs the folder before
    // a load has to create it.
    QString decodedRoot() const { return m_cache.filePath(QStringLiteral("dwg-decoded")); }

private slots:
    // Qt Test runs this before the other tests and skips them all when it fails, so a machine
    // without the sample drawings or without an executable converter gives one clear failure
    // instead of many odd ones.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(kR2000) && QFileInfo::exists(kR2007), "librecad-data is not installed");
        QVERIFY(QFileInfo(DwgLimits().converterProgram()).isExecutable());
        m_cacheOverride = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", m_cache.path().toUtf8());
    }

    // The rows fix the borders of the check. 6 + 251 = 257 bytes pass, while 6 + 250 = 256 are
    // called incomplete. R12 is recognised as a drawing but refused as too old, and an empty file
    // counts as no drawing at all, not as an incomplete one.
    void versionTagsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("R2018, 257 bytes") << QByteArray("AC1032") + QByteArray(251, 'x') << QStringLiteral("AC1032");
        QTest::newRow("R2018, 256 bytes")
            << QByteArray("AC1032") + QByteArray(250, 'x') << QStringLiteral("dwg_open_failed:DWG 文件不完整");
        QTest::newRow("R14") << QByteArray("AC1014") + QByteArray(400, '\0') << QStringLiteral("AC1014");
        QTest::newRow("R12") << QByteArray("AC1009") + QByteArray(400, '\0')
                             << QStringLiteral("unsupported_dwg_version:支持 AutoCAD R14–2018 格式 DWG");
        QTest::newRow("text") << QByteArray("just some text, no drawing at all\n").repeated(20)
                              << QStringLiteral("invalid_dwg_file:文件不是 DWG 图纸");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("invalid_dwg_file:文件不是 DWG 图纸");
    }
    // The expected column holds either the version or the error text, so one comparison covers
    // both: a call that throws is judged by its error, one that returns by its answer.
    void versionTagsAreChecked()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("drawing.dwg"), content);
        QString answer;
        const QString error = errorOf([&] { answer = readDwgVersion(path); });
        QCOMPARE(error.isEmpty() ? answer : error, expected);
        QCOMPARE(errorOf([&] { readDwgVersion(folder.filePath(QStringLiteral("missing.dwg"))); }),
            QStringLiteral("dwg_open_failed:无法读取 DWG 文件"));
    }

    void fingerprintJoinsItsPartsWithBars()
    {
        TempFolder folder;
        const QString path = writeDrawing(folder, QStringLiteral("plan.dwg"), "AC1018");
        const QFileInfo info(path);
        // The text is a fixed prefix, the resolved path, the size in bytes (512 from
        // writeDrawing()) and the modification time in milliseconds. A change to any of them, the
        // prefix included, gives another hash, and entries stored under the old one are no longer
        // found.
        const QByteArray text = QStringLiteral("dwg-libredwg-0.14-dxf-gpkg-v3|%1|512|%2")
                                    .arg(info.canonicalFilePath())
                                    .arg(info.lastModified().toMSecsSinceEpoch())
                                    .toUtf8();
        QCOMPARE(dwgFingerprint(path),
            QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
    }

    // Each row pairs a version tag with the name that must follow -a on the converter's command
    // line.
    void converterGetsTheExactCommandLine_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("version");
        QTest::newRow("R14") << QByteArray("AC1014") << QStringLiteral("r14");
        QTest::newRow("R2000") << QByteArray("AC1015") << QStringLiteral("r2000");
        QTest::newRow("R2004") << QByteArray("AC1018") << QStringLiteral("r2004");
        QTest::newRow("R2007") << QByteArray("AC1021") << QStringLiteral("r2007");
        QTest::newRow("R2010") << QByteArray("AC1024") << QStringLiteral("r2010");
        QTest::newRow("R2013") << QByteArray("AC1027") << QStringLiteral("r2013");
        QTest::newRow("R2018") << QByteArray("AC1032") << QStringLiteral("r2018");
    }
    void converterGetsTheExactCommandLine()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QString, version);
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("drawing.dwg"), tag);
        const QString work = folder.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        // The mode is a comma-separated list: here seven warning lines are printed and then the
        // DXF is copied to the output.
        standIn("warnings=7,copy");
        const QVariantMap answer = runDwgConverter(drawing, work, QString::fromLatin1(tag), newControl());
        const QStringList log = logLines(m_logPath);
        // The first log line is left out; the others must match in content and order. The
        // converter works inside the work folder, so both file names are relative. The folder is
        // compared by its canonical path, since a process reports its working directory with links
        // resolved.
        QCOMPARE(log.mid(1),
            QStringList({ QStringLiteral("cwd ") + QFileInfo(work).canonicalFilePath(), QStringLiteral("arg -v1"),
                QStringLiteral("arg -a"), QStringLiteral("arg ") + version, QStringLiteral("arg -o"),
                QStringLiteral("arg drawing.dxf"), QStringLiteral("arg input.dwg") }));
        // Every warning line counts; five are kept.
        QCOMPARE(answer.value(QStringLiteral("decoderWarnings")).toInt(), 7);
        // The two spellings checked below show that lines beginning with "Warning" and lines
        // beginning with "ERROR" both count as warnings.
        const QStringList examples = answer.value(QStringLiteral("decoderWarningExamples")).toStringList();
        QCOMPARE(examples.size(), 5);
        QCOMPARE(examples.first(), QStringLiteral("Warning: unhandled object 0"));
        QCOMPARE(examples.at(1), QStringLiteral("ERROR 0x1: bad handle"));
        // The converter's input has to be gone after the run, while its output stays for the steps
        // that follow. The output must still equal the copied DXF byte for byte: removing
        // thickness is the work of stripDxfThickness(), not of the converter run.
        QVERIFY(!QFileInfo::exists(QDir(work).filePath(QStringLiteral("input.dwg"))));
        QFile out(QDir(work).filePath(QStringLiteral("drawing.dxf")));
        QFile in(kR2007);
        QVERIFY(out.open(QIODevice::ReadOnly) && in.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), in.readAll());
    }

    // So many lines do not fit into a pipe's buffer. The run must read the output while the
    // converter is still writing, or the converter would block and never end. The count covers all
    // 200000 lines, yet the examples stay at five.
    void aFloodOfWarningsIsCountedInFull()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("drawing.dwg"), "AC1018");
        const QString work = folder.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        standIn("warnings=200000,copy");
        const QVariantMap answer = runDwgConverter(drawing, work, QStringLiteral("AC1018"), newControl());
        QCOMPARE(answer.value(QStringLiteral("decoderWarnings")).toInt(), 200000);
        QCOMPARE(answer.value(QStringLiteral("decoderWarningExamples")).toStringList().size(), 5);
    }

    // Output arrives in pieces that may end in the middle of a line, so a line is judged only once
    // its line feed has come. The first line here grows over two appends, and the second append
    // completes two lines at once.
    void outputCollectorKeepsOnlyTheEndOfALongLine()
    {
        ConverterOutputCollector collector;
        collector.append(QByteArray(100000, 'W'));
        collector.append("arning: tail\nWarning: next\n");
        // The unfinished line was cut to its last 8 KiB, so it no longer
        // begins with "Warning".
        QCOMPARE(collector.warnings(), 1);
        QCOMPARE(collector.examples(), QStringList { QStringLiteral("Warning: next") });
        // The line is 7 + 600 = 607 bytes long; its example is cut to 512.
        collector.append(QByteArray("Error: ") + QByteArray(600, 'e') + '\n');
        QCOMPARE(collector.examples().last().size(), 512);
    }

    void decodedTablesMatchOgrinfo_data()
    {
        QTest::addColumn<QString>("dxf");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("edited");
        QTest::newRow("R2000 t-part") << kR2000 << QByteArray("AC1015") << false;
        QTest::newRow("R2007 valve") << kR2007 << QByteArray("AC1021") << false;
        QTest::newRow("R2007 valve, paper space and thickness") << kR2007 << QByteArray("AC1021") << true;
    }
    // Loads a drawing whose converted DXF is known and compares every layer, row by row, with what
    // the oracle reads from a DXF. In the unedited rows both sides start from the same file; in
    // the edited one they differ only in the thickness pairs.
    void decodedTablesMatchOgrinfo()
    {
        QFETCH(QString, dxf);
        QFETCH(QByteArray, tag);
        QFETCH(bool, edited);
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("plan.dwg"), tag);
        qint64 thicknessPairs = 0;
        qint64 paperEntities = 0;
        QString converted = dxf;
        if (edited) {
            // Every third model entity moves to paper space; every entity gets
            // a thickness, which the converter's DXF carries and the oracle's
            // does not.
            QFile source(dxf);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = source.readAll().split('\n');
            QByteArray oracle;
            QByteArray withThickness;
            QByteArray section;
            QByteArray entity;
            int entities = 0;
            // A DXF is a sequence of line pairs, a group code and its value, so the loop goes two
            // lines at a time. A single line left at the end, such as the empty piece that split()
            // returns after the last line feed, is not copied.
            for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
                const QByteArray code = lines.at(i).trimmed();
                const QByteArray value = lines.at(i + 1).trimmed();
                const QByteArray pair = lines.at(i) + '\n' + lines.at(i + 1) + '\n';
                oracle += pair;
                withThickness += pair;
                // A section's name is the value of the code 2 pair that directly follows "0 /
                // SECTION"; lines.value(i - 1) is the value of the pair before. For the first pair
                // that index is -1, for which value() gives an empty array where at() must not be
                // called.
                if (code == "2" && lines.value(i - 1).trimmed() == "SECTION")
                    section = value;
                if (code == "0")
                    entity = value;
                if (section == "ENTITIES" && code == "8") {
                    // The counter moves only for entities that are not an INSERT, because && skips
                    // the right side otherwise. Seven such entities therefore send the third and
                    // the sixth to paper space. An INSERT stays in model space but still gets its
                    // thickness below.
                    if (entity != "INSERT" && ++entities % 3 == 0) {
                        oracle += "67\n1\n";
                        withThickness += "67\n1\n";
                        ++paperEntities;
                    }
                    // Code 67 went into both texts, since the oracle has to see paper space too.
                    // Code 39, the thickness, goes only into the text that the converter hands
                    // out, so the load has to remove it to reach the oracle's rows.
                    withThickness += " 39\n2.5\n";
                    ++thicknessPairs;
                }
            }
            dxf = folder.writeFile(QStringLiteral("oracle.dxf"), oracle);
            converted = folder.writeFile(QStringLiteral("converted.dxf"), withThickness);
            // Without an entity in paper space the count of skipped ones would be compared as 0
            // with 0 and prove nothing.
            QVERIFY(paperEntities > 0);
        }
        standIn("warnings=2,copy", converted);
        auto control = newControl();
        std::unique_ptr<DwgDataset> dataset = loadDwgSource(drawing, m_cache.path(), control);
        const QVariantMap info = dataset->info();
        QCOMPARE(info.value(QStringLiteral("decoder")).toString(), QStringLiteral("LibreDWG 0.14 / GDAL DXF"));
        QCOMPARE(info.value(QStringLiteral("dwgVersion")).toString(), QString::fromLatin1(tag));
        QCOMPARE(info.value(QStringLiteral("fingerprint")).toString(), dwgFingerprint(drawing));
        QCOMPARE(info.value(QStringLiteral("format")).toString(), QStringLiteral("dwg"));
        QCOMPARE(info.value(QStringLiteral("decoderWarnings")).toInt(), 2);
        QVERIFY(info.value(QStringLiteral("readerWarnings")).toInt() >= 2);
        QCOMPARE(info.value(QStringLiteral("legacyFallback")).toBool(), false);
        QCOMPARE(info.value(QStringLiteral("paperSpaceFilterGuaranteed")).toBool(), true);
        // Both counters are 0 for the unedited rows. For the edited one they must equal exactly
        // the pairs and the entities changed above.
        QCOMPARE(info.value(QStringLiteral("thicknessValuesIgnored")).toLongLong(), thicknessPairs);
        QCOMPARE(info.value(QStringLiteral("paperSpaceSkipped")).toLongLong(), paperEntities);

        // A QMap keeps its keys in order, so this comparison also demands that the dataset lists
        // its layers sorted by name. The "layers" list in the info is in another order, which is
        // the one the table numbers follow.
        const QMap<QString, QList<Row>> expected = oracleRows(dxf);
        QStringList sorted = expected.keys();
        QCOMPARE(dataset->layers, sorted);
        qint64 features = 0;
        for (const QString &name : std::as_const(sorted)) {
            OGRLayerH table = OGRLayer::ToHandle(dataset->layerByName(name));
            QVERIFY2(table, qPrintable(name));
            // Tables are numbered in the order the layers were met.
            const int position = int(info.value(QStringLiteral("layers")).toStringList().indexOf(name));
            QCOMPARE(QByteArray(OGR_L_GetName(table)), "cad_" + QByteArray::number(position));
            const QList<Row> actual = tableRows(table);
            const QString difference = rowDifference(name, actual, expected.value(name));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            features += actual.size();
        }
        QCOMPARE(info.value(QStringLiteral("decodedFeatures")).toLongLong(), features);
        // An index one past the last layer must give null instead of reaching outside the list.
        QCOMPARE(dataset->layer(int(sorted.size())), nullptr);
        for (const QString &name : std::as_const(sorted)) {
            // Layer names are told apart by case. Each name is tried in a spelling of the other
            // case, which must find nothing. A name without letters, such as "0", has no other
            // spelling and is skipped, and so is a name whose other spelling is a layer itself.
            const QString otherCase = name.toUpper() == name ? name.toLower() : name.toUpper();
            if (otherCase != name && !sorted.contains(otherCase))
                QCOMPARE(dataset->layerByName(otherCase), nullptr);
        }

        // The second open reads the entry without running the converter.
        dataset.reset();
        // A converter started now would fail the load and write to the new log. The load
        // succeeding and the log staying empty together show that the stored entry alone was used.
        standIn("fail");
        dataset = loadDwgSource(drawing, m_cache.path(), control);
        QCOMPARE(dataset->layers, sorted);
        QVERIFY(logLines(m_logPath).isEmpty());
        QVERIFY(entriesBelow(decodedRoot()).filter(QStringLiteral("loading-")).isEmpty());
    }

    void thicknessIsDroppedOnlyFromEntitiesAndBlocks_data()
    {
        QTest::addColumn<QString>("dxf");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<bool>("finalLineFeed");
        QTest::newRow("R2000, LF") << kR2000 << false << true;
        QTest::newRow("R2007, CRLF") << kR2007 << true << true;
        QTest::newRow("R2007, no line feed after EOF") << kR2007 << false << false;
    }
    // Builds two texts side by side, one with a thickness in many places and one with what must be
    // left of it, and compares the second byte for byte with what the pass writes. The pass may
    // thus change neither line ends nor anything else it copies.
    void thicknessIsDroppedOnlyFromEntitiesAndBlocks()
    {
        QFETCH(QString, dxf);
        QFETCH(bool, crlf);
        QFETCH(bool, finalLineFeed);
        QFile source(dxf);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = source.readAll().split('\n');
        // Blank lines at the end would shift the pairing, so the text is made to end with its last
        // real value. Carriage returns are removed as well, so that the row alone decides the line
        // ends.
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        for (QByteArray &line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }
        // A thickness after every layer pair (code 8) of every section: kept
        // in HEADER and TABLES, dropped in ENTITIES and BLOCKS.
        const QByteArray end = crlf ? "\r\n" : "\n";
        QByteArray edited;
        QByteArray expected;
        qint64 dropped = 0;
        QByteArray section;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            const QByteArray pair = lines.at(i) + end + lines.at(i + 1) + end;
            edited += pair;
            expected += pair;
            if (lines.at(i).trimmed() == "2" && lines.value(i - 1).trimmed() == "SECTION")
                section = lines.at(i + 1).trimmed();
            // In HEADER the variables are named under code 9, so the extra pair goes behind those
            // names there. Without it the header might hold no thickness, and its being kept would
            // not be tested.
            if (lines.at(i).trimmed() == "8" || (lines.at(i).trimmed() == "9" && section == "HEADER")) {
                const QByteArray thickness = " 39" + end + "2.5" + end;
                edited += thickness;
                if (section == "ENTITIES" || section == "BLOCKS")
                    ++dropped;
                else
                    expected += thickness;
            }
        }
        QVERIFY(dropped > 0);
        // Checks the test's own texts before the pass is judged by them. A dropped pair, " 39" and
        // "2.5", takes 3 + 1 + 3 + 1 = 8 bytes with LF and 3 + 2 + 3 + 2 = 10 with CRLF.
        QVERIFY(edited.size() - expected.size() == dropped * (crlf ? 10 : 8));
        // The last value then ends with the file instead of a line end. The pass has to accept
        // that and must not add a line end of its own.
        if (!finalLineFeed) {
            edited.chop(end.size());
            expected.chop(end.size());
        }
        TempFolder work;
        work.writeFile(QStringLiteral("drawing.dxf"), edited);
        // The pass returns the number of pairs it dropped and leaves its result under the name it
        // read from. The intermediate flat.dxf must be gone afterwards.
        QCOMPARE(stripDxfThickness(work.path(), newControl()), dropped);
        QFile flat(work.filePath(QStringLiteral("drawing.dxf")));
        QVERIFY(flat.open(QIODevice::ReadOnly));
        QVERIFY(flat.readAll() == expected);
        QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("flat.dxf"))));
    }

    // A real 800 KB LibreCAD sheet, its entities repeated to some 64 MiB: the
    // pass must stop soon after a cancel, not thousands of lines later. The
    // drawing comes through a pipe that holds back all but its first 8 MiB
    // until the cancel: a test thread that a loaded machine kept from running
    // could otherwise see the whole pass end before it canceled.
    void thicknessPassStopsSoonAfterACancel()
    {
        QFile sheet(QStringLiteral("/usr/share/librecad/library/sheets/A0H.dxf"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QByteArray real = sheet.readAll();
        // The 9 added to this position below is the length of "ENTITIES\n", so the search needs a
        // sheet with plain line feeds. `close` is the line feed in front of ENDSEC, whose code
        // line "  0" still belongs to the closing pair.
        const qsizetype entities = real.indexOf("ENTITIES\n");
        const qsizetype close = real.indexOf("\nENDSEC", entities);
        QVERIFY(entities > 0 && close > entities);
        // Whole pairs from just after the section name to the section's end.
        const QByteArray body = real.mid(entities + 9, close + 1 - (entities + 9) - QByteArray("  0\n").size());
        // The body can be repeated without breaking the pairs. With `entities` at 1000 and `close`
        // at 9000 it starts at 1009 and is 9001 - 1009 - 4 = 7988 bytes long, so it ends at 8997,
        // exactly where the closing pair sent last begins.
        QVERIFY(body.endsWith('\n'));
        TempFolder work;
        const QByteArray drawing = QFile::encodeName(work.filePath(QStringLiteral("drawing.dxf")));
        // The pipe takes the place of drawing.dxf. Opening it for writing blocks until the pass
        // opens it for reading, so the feeding has to run on a thread of its own.
        QVERIFY(::mkfifo(drawing.constData(), 0600) == 0);
        const auto control = newControl();
        // The pass closing its end makes a write fail instead of ending the test.
        const auto oldPipeAction = std::signal(SIGPIPE, SIG_IGN);
        // The signal setting holds for the whole process. This guard is declared before stopPass
        // and so runs after it: SIGPIPE stays ignored until the feed has ended.
        const auto restorePipeAction = qScopeGuard([&] { std::signal(SIGPIPE, oldPipeAction); });
        QFuture<qint64> feed = QtConcurrent::run([&] {
            const int fd = ::open(drawing.constData(), O_WRONLY);
            if (fd < 0)
                return qint64(-1);
            qint64 written = 0;
            // A write to a pipe may take only part of the bytes or be interrupted, so it is
            // repeated until all are through. False means that the reader has closed its end, and
            // every later stage of the feed is then skipped.
            const auto put = [&](const QByteArray &bytes) {
                for (qsizetype done = 0; done < bytes.size();) {
                    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return false;
                    done += n;
                    written += n;
                }
                return true;
            };
            // The start of the sheet goes first, then whole bodies until 8 MiB are reached, then
            // nothing until the cancel. After it the feed offers bodies up to 64 MiB and the
            // closing pairs, so a pass that ignored the cancel would find a complete drawing and
            // read it to the end.
            bool open = put(real.left(entities + 9));
            while (open && written < (qint64(8) << 20))
                open = put(body);
            while (open && !control->canceled.load())
                QThread::usleep(500);
            while (open && written < (qint64(64) << 20))
                open = put(body);
            if (open)
                put(real.mid(close + 1 - QByteArray("  0\n").size()));
            ::close(fd);
            return written;
        });
        QFuture<QString> pass
            = QtConcurrent::run([&] { return errorOf([&] { stripDxfThickness(work.path(), control); }); });
        // Also when a check below fails: the feed waits for the cancel.
        const auto stopPass = qScopeGuard([&] {
            // The cancel must come before the waits: the feed leaves its holding loop only for it,
            // and the pass may be waiting for bytes from the feed. Both threads use locals of this
            // function by reference and so have to end before it returns. After a normal run these
            // calls change nothing.
            control->canceled = true;
            pass.waitForFinished();
            feed.waitForFinished();
        });
        // Canceled once the pass has written some of its output.
        const QString flat = work.filePath(QStringLiteral("flat.dxf"));
        // Also stops waiting when the pass has ended early, so that such a failure shows in the
        // checks below and not as thirty seconds of waiting. A new QFileInfo is made for each look
        // because one object may keep the size it first read.
        QVERIFY(QTest::qWaitFor(
            [&] { return pass.isFinished() || QFileInfo(flat).size() >= (qint64(2) << 20); }, 30000));
        control->canceled = true;
        const qint64 writtenAtCancel = QFileInfo(flat).size();
        pass.waitForFinished();
        QCOMPARE(pass.result(), QStringLiteral("canceled"));
        // The chunk in hand is finished, the rest of the drawing never read.
        const qint64 writtenAfter = QFileInfo(flat).size() - writtenAtCancel;
        QVERIFY2(writtenAfter < (qint64(4) << 20),
            qPrintable(QStringLiteral("%1 bytes written after the cancel").arg(writtenAfter)));
        feed.waitForFinished();
        // Having read on would have brought the count to 64 MiB. Below 16 MiB only the 8 MiB sent
        // before the cancel, the rest of the body in hand and a little more can have been taken.
        // The lower bound catches the -1 of a pipe that could not be opened.
        QVERIFY2(feed.result() > 0 && feed.result() < (qint64(16) << 20),
            qPrintable(QStringLiteral("%1 bytes of the drawing read").arg(feed.result())));
    }

    // Each row breaks one rule: the text must end with an EOF pair, a code must be a number, a
    // code needs its value, and a line may not grow without limit (1100000 bytes is a little over
    // 1 MiB). All are refused with the same bare error code.
    void malformedDxfIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no EOF") << QByteArray("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n");
        QTest::newRow("code not a number") << QByteArray("0\nSECTION\nx\nENTITIES\n0\nEOF\n");
        QTest::newRow("ends after a code line") << QByteArray("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\n");
        QTest::newRow("endless line") << QByteArray("0\n") + QByteArray(1100000, 'a') + QByteArray("\n0\nEOF\n");
    }
    void malformedDxfIsRefused()
    {
        QFETCH(QByteArray, content);
        TempFolder work;
        work.writeFile(QStringLiteral("drawing.dxf"), content);
        QCOMPARE(errorOf([&] { stripDxfThickness(work.path(), newControl()); }), QStringLiteral("dwg_invalid_dxf"));
    }

    // The version decides what follows a failure: with "fail" or "nothing" an AC1018 drawing ends
    // in a decode error, while an AC1015 one goes on to the CAD driver and ends in that driver's
    // error. Memory failures end the load for both.
    void converterFailuresEndTheOpen_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("timeLimitMs");
        const QString failed = QStringLiteral("dwg_decode_failed:图纸解析失败，请检查文件是否损坏或含不支持的对象");
        const QString memory = QStringLiteral("dwg_decode_memory_limit:图纸解析超过 2 GiB 内存上限，请拆分图纸后加载");
        // Rows that check another ending get the real five minutes: a loaded
        // machine must not let the time limit answer first (the test's own
        // ten minutes end a converter left to run).
        const int kUnreachedMs = DwgLimits().timeLimitMs;
        QTest::newRow("exit code") << QByteArray("fail") << QByteArray("AC1018") << failed << kUnreachedMs;
        QTest::newRow("crash") << QByteArray("crash") << QByteArray("AC1021") << failed << kUnreachedMs;
        QTest::newRow("no output") << QByteArray("nothing") << QByteArray("AC1018")
                                   << QStringLiteral("dwg_decode_failed") << kUnreachedMs;
        QTest::newRow("empty output") << QByteArray("empty") << QByteArray("AC1032")
                                      << QStringLiteral("dwg_decode_failed") << kUnreachedMs;
        QTest::newRow("time limit") << QByteArray("hang") << QByteArray("AC1015")
                                    << QStringLiteral("dwg_decode_timeout:图纸解析超过五分钟") << 1500;
        // A drawing that broke the memory bound is not parsed unbounded by
        // the CAD driver, R2000 or not.
        QTest::newRow("memory limit, R2000") << QByteArray("allocate") << QByteArray("AC1015") << memory << kUnreachedMs;
        QTest::newRow("memory limit, R2004") << QByteArray("allocate") << QByteArray("AC1018") << memory << kUnreachedMs;
        // A converter that runs out of memory and ends at once, before any
        // poll sees its size, says so by its exit status.
        QTest::newRow("out of memory at once, R2000") << QByteArray("oom") << QByteArray("AC1015") << memory << kUnreachedMs;
        // Three processes of one group, each under the limit, together over it.
        QTest::newRow("memory limit of the group, R2000")
            << QByteArray("group") << QByteArray("AC1015") << memory << kUnreachedMs;
        // Only an R2000 drawing that the converter gave up on reaches the CAD
        // driver, which cannot read this stand-in drawing either.
        QTest::newRow("R2000 falls back") << QByteArray("fail") << QByteArray("AC1015")
                                          << QStringLiteral("dwg_open_failed:无法读取解码后的图纸") << kUnreachedMs;
        QTest::newRow("R2000 without output falls back")
            << QByteArray("nothing") << QByteArray("AC1015") << QStringLiteral("dwg_open_failed:无法读取解码后的图纸")
            << kUnreachedMs;
        QTest::newRow("broken DXF") << QByteArray("copy") << QByteArray("AC1021") << QStringLiteral("dwg_invalid_dxf")
                                    << kUnreachedMs;
    }
    // Whatever the failure, the load must name it, publish no entry, remove its work folder and
    // leave no process running.
    void converterFailuresEndTheOpen()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, tag);
        QFETCH(QString, expected);
        QFETCH(int, timeLimitMs);
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("broken.dwg"), tag);
        // The DXF breaks off without an EOF pair. It matters only for the "copy" mode, where the
        // converter succeeds and the thickness pass then refuses its output.
        standIn(mode, folder.writeFile(QStringLiteral("cut.dxf"), "0\nSECTION\n2\nENTITIES\n"));
        DwgLimits limits;
        limits.timeLimitMs = timeLimitMs;
        // 256 MiB, so that the memory rows reach the limit with little allocation. The expected
        // message still speaks of 2 GiB, because its text does not follow this value.
        limits.memoryBytes = 256LL << 20;
        // The error names the failure: a converter left to run past its
        // limit would end in the time limit's error instead.
        QCOMPARE(errorOf([&] { loadDwgSource(drawing, m_cache.path(), newControl(), limits); }), expected);
        QVERIFY(!QFileInfo::exists(QDir(decodedRoot()).filePath(dwgFingerprint(drawing))));
        QVERIFY(entriesBelow(decodedRoot()).filter(QStringLiteral("loading-")).isEmpty());
        // The converter must have started, or the row would test something else, and it must have
        // ended by the time the load returns, so there is no waiting here.
        const qint64 pid = loggedPid(m_logPath, QStringLiteral("pid"));
        QVERIFY(pid > 0);
        QVERIFY(processEnded(pid));
        // The other processes of the group are logged as "member " (7 characters) and a number.
        // They are given some time to disappear, unlike the converter itself.
        for (const QString &line : logLines(m_logPath)) {
            if (line.startsWith(QLatin1String("member ")))
                QVERIFY(endsSoon(line.mid(7).toLongLong()));
        }
    }

    void missingConverterIsReported()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("plan.dwg"), "AC1015");
        DwgLimits limits;
        // Nothing is created at this path. The drawing is an R2000 one on purpose in its effect:
        // even the version that may fall back to the CAD driver ends here when the converter is
        // absent.
        limits.converter = folder.filePath(QStringLiteral("tools/dwg/dwg2dxf"));
        QCOMPARE(errorOf([&] { loadDwgSource(drawing, m_cache.path(), newControl(), limits); }),
            QStringLiteral("dwg_decoder_unavailable:缺少随包 DWG 读取器，请修复安装"));
    }

    void cancelLeavesNoProcessBehind()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("plan.dwg"), "AC1021");
        // The converter starts a further process and then hangs, so only the cancel can end this
        // run within the test.
        standIn("grandchild,hang");
        auto control = newControl();
        QFuture<QString> run = QtConcurrent::run([drawing, cache = m_cache.path(), control] {
            return errorOf([&] { loadDwgSource(drawing, cache, control); });
        });
        // Also when a check below fails: a run left behind would keep its
        // hanging converter (and the test program's exit) for five minutes.
        const auto stopRun = qScopeGuard([&] {
            control->canceled.store(true);
            run.waitForFinished();
        });
        // The cancel waits until the grandchild is logged, so that both processes exist when it
        // comes. Canceling earlier could stop the run before there was anything to kill.
        QVERIFY(QTest::qWaitFor([&] { return loggedPid(m_logPath, QStringLiteral("grandchild")) > 0; }, 30000));
        const qint64 pid = loggedPid(m_logPath, QStringLiteral("pid"));
        const qint64 grandchild = loggedPid(m_logPath, QStringLiteral("grandchild"));
        QElapsedTimer timer;
        timer.start();
        control->canceled.store(true);
        run.waitForFinished();
        QCOMPARE(run.result(), QStringLiteral("canceled"));
        // The run reaps its converter before it returns; the grandchild is
        // killed with the group and goes once the kill is delivered.
        QVERIFY(processEnded(pid));
        QVERIFY(QTest::qWaitFor([&] { return processEnded(grandchild); }, 10000));
        // The time is only reported; no limit is checked against it.
        qInfo("cancel to no process: %lld ms", timer.elapsed());
    }

    // The converter's own exit does not end a process it started. After a successful run too, the
    // load has to kill what is left of the group.
    void aGrandchildDiesWithASuccessfulRun()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("plan.dwg"), "AC1021");
        standIn("grandchild,copy");
        std::unique_ptr<DwgDataset> dataset = loadDwgSource(drawing, m_cache.path(), newControl());
        QVERIFY(!dataset->layers.isEmpty());
        const qint64 grandchild = loggedPid(m_logPath, QStringLiteral("grandchild"));
        QVERIFY(grandchild > 0);
        QVERIFY(QTest::qWaitFor([&] { return processEnded(grandchild); }, 10000));
    }

    // A process in a session of its own has left the converter's process group, so a signal to the
    // group does not reach it. The load has to end it all the same.
    void aProcessInASessionOfItsOwnDiesWithTheRun()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("daemon.dwg"), "AC1021", 600);
        standIn("daemon,copy");
        std::unique_ptr<DwgDataset> dataset = loadDwgSource(drawing, m_cache.path(), newControl());
        QVERIFY(!dataset->layers.isEmpty());
        const qint64 daemon = loggedPid(m_logPath, QStringLiteral("daemon"));
        QVERIFY(daemon > 0);
        QVERIFY(endsSoon(daemon));
    }

    // A decoding whose process was killed leaves its work folder, its lock
    // files and a converter still working in the folder. The next open
    // clears them all, even an open that decodes nothing.
    void leftoversOfAKilledDecodingGoAtTheNextOpen()
    {
        // A cache of its own, because the test counts every lock file and work folder in it.
        TempFolder cache;
        TempFolder folder;
        const QString cached = writeDrawing(folder, QStringLiteral("cached.dwg"), "AC1021", 700);
        standIn("copy");
        // This entry is made first, so that the later open of the same drawing finds it stored and
        // has nothing to decode.
        QVERIFY(loadDwgSource(cached, cache.path(), newControl()));

        const QString drawing = writeDrawing(folder, QStringLiteral("killed.dwg"), "AC1021", 800);
        // Must come before the child starts, which takes over the environment as it is at that
        // moment.
        standIn("hang");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--decode-child"), drawing, cache.path() });
        QVERIFY(child.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return loggedPid(m_logPath, QStringLiteral("pid")) > 0; }, 30000));
        const qint64 converter = loggedPid(m_logPath, QStringLiteral("pid"));
        // On Unix this sends SIGKILL: the child runs no destructor and no handler, so nothing it
        // made is cleaned up. The converter, a process of its own, goes on, as the check below
        // confirms.
        child.kill();
        QVERIFY(child.waitForFinished());
        const QString root = QDir(cache.path()).filePath(QStringLiteral("dwg-decoded"));
        const auto leftovers = [&] {
            return QDir(root).entryList({ QStringLiteral("loading-*"), QStringLiteral("*.lock") },
                QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
        };
        QCOMPARE(leftovers().size(), 3); // the folder, its lock, the entry's lock
        QVERIFY(!processEnded(converter));

        standIn("copy");
        // Opens the stored drawing, not the killed one. The leftovers must be gone when the load
        // returns, while the converter may take a moment longer to end.
        QVERIFY(loadDwgSource(cached, cache.path(), newControl()));
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(endsSoon(converter));
    }

    void nonFiniteCoordinatesAreNamed()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("nan.dwg"), "AC1021", 900);
        const QByteArray line = "  0\nLINE\n  8\n0\n 10\n%1\n 20\n0\n 11\n1\n 21\n1\n";
        // Two lines that differ only in the first x value, 0 and nan. Each is made from a copy of
        // the template because replace() changes its object. The pairs are well formed, so the
        // text passes the thickness step and fails only for its coordinate.
        const QByteArray dxf = "  0\nSECTION\n  2\nENTITIES\n" + QByteArray(line).replace("%1", "0")
            + QByteArray(line).replace("%1", "nan") + "  0\nENDSEC\n  0\nEOF\n";
        standIn("copy", folder.writeFile(QStringLiteral("nan.dxf"), dxf));
        QCOMPARE(errorOf([&] { loadDwgSource(drawing, m_cache.path(), newControl()); }),
            QStringLiteral("dwg_invalid_coordinates:图纸含有无效坐标（NaN 或无穷大），无法加载"));
    }

    // An entity that the DXF reader fails on is left out by it, which
    // reports the failure during the read that returns the next entity: the
    // drawing would load without it. The normalisation stops there, naming
    // the read, and no working copy is published.
    void anEntityThatFailsToReadEndsTheLoad()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("spline.dwg"), "AC1021", 900);
        const QByteArray line = "  0\nLINE\n  8\n0\n 10\n%1\n 20\n0\n 11\n1\n 21\n1\n";
        // A spline of degree 0, which no curve has.
        const QByteArray spline = "  0\nSPLINE\n  8\n0\n 71\n0\n 10\n0\n 20\n0\n 10\n1\n 20\n1\n";
        // The spline stands second, between two good lines. Its failure shows up while the third
        // entity is being fetched, yet the error must give the number 2.
        const QByteArray dxf = "  0\nSECTION\n  2\nENTITIES\n" + QByteArray(line).replace("%1", "0") + spline
            + QByteArray(line).replace("%1", "2") + "  0\nENDSEC\n  0\nEOF\n";
        standIn("copy", folder.writeFile(QStringLiteral("spline.dxf"), dxf));
        const QString error = errorOf([&] { loadDwgSource(drawing, m_cache.path(), newControl()); });
        const QString sentence = QStringLiteral("dwg_read_failed:图纸第 2 个实体读取失败，未发布不完整工作副本");
        // The sentence is compared in full; the reader's own message follows in full-width
        // brackets, and only its presence there is checked, not its wording.
        QVERIFY2(error.startsWith(sentence + QChar(u'（')) && error.endsWith(QChar(u'）')), qPrintable(error));
        QVERIFY2(!QFileInfo::exists(QDir(decodedRoot()).filePath(dwgFingerprint(drawing))), qPrintable(error));
    }

    void brokenEntryIsSetAsideAndRebuilt()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("plan.dwg"), "AC1021");
        standIn("copy");
        loadDwgSource(drawing, m_cache.path(), newControl());
        const QString entry = QDir(decodedRoot()).filePath(dwgFingerprint(drawing));
        QFile manifest(QDir(entry).filePath(QStringLiteral("manifest.json")));
        // The entry stays in place with a manifest that is no longer JSON, so the next load finds
        // something under the right name that it cannot use.
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write("{not json");
        manifest.close();
        // Called again for its new log: a process id in it can only come from a converter started
        // by the second load.
        standIn("copy");
        std::unique_ptr<DwgDataset> dataset = loadDwgSource(drawing, m_cache.path(), newControl());
        QVERIFY(!dataset->layers.isEmpty());
        QCOMPARE(loggedPid(m_logPath, QStringLiteral("pid")) > 0, true);
        // The broken folder is not deleted but renamed with ".invalid-" behind its fingerprint,
        // and a new entry takes the old name.
        const QStringList aside
            = entriesBelow(decodedRoot()).filter(dwgFingerprint(drawing) + QStringLiteral(".invalid-"));
        QCOMPARE(aside.size(), 1);

        // Touching the drawing gives a new entry.
        QFile file(drawing);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the modification time changes, by about a minute, while path and size stay the
        // same. That alone must give another fingerprint and therefore a second entry.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        const QString touched = dwgFingerprint(drawing);
        QVERIFY(touched != QFileInfo(entry).fileName());
        loadDwgSource(drawing, m_cache.path(), newControl());
        QVERIFY(QFileInfo::exists(QDir(decodedRoot()).filePath(touched)));
    }

    void aHeldLockEndsInBusy()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("plan.dwg"), "AC1021");
        // A lock file cannot be created in a missing folder, and no earlier test need have made
        // this one.
        QDir().mkpath(decodedRoot());
        // The name has to match the one the load uses: the entry's fingerprint with ".lock", next
        // to the entry. A second QLockFile on the same file has to wait even within one process.
        QLockFile held(QDir(decodedRoot()).filePath(dwgFingerprint(drawing)) + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        DwgLimits limits;
        limits.lockWaitMs = 300;
        QCOMPARE(errorOf([&] { loadDwgSource(drawing, m_cache.path(), newControl(), limits); }),
            QStringLiteral("dwg_cache_busy:图纸正在由其他任务解析，请稍后重试"));
        // The same limits succeed once the lock is free, so the error before came from the lock
        // and not from the short wait itself.
        held.unlock();
        standIn("copy");
        QVERIFY(loadDwgSource(drawing, m_cache.path(), newControl(), limits));
    }

    void catalogueAndLoaderReadTheDrawingLayers()
    {
        TempFolder folder;
        const QString drawing = writeDrawing(folder, QStringLiteral("valve.dwg"), "AC1021");
        standIn("copy");
        // The catalogue and the loader take the function that opens a file as an argument. This
        // one hands them the drawing as a MultiLayerDataset, the only form in which they see it.
        const MultiLayerFileOpener open
            = [](const QString &path, const QString &root, const std::shared_ptr<SourceTaskControl> &control) {
                  return std::unique_ptr<MultiLayerDataset>(loadDwgSource(path, root, control));
              };
        // With an empty layer name the answer is a page of the layer list, here up to 100 from
        // position 0; with a name, as below, it is a preview of that layer.
        const QVariantMap page
            = inspectSourceCatalog(drawing, 0, 100, newControl(), QString(), QString(), {}, {}, open);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
        const QMap<QString, QList<Row>> expected = oracleRows(kR2007);
        QCOMPARE(page.value(QStringLiteral("datasetTotal")).toInt(), expected.size());
        const QVariantMap first = page.value(QStringLiteral("items")).toList().first().toMap();
        QCOMPARE(first.value(QStringLiteral("layer")).toString(), expected.firstKey());
        QCOMPARE(first.value(QStringLiteral("featureCount")).toLongLong(), qint64(expected.first().size()));
        QCOMPARE(first.value(QStringLiteral("crs")).toString(), QStringLiteral("未定义（需指定）"));
        QCOMPARE(first.value(QStringLiteral("supported")).toBool(), true);
        QCOMPARE(first.value(QStringLiteral("geometryType")).toString(), QStringLiteral("mixed"));
        QCOMPARE(page.value(QStringLiteral("dwgInfo")).toMap().value(QStringLiteral("format")).toString(),
            QStringLiteral("dwg"));

        const QVariantMap preview
            = inspectSourceCatalog(drawing, 0, 100, newControl(), QString(), expected.firstKey(), {}, {}, open);
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), QString());
        // A preview shows at most five rows, fewer if the layer has fewer. The type is spelled out
        // because std::min needs both arguments to have the same one.
        QCOMPARE(
            preview.value(QStringLiteral("rows")).toList().size(), std::min<qsizetype>(5, expected.first().size()));
        QVERIFY(!preview.value(QStringLiteral("extent")).toMap().isEmpty());

        QVariantList layers;
        for (const QString &name : expected.keys())
            layers.append(QVariantMap { { QStringLiteral("layer"), name } });
        // The drawing carries no coordinate system, so the caller has to name one. The last check
        // repeats the call with an empty one and must be refused.
        const SourceLoadResult loaded = loadSourceLayers(
            drawing, layers, QStringLiteral("EPSG:4547"), m_cache.path(), newControl(), true, {}, {}, open);
        QCOMPARE(loaded.error, QString());
        qint64 rows = 0;
        // The rows are summed over all sources, without assuming one source per layer; each source
        // names the drawing layer it came from.
        for (const auto &source : loaded.sources) {
            rows += source->count;
            QCOMPARE(source->importInfo.value(QStringLiteral("format")).toString(), QStringLiteral("dwg"));
            QVERIFY(expected.contains(source->importInfo.value(QStringLiteral("sourceLayer")).toString()));
        }
        qint64 wanted = 0;
        for (const QList<Row> &list : expected)
            wanted += list.size();
        QCOMPARE(rows, wanted);

        const SourceLoadResult missingCrs
            = loadSourceLayers(drawing, layers, QString(), m_cache.path(), newControl(), true, {}, {}, open);
        QCOMPARE(missingCrs.error,
            QStringLiteral("source_crs_required:DWG 没有地理定位，请填写图纸实际使用的源 EPSG；局部坐标须先配准"));
    }
};

// With --decode-child DRAWING CACHE: decodes the drawing into the cache as a
// job would, for a test that kills this process in the middle.
int main(int argc, char **argv)
{
    // This has to be decided before Qt Test sees the arguments, since it does not know the option.
    // The dataset is dropped at once: only the entry in the cache matters.
    if (argc == 4 && qstrcmp(argv[1], "--decode-child") == 0) {
        QCoreApplication app(argc, argv);
        try {
            loadDwgSource(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), newControl());
        } catch (const std::exception &) {
            return 1;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestDwgImport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dwgimport.moc"

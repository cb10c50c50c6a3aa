// Workbooks that crash GDAL's .xls reader, previewed through the document's
// command in this very process: the program reads every workbook in a
// helper process of its own, so a crash there ends the preview with a
// sentence, this process lives on and the next workbook previews. Also the
// helper killed from outside during a large build, a cancel that ends the
// helper, and a program without its helper. The damaged workbooks are written at test time by
// tests/data/excel/makecompound.py; ogrinfo dies on each of them, and the
// program refuses them (or reads the sound stream of the file) before GDAL
// meets the damage.

#include "sourcejobfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tessary::spatial;
using tessary::test::processEnded;
using tessary::test::TempFolder;

namespace {

constexpr char kReader[] = "tessary-workbook-reader";
constexpr char kPreviewAlone[] = "--preview-alone";
constexpr char kPreviewAndWait[] = "--preview-and-wait";
const QString kDamaged = QStringLiteral("excel_reader_failed:工作簿已损坏或格式异常，无法读取");

QString python(const QStringList &arguments)
{
    return QString::fromUtf8(test::runTool(QStringLiteral("/usr/bin/python3"), arguments));
}

QString script(const QString &name)
{
    return tessary::test::testDataDir() + QStringLiteral("/excel/") + name;
}

// The processes named like the workbook reader that still run (or are not
// yet reaped) whose parent is `parent`, by process id.
QList<qint64> readersOf(qint64 parent)
{
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(proc.filePath(name) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (close < 0 || fields.value(1).toLongLong() != parent)
            continue;
        if (text.mid(text.indexOf('(') + 1).startsWith(QByteArray(kReader).left(15)))
            found.append(pid);
    }
    return found;
}

// The workbook helper this process started, which forks the reads.
QList<qint64> readerServers()
{
    return readersOf(::getpid());
}

// The processes of this process's reads: the children of its helper.
QList<qint64> readerProcesses()
{
    QList<qint64> found;
    for (const qint64 server : readerServers())
        found += readersOf(server);
    return found;
}

// What the cache folder holds of workbook caches and their work folders.
QStringList workbookEntries(const QString &cacheRoot)
{
    return QDir(cacheRoot).entryList({ QStringLiteral("excel-*") }, QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The child of missingReaderIsNamed and of the stand-in readers: previews
// `path` through the document and prints the job's error.
int previewAlone(const QString &path)
{
    SpatialDocument document;
    const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.excel.preview"),
        { { QStringLiteral("path"), path }, { QStringLiteral("mapping"), QVariantMap() } });
    const QVariantMap job = test::waitForSourceJob(document, test::jobIdOf(answer));
    std::printf("%s\n", job.value(QStringLiteral("error")).toString().toUtf8().constData());
    test::settleSourceWork();
    return 0;
}

// The child of readerEndsWithTheProgram: previews `path`, prints the job's
// error and the pid of its workbook helper, then waits until its input
// closes.
int previewAndWait(const QString &path)
{
    previewAlone(path);
    std::printf("%lld\n", readerServers().value(0));
    std::fflush(stdout);
    char byte = 0;
    while (::read(0, &byte, 1) > 0) { }
    return 0;
}

} // namespace

class ExcelIsolationTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;
    TempFolder data;
    QString sound;
    QString rows;

    QVariantMap preview(SpatialDocument &document, const QString &path)
    {
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.excel.preview"),
            { { QStringLiteral("path"), path }, { QStringLiteral("mapping"), QVariantMap() } });
        if (!answer.value(QStringLiteral("ok")).toBool())
            return answer;
        return test::waitForSourceJob(document, test::jobIdOf(answer));
    }

    // Previews `path` into the cache folder `cacheRoot` in a copy of this
    // program in `folder`, beside whatever reader the folder holds, and
    // answers the preview's error.
    QString previewBeside(const TempFolder &folder, const QString &path, const QString &cacheRoot)
    {
        const QString program = folder.filePath(QStringLiteral("tst_excelisolation"));
        if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
            return QStringLiteral("(the test program could not be copied)");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, { QLatin1String(kPreviewAlone), path, cacheRoot });
        if (!child.waitForFinished(300000))
            return QStringLiteral("(the copy did not finish)");
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    // Starts the preview of the 65,535-row workbook and waits until its
    // helper writes the cache; answers the job id and the helper.
    std::pair<QString, qint64> startLargeBuild(SpatialDocument &document)
    {
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.excel.preview"),
            { { QStringLiteral("path"), rows }, { QStringLiteral("mapping"), QVariantMap() } });
        if (!answer.value(QStringLiteral("ok")).toBool())
            return {};
        const QString root = environment.cacheRoot.path();
        const bool writing = QTest::qWaitFor(
            [&] {
                for (const QString &entry : workbookEntries(root))
                    if (QFileInfo::exists(QDir(root).filePath(entry + QStringLiteral("/workbook.sqlite"))))
                        return readerProcesses().size() == 1;
                return false;
            },
            60000);
        return { test::jobIdOf(answer), writing ? readerProcesses().value(0) : 0 };
    }

private slots:
    void initTestCase()
    {
        environment.isolate();
        const QString picture = data.filePath(QStringLiteral("picture.xls"));
        python({ script(QStringLiteral("makexlwt.py")), QStringLiteral("picture"), picture });
        python({ script(QStringLiteral("makeworkbook.py")), QStringLiteral("workbook-stream"),
            data.filePath(QStringLiteral("picture.stream")), picture });
        sound = data.filePath(QStringLiteral("sound.xls"));
        python({ script(QStringLiteral("makecompound.py")), QStringLiteral("sound"), sound,
            data.filePath(QStringLiteral("picture.stream")) });
        rows = data.filePath(QStringLiteral("rows.xls"));
        python({ script(QStringLiteral("makexlwt.py")), QStringLiteral("rows"), rows });
        QVERIFY(QFileInfo(sound).size() > 0 && QFileInfo(rows).size() > 0);
    }

    void cleanup() { test::settleSourceWork(); }

    void damagedWorkbookPreviewsWithASentence_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("error");
        const QString stream = data.filePath(QStringLiteral("picture.stream"));
        // A second directory entry holds a damaged copy of the workbook
        // stream, which GDAL's reader takes instead of the sound one. GDAL
        // now reads a file that holds the walked stream alone: the sound
        // "Workbook" beside a "Book", the sound "Book" beside a storage.
        // Two streams whose names differ only in case are a damaged
        // directory (either could be the workbook).
        QTest::newRow("Book before Workbook") << QStringLiteral("book-first") << stream << QString();
        QTest::newRow("storage named Workbook") << QStringLiteral("storage") << stream << QString();
        QTest::newRow("Workbook behind a sound WORKBOOK") << QStringLiteral(
            "upper-first") << stream << QStringLiteral("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
        // A phonetic flag on one short text of a shared-string table that
        // runs over CONTINUE records: the table no longer adds up from that
        // text on, and the copy GDAL reads refuses the workbook, naming the
        // text, before GDAL meets it.
        for (const int string : { 0, 100, 1500 })
            QTest::newRow(qPrintable(QStringLiteral("flag 0x04 on shared string %1").arg(string)))
                << QStringLiteral("texts") << QString::number(string)
                << QStringLiteral("excel_read_failed:工作簿的共享文本表（SST 记录）在第 %1 条文本处损坏，无法读取")
                       .arg(string + 1);
        // The picture's OBJ record cut to length 0: the record walk still
        // refuses it before GDAL reads it.
        QTest::newRow("OBJ record of length 0")
            << QStringLiteral("object") << stream << QStringLiteral("excel_read_failed:工作表读取失败");
    }

    void damagedWorkbookPreviewsWithASentence()
    {
        QFETCH(QString, kind);
        QFETCH(QString, argument);
        QFETCH(QString, error);
        const QString damaged = data.filePath(kind + argument.section(u'/', -1) + QStringLiteral(".xls"));
        python({ script(QStringLiteral("makecompound.py")), kind, damaged, argument });
        QCOMPARE(
            QProcess::execute(QStringLiteral("ogrinfo"),
                { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-q"), QStringLiteral("-al"), damaged })
                != 0,
            true);

        SpatialDocument document;
        const QVariantMap failed = preview(document, damaged);
        QCOMPARE(failed.value(QStringLiteral("error")).toString(), error);
        const QStringList left = workbookEntries(environment.cacheRoot.path());
        QVERIFY2(left.filter(QStringLiteral("excel-preparing-")).isEmpty(), qPrintable(left.join(u' ')));

        const QVariantMap page = preview(document, sound);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(page.value(QStringLiteral("items")).toList().size(), 20);
        QVERIFY(readerProcesses().isEmpty());
    }

    // A read's process killed from outside (or crashing) while it writes the
    // cache of a large workbook: the preview ends with the sentence, nothing
    // is published, and the helper lives on for the next workbook.
    void readerKilledDuringALargeBuild_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
    }

    void readerKilledDuringALargeBuild()
    {
        QFETCH(int, signal);
        SpatialDocument document;
        const QStringList before = workbookEntries(environment.cacheRoot.path());
        const auto [job, reader] = startLargeBuild(document);
        QVERIFY(!job.isEmpty());
        QVERIFY2(reader > 0, "no workbook helper of this process was found writing the cache");
        const QList<qint64> server = readerServers();
        // Each read is held to the data limit, in a process group of its own.
        QFile limits(QStringLiteral("/proc/%1/limits").arg(reader));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QByteArray data = limits.readAll();
        const QByteArray dataLine = data.mid(data.indexOf("Max data size"), 60).simplified();
        QVERIFY2(dataLine.startsWith("Max data size 8589934592 8589934592"), dataLine.constData());
        QCOMPARE(qint64(::getpgid(pid_t(reader))), reader);
        QCOMPARE(::kill(pid_t(reader), signal), 0);
        const QVariantMap ended = test::waitForSourceJob(document, job);
        QCOMPARE(ended.value(QStringLiteral("error")).toString(), kDamaged);
        QCOMPARE(workbookEntries(environment.cacheRoot.path()), before);
        QVERIFY(readerProcesses().isEmpty());

        QCOMPARE(preview(document, sound).value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(readerServers(), server);
    }

    // The helper itself killed, while it waits for work or during a large
    // build: that build ends with the sentence and no read is left, and the
    // next workbook starts a new helper and previews.
    void helperKilledIsStartedAgain_data()
    {
        QTest::addColumn<bool>("building");
        QTest::newRow("between previews") << false;
        QTest::newRow("during a large build") << true;
    }

    void helperKilledIsStartedAgain()
    {
        QFETCH(bool, building);
        SpatialDocument document;
        const TempFolder copies;
        const QString first = copies.filePath(QStringLiteral("first.xls"));
        QVERIFY(QFile::copy(sound, first));
        QCOMPARE(preview(document, first).value(QStringLiteral("error")).toString(), QString());
        const QList<qint64> server = readerServers();
        QCOMPARE(server.size(), 1);
        if (building) {
            const QStringList before = workbookEntries(environment.cacheRoot.path());
            const auto [job, reader] = startLargeBuild(document);
            QVERIFY(reader > 0);
            QCOMPARE(::kill(pid_t(server.first()), SIGKILL), 0);
            QCOMPARE(test::waitForSourceJob(document, job).value(QStringLiteral("error")).toString(), kDamaged);
            QCOMPARE(workbookEntries(environment.cacheRoot.path()), before);
            QVERIFY(QTest::qWaitFor([reader = reader] { return processEnded(reader); }, 60000));
        } else {
            QCOMPARE(::kill(pid_t(server.first()), SIGKILL), 0);
            QVERIFY(QTest::qWaitFor([&] { return processEnded(server.first()); }, 60000));
        }
        const QString second = copies.filePath(QStringLiteral("second.xls"));
        QVERIFY(QFile::copy(sound, second));
        const QVariantMap page = preview(document, second);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(page.value(QStringLiteral("items")).toList().size(), 20);
        QCOMPARE(readerServers().size(), 1);
        QVERIFY(readerServers() != server);
        QVERIFY(readerProcesses().isEmpty());
    }

    // The helper never outlives the program, whether it exits or is killed.
    void helperEndsWithTheProgram_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("program exits") << false;
        QTest::newRow("program killed") << true;
    }

    void helperEndsWithTheProgram()
    {
        QFETCH(bool, killed);
        const TempFolder folder;
        const QString program = folder.filePath(QStringLiteral("tst_excelisolation"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kReader)),
            folder.filePath(QLatin1String(kReader))));
        const QString workbook = folder.filePath(QStringLiteral("sound.xls"));
        QVERIFY(QFile::copy(sound, workbook));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, { QLatin1String(kPreviewAndWait), workbook, environment.cacheRoot.path() });
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += child.readAllStandardOutput();
                return output.count('\n') >= 2 || child.state() == QProcess::NotRunning;
            },
            300000));
        const QList<QByteArray> lines = output.split('\n');
        QCOMPARE(QString::fromUtf8(lines.value(0).trimmed()), QString());
        const qint64 helper = lines.value(1).trimmed().toLongLong();
        QVERIFY2(helper > 0, "the program's workbook helper was not found");
        QVERIFY(!processEnded(helper));
        if (killed)
            child.kill();
        else
            child.closeWriteChannel();
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(QTest::qWaitFor([&] { return processEnded(helper); }, 60000), "the helper outlived its program");
    }

    // Sixteen previews at once, of sixteen workbooks from sixteen documents
    // (a document runs one job at a time): each gets its own read, all
    // through the one helper.
    void sixteenPreviewsAtOnce()
    {
        std::vector<std::unique_ptr<SpatialDocument>> documents;
        const TempFolder copies;
        QStringList jobs;
        for (int i = 0; i < 16; ++i) {
            const QString copy = copies.filePath(QStringLiteral("copy%1.xls").arg(i));
            QVERIFY(QFile::copy(sound, copy));
            documents.push_back(std::make_unique<SpatialDocument>());
            const QVariantMap answer = documents.back()->executeCommand(QStringLiteral("spatial.source.excel.preview"),
                { { QStringLiteral("path"), copy }, { QStringLiteral("mapping"), QVariantMap() } });
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
                qPrintable(answer.value(QStringLiteral("error")).toString()));
            jobs.append(test::jobIdOf(answer));
        }
        for (int i = 0; i < 16; ++i) {
            const QVariantMap page = test::waitForSourceJob(*documents.at(i), jobs.at(i));
            QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
            QCOMPARE(page.value(QStringLiteral("items")).toList().size(), 20);
        }
        QCOMPARE(readerServers().size(), 1);
        QVERIFY(readerProcesses().isEmpty());
    }

    // A cancel during a large build ends the read and answers canceled, also
    // when the read's process has been stopped.
    void cancelEndsTheReader_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("running") << false;
        QTest::newRow("stopped") << true;
    }

    void cancelEndsTheReader()
    {
        QFETCH(bool, stopped);
        SpatialDocument document;
        const QStringList before = workbookEntries(environment.cacheRoot.path());
        const auto [job, reader] = startLargeBuild(document);
        QVERIFY(!job.isEmpty());
        QVERIFY2(reader > 0, "no workbook helper of this process was found writing the cache");
        if (stopped)
            QCOMPARE(::kill(pid_t(reader), SIGSTOP), 0);
        QVERIFY(document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), job } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        const QVariantMap ended = test::waitForSourceJob(document, job);
        QCOMPARE(ended.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
        QVERIFY(readerProcesses().isEmpty());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(reader)));
        QCOMPARE(workbookEntries(environment.cacheRoot.path()), before);
    }

    // A program without its reader beside it names what is missing at once.
    void missingReaderIsNamed()
    {
        const TempFolder alone;
        const TempFolder cacheRoot;
        QCOMPARE(previewBeside(alone, sound, cacheRoot.path()),
            QStringLiteral("excel_reader_unavailable:缺少随包的工作簿读取程序，请修复安装"));
    }

    // A reader that reports a read but leaves a cache file that is cut, not
    // SQLite or without its sheets table: the preview answers the damaged
    // workbook's sentence, nothing is published, and the real reader then
    // previews the same workbook into the same cache folder.
    void unreadableCacheFromTheReaderIsNotPublished_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cut") << QStringLiteral("cut");
        QTest::newRow("not SQLite") << QStringLiteral("text");
        QTest::newRow("no sheets table") << QStringLiteral("no-sheets");
    }

    void unreadableCacheFromTheReaderIsNotPublished()
    {
        QFETCH(QString, kind);
        const TempFolder standIn;
        const QString left = standIn.filePath(QStringLiteral("left.sqlite"));
        python({ script(QStringLiteral("makebadcache.py")), kind, left });
        const QString reader = standIn.filePath(QLatin1String(kReader));
        QVERIFY(QFile::copy(script(QStringLiteral("standinreader.py")), reader));
        QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A workbook of its own, whose cache no earlier test has built.
        const QString workbook = standIn.filePath(QStringLiteral("sound.xls"));
        QVERIFY(QFile::copy(sound, workbook));
        const QString root = environment.cacheRoot.path();
        const QStringList before = workbookEntries(root);

        const tessary::test::EnvOverride leaves("TESSARY_STANDIN_CACHE", left.toUtf8());
        QCOMPARE(previewBeside(standIn, workbook, root), kDamaged);
        QCOMPARE(workbookEntries(root), before);

        SpatialDocument document;
        const QVariantMap page = preview(document, workbook);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(page.value(QStringLiteral("items")).toList().size(), 20);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 4 && (qstrcmp(argv[1], kPreviewAlone) == 0 || qstrcmp(argv[1], kPreviewAndWait) == 0)) {
        test::SourceJobEnvironment environment;
        environment.isolate();
        // Into the cache folder of the test that started this copy.
        const tessary::test::EnvOverride cache("TESSARY_SOURCE_CACHE", QByteArray(argv[3]));
        const QString path = QString::fromLocal8Bit(argv[2]);
        return qstrcmp(argv[1], kPreviewAlone) == 0 ? previewAlone(path) : previewAndWait(path);
    }
    ExcelIsolationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_excelisolation.moc"

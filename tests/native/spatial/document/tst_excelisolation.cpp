// Workbooks that crash GDAL's .xls reader, previewed through the document's
// command in this very process: the program reads every workbook in a
// helper process of its own, so a crash there ends the preview with a
// sentence, this process lives on and the next workbook previews. Also the
// helper killed from outside during a large build, a cancel that ends the
// helper, a program without its helper, and copies of this program that
// fork their helper at their start, as the program does. The damaged workbooks are written at test time by
// tests/data/excel/makecompound.py; ogrinfo dies on each of them, and the
// program refuses them (or reads the sound stream of the file) before GDAL
// meets the damage.

#include "sourcejobfixture.h"
#include "spatial/excel/workbookreader.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace tessary::spatial;
using tessary::test::processEnded;
using tessary::test::TempFolder;

namespace {

constexpr char kReader[] = "tessary-workbook-reader";
constexpr char kPreviewAlone[] = "--preview-alone";
constexpr char kPreviewAndWait[] = "--preview-and-wait";
// Before either of those: the copy forks its helper at its start.
constexpr char kEarlyReader[] = "--early-reader";
// "NAME=value" that the copy sets once it has started, as the program sets
// GDAL's data folder.
constexpr char kLateEnvironment[] = "TESSARY_TEST_LATE_ENVIRONMENT";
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

// Whether the helper `pid` is a fork of its program rather than the helper
// program started beside it.
bool forkedFromItsProgram(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().section(u'/', -1)
        != QLatin1String(kReader);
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

// The child of the tests that watch a copy's helper: previews `path`,
// prints the job's error and the pid of its workbook helper, then does the
// same for each workbook path its input gives, a line each, until its input
// closes.
int previewAndWait(const QString &path)
{
    previewAlone(path);
    std::printf("%lld\n", readerServers().value(0));
    std::fflush(stdout);
    char line[4096];
    while (std::fgets(line, sizeof(line), stdin)) {
        previewAlone(QString::fromLocal8Bit(line).trimmed());
        std::printf("%lld\n", readerServers().value(0));
        std::fflush(stdout);
    }
    return 0;
}

// A copy of this program in a folder of its own, run as the child
// previewAndWait, into the cache folder `cacheRoot`.
class WaitingCopy
{
public:
    // With `reader`, the workbook helper is copied beside it; with `early`,
    // it forks its helper at its start.
    WaitingCopy(bool reader, bool early)
        : m_early(early)
    {
        m_program = m_folder.filePath(QStringLiteral("tst_excelisolation"));
        m_ready = QFile::copy(QCoreApplication::applicationFilePath(), m_program)
            && (!reader
                || QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kReader)),
                    m_folder.filePath(QLatin1String(kReader))));
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    ~WaitingCopy()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished(60000);
        }
    }
    WaitingCopy(const WaitingCopy &) = delete;
    WaitingCopy &operator=(const WaitingCopy &) = delete;

    const TempFolder &folder() const { return m_folder; }
    QProcess &process() { return m_child; }

    bool start(const QString &workbook, const QString &cacheRoot)
    {
        if (!m_ready)
            return false;
        QStringList arguments { QLatin1String(kPreviewAndWait), workbook, cacheRoot };
        if (m_early)
            arguments.prepend(QLatin1String(kEarlyReader));
        m_child.start(m_program, arguments);
        return m_child.waitForStarted();
    }

    // The next preview's error and helper, once the copy has printed them;
    // until then `meanwhile` runs, and once it answers true the wait ends
    // with what has come.
    std::pair<QString, qint64> answer(const std::function<bool()> &meanwhile = {})
    {
        const bool came = QTest::qWaitFor(
            [&] {
                m_output += m_child.readAllStandardOutput();
                return m_output.count('\n') >= 2 || m_child.state() == QProcess::NotRunning
                    || (meanwhile && meanwhile());
            },
            300000);
        if (!came || m_output.count('\n') < 2)
            return { QString::fromUtf8(m_output), 0 };
        const QList<QByteArray> lines = m_output.split('\n');
        m_output = m_output.mid(m_output.indexOf('\n', m_output.indexOf('\n') + 1) + 1);
        return { QString::fromUtf8(lines.value(0).trimmed()), lines.value(1).trimmed().toLongLong() };
    }

    void preview(const QString &workbook) { m_child.write(QFile::encodeName(workbook) + '\n'); }

private:
    TempFolder m_folder;
    QString m_program;
    bool m_early = false;
    bool m_ready = false;
    QProcess m_child;
    QByteArray m_output;
};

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
    // answers the preview's error; with `early`, the copy forks its helper
    // at its start.
    QString previewBeside(const TempFolder &folder, const QString &path, const QString &cacheRoot, bool early = false)
    {
        const QString program = folder.filePath(QStringLiteral("tst_excelisolation"));
        if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
            return QStringLiteral("(the test program could not be copied)");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments { QLatin1String(kPreviewAlone), path, cacheRoot };
        if (early)
            arguments.prepend(QLatin1String(kEarlyReader));
        child.start(program, arguments);
        if (!child.waitForFinished(300000))
            return QStringLiteral("(the copy did not finish)");
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    // Starts the preview of the 65,535-row workbook and waits until its
    // helper writes the cache; answers the job id and the helper. A read
    // that a loaded machine lets end between two looks is never seen
    // writing: its job is let end, what it published taken away, and the
    // preview started again.
    std::pair<QString, qint64> startLargeBuild(SpatialDocument &document)
    {
        const QString root = environment.cacheRoot.path();
        const QStringList before = workbookEntries(root);
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.excel.preview"),
                { { QStringLiteral("path"), rows }, { QStringLiteral("mapping"), QVariantMap() } });
            if (!answer.value(QStringLiteral("ok")).toBool())
                return {};
            const QString job = test::jobIdOf(answer);
            qint64 reader = 0;
            QTest::qWaitFor(
                [&] {
                    for (const QString &entry : workbookEntries(root)) {
                        if (!QFileInfo::exists(QDir(root).filePath(entry + QStringLiteral("/workbook.sqlite"))))
                            continue;
                        // The pid of the very look that saw the read writing.
                        const QList<qint64> readers = readerProcesses();
                        if (readers.size() == 1) {
                            reader = readers.first();
                            return true;
                        }
                    }
                    return test::sourceJobEnded(document, job);
                },
                60000);
            if (reader > 0 || !test::sourceJobEnded(document, job))
                return { job, reader };
            for (const QString &entry : workbookEntries(root)) {
                const QString path = QDir(root).filePath(entry);
                if (before.contains(entry))
                    continue;
                if (QFileInfo(path).isDir())
                    QDir(path).removeRecursively();
                else
                    QFile::remove(path);
            }
        }
        return {};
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

    // The helper never outlives the program, whether it exits or is killed,
    // started beside it or forked at its start (then with no helper program
    // beside it at all).
    void helperEndsWithTheProgram_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<bool>("early");
        QTest::newRow("program exits") << false << false;
        QTest::newRow("program killed") << true << false;
        QTest::newRow("program exits, helper forked at its start") << false << true;
        QTest::newRow("program killed, helper forked at its start") << true << true;
    }

    void helperEndsWithTheProgram()
    {
        QFETCH(bool, killed);
        QFETCH(bool, early);
        WaitingCopy copy(!early, early);
        const QString workbook = copy.folder().filePath(QStringLiteral("sound.xls"));
        QVERIFY(QFile::copy(sound, workbook));
        QVERIFY(copy.start(workbook, environment.cacheRoot.path()));
        const auto [error, helper] = copy.answer();
        QCOMPARE(error, QString());
        QVERIFY2(helper > 0, "the program's workbook helper was not found");
        QCOMPARE(forkedFromItsProgram(helper), early);
        QVERIFY(!processEnded(helper));
        if (killed)
            copy.process().kill();
        else
            copy.process().closeWriteChannel();
        QVERIFY(copy.process().waitForFinished(60000));
        QVERIFY2(QTest::qWaitFor([&] { return processEnded(helper); }, 60000), "the helper outlived its program");
    }

    // The helper forked at the program's start killed while it waits: the
    // program reaps it, and its next workbook starts the helper program
    // beside it and previews.
    void earlyHelperKilledHandsOnToTheStartedOne()
    {
        WaitingCopy copy(true, true);
        const QString first = copy.folder().filePath(QStringLiteral("first.xls"));
        const QString second = copy.folder().filePath(QStringLiteral("second.xls"));
        QVERIFY(QFile::copy(sound, first) && QFile::copy(sound, second));
        const TempFolder cacheRoot;
        QVERIFY(copy.start(first, cacheRoot.path()));
        const auto [error, early] = copy.answer();
        QCOMPARE(error, QString());
        QVERIFY2(early > 0, "the program's workbook helper was not found");
        QVERIFY2(forkedFromItsProgram(early), "the program started its helper instead of forking it");
        QCOMPARE(::kill(pid_t(early), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return processEnded(early); }, 60000));
        copy.preview(second);
        const auto [secondError, started] = copy.answer();
        QCOMPARE(secondError, QString());
        QVERIFY(started > 0 && started != early);
        QVERIFY(!forkedFromItsProgram(started));
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(early)), "the killed helper was not reaped");
        copy.process().closeWriteChannel();
        QVERIFY(copy.process().waitForFinished(60000));
        QCOMPARE(copy.process().exitCode(), 0);
    }

    // A read under the helper forked at the program's start crashes during a
    // large build: the preview answers the damaged workbook's sentence, the
    // program lives on, and the same helper previews its next workbook.
    void readCrashUnderTheEarlyHelper()
    {
        WaitingCopy copy(false, true);
        const TempFolder cacheRoot;
        QVERIFY(copy.start(rows, cacheRoot.path()));
        qint64 read = 0;
        const auto writing = [&] {
            for (const QString &entry : workbookEntries(cacheRoot.path()))
                if (QFileInfo::exists(QDir(cacheRoot.path()).filePath(entry + QStringLiteral("/workbook.sqlite"))))
                    for (const qint64 helper : readersOf(copy.process().processId()))
                        read = readersOf(helper).value(0);
            return read > 0;
        };
        const QString before = copy.answer(writing).first;
        QVERIFY2(read > 0, qPrintable(QStringLiteral("no read of the copy's helper was found: ") + before));
        QCOMPARE(::kill(pid_t(read), SIGSEGV), 0);
        const auto [error, helper] = copy.answer();
        QCOMPARE(error, kDamaged);
        QVERIFY(forkedFromItsProgram(helper));
        QVERIFY(QTest::qWaitFor([&] { return processEnded(read); }, 60000));
        const QString workbook = copy.folder().filePath(QStringLiteral("sound.xls"));
        QVERIFY(QFile::copy(sound, workbook));
        copy.preview(workbook);
        const auto [next, sameHelper] = copy.answer();
        QCOMPARE(next, QString());
        QCOMPARE(sameHelper, helper);
        copy.process().closeWriteChannel();
        QVERIFY(copy.process().waitForFinished(60000));
        QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.process().exitCode(), 0);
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

    // A program without its reader beside it names what is missing at once,
    // unless it forked its helper at its start: that one previews.
    void missingReaderIsNamed_data()
    {
        QTest::addColumn<bool>("early");
        QTest::addColumn<QString>("error");
        QTest::newRow("helper started at the first workbook")
            << false << QStringLiteral("excel_reader_unavailable:缺少随包的工作簿读取程序，请修复安装");
        QTest::newRow("helper forked at the program's start") << true << QString();
    }

    void missingReaderIsNamed()
    {
        QFETCH(bool, early);
        QFETCH(QString, error);
        const TempFolder alone;
        const TempFolder cacheRoot;
        QCOMPARE(previewBeside(alone, sound, cacheRoot.path(), early), error);
    }

    // What the program sets in its environment after its start reaches its
    // reads as it reaches a reader started at the first workbook: here
    // GDAL told to leave out its .xls driver, which the helper forked
    // before that must not register either.
    void environmentSetAfterTheStartReachesTheReads_data()
    {
        QTest::addColumn<bool>("early");
        QTest::newRow("helper started at the first workbook") << false;
        QTest::newRow("helper forked at the program's start") << true;
    }

    void environmentSetAfterTheStartReachesTheReads()
    {
        QFETCH(bool, early);
        const TempFolder folder;
        QVERIFY(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kReader)),
            folder.filePath(QLatin1String(kReader))));
        const QString workbook = folder.filePath(QStringLiteral("sound.xls"));
        QVERIFY(QFile::copy(sound, workbook));
        const TempFolder cacheRoot;
        const tessary::test::EnvOverride late(kLateEnvironment, "GDAL_SKIP=XLS");
        QCOMPARE(previewBeside(folder, workbook, cacheRoot.path(), early),
            QStringLiteral("excel_open_failed:无法读取工作簿，请检查格式或加密保护"));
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
    // As the program does: before anything else, and the word taken out of
    // the arguments.
    std::vector<char *> arguments(argv, argv + argc);
    if (argc == 5 && std::strcmp(argv[1], kEarlyReader) == 0) {
        forkWorkbookReaderAtStart();
        arguments.erase(arguments.begin() + 1);
    }
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
    QGuiApplication app(argc, argv);
    const QByteArray late = qgetenv(kLateEnvironment);
    if (late.contains('='))
        qputenv(late.left(late.indexOf('=')).constData(), late.mid(late.indexOf('=') + 1));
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

// Workbooks that crash GDAL's .xls reader, previewed through the document's
// command in this very process: the program reads every workbook in a
// helper process of its own, so a crash there ends the preview with a
// sentence, this process lives on and the next workbook previews. Also the
// helper killed from outside during a large build, a cancel that ends the
// helper, and a program without its helper. The damaged workbooks are written at test time by
// tests/data/excel/makecompound.py; ogrinfo dies on each of them.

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
using tessary::test::TempFolder;

namespace {

constexpr char kReader[] = "tessary-workbook-reader";
constexpr char kPreviewAlone[] = "--preview-alone";
const QString kDamaged = QStringLiteral("excel_reader_failed:工作簿已损坏或格式异常，无法读取");

QString python(const QStringList &arguments)
{
    return QString::fromUtf8(test::runTool(QStringLiteral("/usr/bin/python3"), arguments));
}

QString script(const QString &name)
{
    return tessary::test::testDataDir() + QStringLiteral("/excel/") + name;
}

// The workbook helpers this process started that still run (or are not yet
// reaped), by process id.
QList<qint64> readerProcesses()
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
        if (close < 0 || fields.value(1).toLongLong() != ::getpid())
            continue;
        if (text.mid(text.indexOf('(') + 1).startsWith(QByteArray(kReader).left(15)))
            found.append(pid);
    }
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
        // stream, which GDAL's reader takes instead of the sound one.
        QTest::newRow("Book before Workbook") << QStringLiteral("book-first") << stream << kDamaged;
        QTest::newRow("storage named Workbook") << QStringLiteral("storage") << stream << kDamaged;
        QTest::newRow("Workbook behind a sound WORKBOOK") << QStringLiteral("upper-first") << stream << kDamaged;
        // A phonetic flag on one short text of a shared-string table that
        // runs over CONTINUE records.
        for (const char *string : { "0", "100", "1500" })
            QTest::newRow(qPrintable(QStringLiteral("flag 0x04 on shared string %1").arg(QLatin1String(string))))
                << QStringLiteral("texts") << QString::fromLatin1(string) << kDamaged;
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

    // The helper killed from outside while it writes the cache of a
    // large workbook: the preview ends with the sentence and nothing is
    // published.
    void readerKilledDuringALargeBuild()
    {
        SpatialDocument document;
        const QStringList before = workbookEntries(environment.cacheRoot.path());
        const auto [job, reader] = startLargeBuild(document);
        QVERIFY(!job.isEmpty());
        QVERIFY2(reader > 0, "no workbook helper of this process was found writing the cache");
        QCOMPARE(::kill(pid_t(reader), SIGKILL), 0);
        const QVariantMap ended = test::waitForSourceJob(document, job);
        QCOMPARE(ended.value(QStringLiteral("error")).toString(), kDamaged);
        QCOMPARE(workbookEntries(environment.cacheRoot.path()), before);
        QVERIFY(readerProcesses().isEmpty());

        QCOMPARE(preview(document, sound).value(QStringLiteral("error")).toString(), QString());
    }

    // A cancel during a large build ends the helper and answers canceled.
    void cancelEndsTheReader()
    {
        SpatialDocument document;
        const QStringList before = workbookEntries(environment.cacheRoot.path());
        const auto [job, reader] = startLargeBuild(document);
        QVERIFY(!job.isEmpty());
        QVERIFY2(reader > 0, "no workbook helper of this process was found writing the cache");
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
    if (argc == 4 && qstrcmp(argv[1], kPreviewAlone) == 0) {
        test::SourceJobEnvironment environment;
        environment.isolate();
        // Into the cache folder of the test that started this copy.
        const tessary::test::EnvOverride cache("TESSARY_SOURCE_CACHE", QByteArray(argv[3]));
        return previewAlone(QString::fromLocal8Bit(argv[2]));
    }
    ExcelIsolationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_excelisolation.moc"

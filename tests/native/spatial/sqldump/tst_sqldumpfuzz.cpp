/*
 * Checks how openSqlSource copes with damaged dumps by running this same executable a second time
 * as a child. The parent fills a database, has pg_dump write it to a base file and starts the
 * child with that file and a work folder. The child builds each case from its index, reads it and
 * prints a tab-separated line, which the parent parses once the child has ended. Both sides take
 * the number of cases from caseCount, so a child that stops early is noticed.
 */
#include "../cache/sourcefixtures.h"
#include "sqldumptestsupport.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/sqldump/sqlsource.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <ogrsf_frmts.h>
#include <sys/resource.h>

using namespace tessary::spatial;
using tessary::test::TempFolder;
using tessary::test::cache::runTool;

namespace {

// The counts divide the case index into ranges: 0 to 699 flip bits, 700 to 949 cut the text, 950
// to 1199 repeat lines, and the rest insert limit texts.
constexpr int kFlips = 700;
constexpr int kTruncations = 250;
constexpr int kSplices = 250;
constexpr qint64 kValueLimit = 67108864;

// Texts that sit exactly at, or one past, one of the reader's limits: a pair
// per limit, made one at a time, as two of them take 64 MiB each.
constexpr int kLimitSnippets = 10;

// Half the index picks the limit and an odd index goes one past it: index 5 gives 5 / 2 = 2 and
// past, so 17 nested parentheses. The last pair, 8 and 9, falls to the default branch.
QByteArray limitSnippet(int index)
{
    const bool past = index % 2 == 1;
    switch (index / 2) {
    case 0: {
        const int depth = past ? 33 : 32;
        return QByteArray("/*").repeated(depth) + QByteArray("*/").repeated(depth);
    }
    case 1: {
        const int tag = past ? 128 : 127;
        return "SELECT set_config('a', $" + QByteArray(tag, 't') + "$x$" + QByteArray(tag, 't') + "$, 'b');";
    }
    case 2: {
        const int depth = past ? 17 : 16;
        return "INSERT INTO spatial_ref_sys VALUES (" + QByteArray(depth, '(') + "1" + QByteArray(depth, ')') + ");";
    }
    case 3: {
        const int columns = past ? 257 : 256;
        QByteArray wide = "CREATE TABLE wide" + QByteArray::number(columns) + " (";
        // The columns run from c0 to c255 for 256, with a comma before all but the first.
        for (int i = 0; i < columns; ++i)
            wide += (i ? ", c" : "c") + QByteArray::number(i) + " int";
        return wide + ");";
    }
    default: {
        // The size counts only the text between the quotes.
        const qint64 size = past ? kValueLimit + 1 : kValueLimit;
        return "SELECT set_config('a', '" + QByteArray(size, 'v') + "', 'b');";
    }
    }
}

// Mutation `index` of `base`, the same on every run.
QByteArray mutation(const QByteArray &base, int index)
{
    // The seed depends on the index alone, and multiplying by an odd number keeps the seeds of
    // different indexes apart. A failing case can so be made again from the base file and its
    // index.
    QRandomGenerator random(quint32(index) * 2654435761u + 17);
    QByteArray bytes = base;
    if (index < kFlips) {
        // One to four flips; two may hit the same bit and cancel each other.
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i) {
            const qsizetype at = qsizetype(random.bounded(quint64(bytes.size())));
            bytes[at] = char(bytes[at] ^ char(1 << random.bounded(8)));
        }
        return bytes;
    }
    // Each subtraction makes the index relative to the next range: 960 becomes 260, then 10, which
    // is a splice.
    index -= kFlips;
    if (index < kTruncations)
        return bytes.left(qsizetype(random.bounded(quint64(bytes.size()))));
    index -= kTruncations;
    const QList<QByteArray> lines = base.split('\n');
    if (index < kSplices) {
        QList<QByteArray> spliced = lines;
        const int copies = 1 + int(random.bounded(3));
        for (int i = 0; i < copies; ++i) {
            // The line is copied from the base, not moved, so the original stays in place and the
            // copy lands before some existing line.
            const QByteArray line = lines.at(qsizetype(random.bounded(quint64(lines.size()))));
            spliced.insert(qsizetype(random.bounded(quint64(spliced.size()))), line);
        }
        return spliced.join('\n');
    }
    index -= kSplices;
    QList<QByteArray> spliced = lines;
    // There are 20 of these cases for 10 texts, so each text is used twice, with a different seed
    // for its position.
    spliced.insert(qsizetype(random.bounded(quint64(spliced.size()))), limitSnippet(index % kLimitSnippets));
    return spliced.join('\n');
}

int caseCount()
{
    return kFlips + kTruncations + kSplices + kLimitSnippets * 2;
}

// The child: every case of one base under an address-space limit, one
// line per case on standard output: index, milliseconds, outcome.
int runChild(const QString &basePath, const QString &work)
{
    // 4096 << 20 bytes are 4 GiB. The limit applies to the whole process and cannot be raised
    // again without privileges, one reason to set it in a child and not in the test itself.
    rlimit memory { 4096ull << 20, 4096ull << 20 };
    setrlimit(RLIMIT_AS, &memory);
    // A crashing case leaves no core file.
    rlimit core { 0, 0 };
    setrlimit(RLIMIT_CORE, &core);
    OGRRegisterAll();
    QFile baseFile(basePath);
    if (!baseFile.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray base = baseFile.readAll();
    const QString cache = QDir(work).filePath(QStringLiteral("cache"));
    const QString input = QDir(work).filePath(QStringLiteral("case.sql"));
    const int count = caseCount();
    for (int i = 0; i < count; ++i) {
        QFile out(input);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 3;
        out.write(mutation(base, i));
        // Closing writes out the buffered bytes before the reader opens the same path.
        out.close();
        QElapsedTimer timer;
        timer.start();
        QString outcome = QStringLiteral("ok");
        try {
            // The dataset is destroyed at the end of the try block, so its work folder has had its
            // chance to go before the check for leftovers below.
            auto dataset = openSqlSource(input, cache, std::make_shared<SourceTaskControl>());
            for (int l = 0; l < dataset->layerCount(); ++l) {
                dataset->layer(l)->ResetReading();
                // Reading every row lets failures that come up only after opening count as the
                // outcome too.
                while (OGRFeature *feature = dataset->layer(l)->GetNextFeature())
                    delete feature;
            }
        } catch (const std::exception &error) {
            // The parent splits the output at line breaks, so an error text must not contain one.
            outcome = QString::fromUtf8(error.what()).replace(u'\n', u' ');
        }
        // The capital letters make the parent's pattern reject the line, even when the read itself
        // ended in "ok".
        if (!QDir(cache).entryList({ QStringLiteral("sql-parsing-*") }, QDir::Dirs).isEmpty())
            outcome = QStringLiteral("LEFTOVER ") + outcome;
        std::printf("%d\t%lld\t%s\n", i, static_cast<long long>(timer.elapsed()), outcome.toUtf8().constData());
        // Flushed per case, so that finished lines are not lost in the buffer if a later case ends
        // the process.
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

// Real dumps mutated thousands of ways (bit flips, cuts, spliced lines,
// texts at each limit), read in a child process under an address-space
// limit: every case must end in success or a coded error within seconds and
// leave no work folder behind.
class TestSqlDumpFuzz : public QObject
{
    Q_OBJECT

    tessary::test::sqldump::TestCluster cluster;
    TempFolder dumps;

private slots:
    void initTestCase()
    {
        QVERIFY2(cluster.find(), "TESSARY_POSTGIS_CLUSTER is not set");
        QCOMPARE(cluster.createSourceDatabase(QStringLiteral("fuzzsrc")), QString());
        // Adds a table of real shapes to the fixture tables. Promoting to multi types lets single
        // and multi polygons share one geometry column.
        QCOMPARE(tessary::test::cache::ogr2ogr({ QStringLiteral("-f"), QStringLiteral("PostgreSQL"),
                     QStringLiteral("PG:") + cluster.connection(QStringLiteral("fuzzsrc")),
                     QStringLiteral("/usr/lib/R/site-library/sf/shape/nc.shp"), QStringLiteral("-nln"),
                     QStringLiteral("nc"), QStringLiteral("-nlt"), QStringLiteral("PROMOTE_TO_MULTI") }),
            QString());
    }

    void mutatedDumpsEndInSuccessOrACodedError_data()
    {
        // pg_dump writes rows as COPY blocks by default and as INSERT statements with the option,
        // so the mutations reach both ways of reading rows.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("COPY") << QStringList();
        QTest::newRow("--inserts") << QStringList { QStringLiteral("--inserts") };
    }
    void mutatedDumpsEndInSuccessOrACodedError()
    {
        QFETCH(QStringList, options);
        const QString base = dumps.filePath(QStringLiteral("base.sql"));
        QString error;
        runTool(QStringLiteral("pg_dump"),
            QStringList { QStringLiteral("-h"), cluster.dir, QStringLiteral("-p"), QString::number(cluster.port),
                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-f"), base }
                + options + QStringList { QStringLiteral("fuzzsrc") },
            &error);
        QCOMPARE(error, QString());
        TempFolder work;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--fuzz-child"), base, work.path() });
        QVERIFY(child.waitForStarted());
        // 15 minutes for all cases of one base together.
        QVERIFY2(child.waitForFinished(900000), "the fuzzing child did not finish");
        // A crash shows up here, before any output is parsed.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), caseCount());
        // A code is lower case, with an optional detail after a colon. Free text with spaces
        // before any colon does not match.
        static const QRegularExpression coded(QStringLiteral("^(ok|canceled|[a-z][a-z0-9_]*(:.*)?)$"));
        int succeeded = 0;
        QMap<QString, int> codes;
        for (const QByteArray &line : lines) {
            const QList<QByteArray> cells = line.split('\t');
            QCOMPARE(cells.size(), 3);
            const QString outcome = QString::fromUtf8(cells.at(2));
            QVERIFY2(coded.match(outcome).hasMatch(), qPrintable(QString::fromUtf8(line)));
            // A bound for a hang, not a speed figure: under the whole suite's
            // load a case of a few seconds took 12.
            QVERIFY2(cells.at(1).toLongLong() < 60000, qPrintable(QString::fromUtf8(line)));
            // Refusals are counted by the part before the first colon, so the same code with
            // different details is one kind.
            if (outcome == QLatin1String("ok"))
                ++succeeded;
            else
                ++codes[outcome.section(u':', 0, 0)];
        }
        // Both ends are reached: mutations that still read, and refusals of many kinds.
        QVERIFY(succeeded > 10);
        QVERIFY2(codes.size() >= 8, qPrintable(QStringList(codes.keys()).join(u' ')));
        qInfo("%d read, refusals: %s", succeeded, qPrintable(QStringList(codes.keys()).join(u' ')));
    }
};

int main(int argc, char **argv)
{
    // Handled before QTest::qExec, which would not know the option. The four arguments are the
    // program, the flag, the base file and the work folder.
    if (argc == 4 && qstrcmp(argv[1], "--fuzz-child") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestSqlDumpFuzz test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sqldumpfuzz.moc"

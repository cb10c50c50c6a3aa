#include "sqldumptestsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <ogr_api.h>

using tessary::test::TempFolder;

// The dump reader's edge cases as folders of tests/data/sqldump: each holds
// "input.sql" and "expected.txt", the layers and rows that reading it must
// give, or the exact error with its line. With TESSARY_SQLDUMP_WRITE_EXPECTED
// set, the expected files are written instead (review them before keeping).
class TestSqlDumpGolden : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OGRRegisterAll(); }

    void cases_data()
    {
        QTest::addColumn<QString>("folder");
        const QDir root(tessary::test::testDataDir() + QStringLiteral("/sqldump"));
        const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QVERIFY(names.size() > 10);
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << root.filePath(name);
    }
    void cases()
    {
        QFETCH(QString, folder);
        TempFolder cache;
        const QString actual
            = tessary::test::sqldump::describeDump(QDir(folder).filePath(QStringLiteral("input.sql")), cache.path());
        QFile expectedFile(QDir(folder).filePath(QStringLiteral("expected.txt")));
        if (qEnvironmentVariableIsSet("TESSARY_SQLDUMP_WRITE_EXPECTED")) {
            QVERIFY(expectedFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            expectedFile.write(actual.toUtf8());
            return;
        }
        QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(expectedFile.fileName()));
        QCOMPARE(actual, QString::fromUtf8(expectedFile.readAll()));
        // A failed parse leaves nothing but the lock file behind.
        const QStringList left = QDir(cache.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &name : left)
            QVERIFY2(!name.startsWith(QStringLiteral("sql-parsing-")), qPrintable(name));
        if (actual.startsWith(QStringLiteral("error: ")))
            QVERIFY2(left.filter(QStringLiteral(".lock")).size() == left.size(), qPrintable(left.join(u' ')));
    }
};

QTEST_GUILESS_MAIN(TestSqlDumpGolden)
#include "tst_sqldumpgolden.moc"

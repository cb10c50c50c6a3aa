/*
 * Starts the Tessary program as a separate process and judges it by its exit code and by what it
 * prints for version, help, unknown and positional arguments. Each test first requires that the
 * process started and finished, since the code and the output say nothing otherwise.
 */
#include "programrunner.h"

#include <QTest>

using tessary::test::runTessary;

// Runs the built program as a user would from a shell.
class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void versionOption()
    {
        const auto run = runTessary({QStringLiteral("--version")});
        QVERIFY(run.started && run.finished);
        QCOMPARE(run.exitCode, 0);
        // Compared after trimming, so the line ending, which differs between platforms, does not
        // matter.
        QCOMPARE(QString::fromUtf8(run.standardOutput).trimmed(), QStringLiteral("Tessary 1.1.0"));
    }

    void helpOption()
    {
        const auto run = runTessary({QStringLiteral("--help")});
        QVERIFY(run.started && run.finished);
        QCOMPARE(run.exitCode, 0);
        const QString out = QString::fromUtf8(run.standardOutput);
        QVERIFY2(out.contains(QStringLiteral("Tessary desktop data workspace")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("--version")));
        QVERIFY(out.contains(QStringLiteral("--help")));
    }

    void unknownOptionFails()
    {
        const auto run = runTessary({QStringLiteral("--frobnicate")});
        QVERIFY(run.started && run.finished);
        // Any nonzero code counts as failure; the message on standard error shows that the option
        // was the cause.
        QVERIFY(run.exitCode != 0);
        QVERIFY2(QString::fromUtf8(run.standardError).contains(QStringLiteral("Unknown option 'frobnicate'")),
                 run.standardError.constData());
    }

    void positionalArgumentsAreIgnoredByTheParser()
    {
        // Only help and version are declared; the parser's standard processing
        // neither accepts nor rejects positional arguments, so --version still wins.
        const auto run = runTessary({QStringLiteral("extra"), QStringLiteral("--version")});
        QVERIFY(run.started && run.finished);
        QCOMPARE(run.exitCode, 0);
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"

/*
 * Checks how the display threshold is read from the settings file, changed through setThreshold
 * and written back. The tests share one temporary settings folder, and init() empties the store
 * before each of them. The read tests write the raw file by hand and then construct a
 * SpatialDisplaySettings. The write tests go through setThreshold and compare the return value,
 * the error code, the signal count and what a second object reads back.
 */
#include "documentfixture.h"
#include "spatial/document/spatialdisplaysettings.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <limits>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

class TestDisplaySettings : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

    // A default-constructed QSettings names the file in use, so tests that write or remove it by
    // hand hit the same path as the class under test.
    QString settingsFile() const { return QSettings().fileName(); }

private slots:
    void initTestCase()
    {
        isolateSettings(settingsFolder);
        // Stops the run if the store lies outside the temporary folder, because init() would then
        // clear settings that do not belong to the test.
        QVERIFY(settingsFile().startsWith(settingsFolder.path()));
    }

    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    void storedValue_data()
    {
        QTest::addColumn<QByteArray>("iniValue");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing") << QByteArray() << 100000;
        QTest::newRow("text of a number") << QByteArray("250000") << 250000;
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        // One above the int maximum of 2147483647, so it falls back to 100000 instead of wrapping
        // to a negative threshold.
        QTest::newRow("too large") << QByteArray("2147483648") << 100000;
        QTest::newRow("fraction") << QByteArray("2.5") << 100000;
        // 7.0 counts because it has no fractional part, while 2.5 is neither rounded nor cut.
        QTest::newRow("whole fraction") << QByteArray("7.0") << 7;
        QTest::newRow("zero") << QByteArray("0") << 100000;
        QTest::newRow("negative") << QByteArray("-5") << 100000;
        QTest::newRow("letters") << QByteArray("abc") << 100000;
    }

    void storedValue()
    {
        QFETCH(QByteArray, iniValue);
        QFETCH(int, expected);
        if (!iniValue.isEmpty()) {
            QDir().mkpath(QFileInfo(settingsFile()).path());
            QFile file(settingsFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file object closes at the end of this block, which flushes the text before the
            // settings object below reads it.
            file.write("[spatial]\ndisplayThreshold=" + iniValue + "\n");
        }
        const SpatialDisplaySettings settings;
        QCOMPARE(settings.threshold(), expected);
    }

    void setThreshold_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("expected");

        QTest::newRow("int") << QVariant(5000) << true << 5000;
        QTest::newRow("whole double") << QVariant(2.0) << true << 2;
        QTest::newRow("float") << QVariant(300.0f) << true << 300;
        QTest::newRow("unsigned") << QVariant(7u) << true << 7;
        QTest::newRow("largest") << QVariant(qlonglong(2147483647)) << true << 2147483647;
        QTest::newRow("too large") << QVariant(qlonglong(2147483648LL)) << false << 100000;
        QTest::newRow("unsigned 64-bit too large") << QVariant(qulonglong(1) << 40) << false << 100000;
        QTest::newRow("fraction") << QVariant(2.5) << false << 100000;
        QTest::newRow("zero") << QVariant(0) << false << 100000;
        QTest::newRow("negative") << QVariant(-3) << false << 100000;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << false << 100000;
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false << 100000;
        // Text is accepted from the settings file but not as an argument; likewise true is refused
        // rather than taken as 1.
        QTest::newRow("numeric text") << QVariant(QStringLiteral("5000")) << false << 100000;
        QTest::newRow("boolean") << QVariant(true) << false << 100000;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << false << 100000;
        QTest::newRow("missing") << QVariant() << false << 100000;
    }

    void setThreshold()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, stored);
        QFETCH(int, expected);

        SpatialDisplaySettings settings;
        QSignalSpy changed(&settings, &SpatialDisplaySettings::thresholdChanged);
        QString error;
        QCOMPARE(settings.setThreshold(value, error), stored);
        QCOMPARE(error, stored ? QString() : QStringLiteral("invalid_display_threshold"));
        QCOMPARE(settings.threshold(), expected);
        QCOMPARE(changed.count(), stored ? 1 : 0);
        // A new object reads the store, so this proves that an accepted value was saved and a
        // refused one left nothing behind.
        QCOMPARE(SpatialDisplaySettings().threshold(), expected);
    }

    void theSameValueTwiceIsUnchanged()
    {
        SpatialDisplaySettings settings;
        QSignalSpy changed(&settings, &SpatialDisplaySettings::thresholdChanged);
        QString error;
        QVERIFY(settings.setThreshold(5000, error));
        // False with an empty error means unchanged; a refusal also returns false but sets a code.
        QVERIFY(!settings.setThreshold(5000, error));
        QVERIFY(error.isEmpty());
        QCOMPARE(changed.count(), 1);
    }

    void aStoreThatCannotBeWrittenKeepsTheThreshold()
    {
        SpatialDisplaySettings settings;
        QString error;
        // 4000 differs from the fallback, so the later check can tell a kept threshold from a
        // reset one.
        QVERIFY(settings.setThreshold(4000, error));
        // A folder where the settings file should be cannot be replaced.
        QVERIFY(QFile::remove(settingsFile()));
        QVERIFY(QDir().mkpath(settingsFile()));
        QSignalSpy changed(&settings, &SpatialDisplaySettings::thresholdChanged);
        QVERIFY(!settings.setThreshold(6000, error));
        QCOMPARE(error, QStringLiteral("display_settings_save_failed"));
        QCOMPARE(settings.threshold(), 4000);
        QCOMPARE(changed.count(), 0);
        // Clears the path again so that later tests can have a settings file there.
        QVERIFY(QDir(settingsFile()).removeRecursively());
    }

    void instanceIsOneObject()
    {
        QCOMPARE(SpatialDisplaySettings::instance(), SpatialDisplaySettings::instance());
        QVERIFY(!SpatialDisplaySettings::instance()->parent());
    }
};

QTEST_GUILESS_MAIN(TestDisplaySettings)
#include "tst_displaysettings.moc"

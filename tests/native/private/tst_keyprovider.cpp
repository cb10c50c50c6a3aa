#include "maps/tiles/mapservicekeys.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <QTest>
#include <cstddef>

using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using namespace tessary::spatial;

namespace {

using ReadFunction = std::size_t (*)(char *, std::size_t);

QString providerFolder(const QString &name)
{
    return QStringLiteral(TESSARY_KEY_PROVIDERS_DIR "/") + name;
}

QString providerPath(const QString &folder)
{
    return QDir(folder).filePath(keyProviderLibraryName());
}

[[maybe_unused]] bool isKey(const QString &text)
{
    return QRegularExpression(QStringLiteral("^[a-fA-F0-9]{32}$")).match(text).hasMatch();
}

} // namespace

class TestKeyProvider : public QObject
{
    Q_OBJECT
private slots:
    // The export itself, on the library built here with a test key.
    void exportContract_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("nullBuffer");
        QTest::addColumn<int>("expected");
        QTest::newRow("33 bytes") << 33 << false << 32;
        QTest::newRow("64 bytes") << 64 << false << 32;
        QTest::newRow("32 bytes, no room for the zero") << 32 << false << 0;
        QTest::newRow("no buffer") << 64 << true << 0;
    }

    void exportContract()
    {
        QFETCH(int, length);
        QFETCH(bool, nullBuffer);
        QFETCH(int, expected);
        QLibrary library(providerPath(providerFolder(QStringLiteral("keyed"))));
        const auto read = reinterpret_cast<ReadFunction>(library.resolve("TessaryPrivateReadV1"));
        QVERIFY2(read, qPrintable(library.errorString()));

        QByteArray buffer(64, '\x7f');
        QCOMPARE(int(read(nullBuffer ? nullptr : buffer.data(), std::size_t(length))), expected);
        if (expected == 32) {
            QCOMPARE(buffer.left(32), QByteArray(TESSARY_TEST_PROVIDER_KEY));
            QCOMPARE(buffer.at(32), '\0');
            QCOMPARE(buffer.mid(33), QByteArray(31, '\x7f'));
        } else {
            QCOMPARE(buffer, QByteArray(64, '\x7f'));
        }
    }

    // The key is split into two tables: it never stands whole in the file.
    void keyNotInLibraryFile()
    {
        QFile file(providerPath(providerFolder(QStringLiteral("keyed"))));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(QByteArray(TESSARY_TEST_PROVIDER_KEY)));
        QVERIFY(!bytes.toLower().contains(QByteArray(TESSARY_TEST_PROVIDER_KEY).toLower()));
    }

    // The library the program ships, found by its name in the program's
    // folder. Without a key given to the build it answers 0 and writes
    // nothing, so the program has no built-in key.
    void programLibrary()
    {
        const QString path = providerPath(tessary::test::programDir());
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QLibrary library(path);
        const auto read = reinterpret_cast<ReadFunction>(library.resolve("TessaryPrivateReadV1"));
        QVERIFY2(read, qPrintable(library.errorString()));
        QByteArray buffer(33, '\x7f');
        const std::size_t written = read(buffer.data(), std::size_t(buffer.size()));
        const QString builtIn = readBuiltInKeyFrom(path);
#if TESSARY_BUILD_HAS_KEY
        QCOMPARE(int(written), 32);
        QVERIFY(isKey(builtIn)); // never printed
#else
        QCOMPARE(int(written), 0);
        QCOMPARE(buffer, QByteArray(33, '\x7f'));
        QVERIFY(builtIn.isEmpty());
#endif
    }

    void builtInKey_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keyed") << QStringLiteral("keyed") << QStringLiteral(TESSARY_TEST_PROVIDER_KEY);
        QTest::newRow("answers 31") << QStringLiteral("fake1") << QString();
        QTest::newRow("answers 33") << QStringLiteral("fake2") << QString();
        QTest::newRow("not hexadecimal") << QStringLiteral("fake3") << QString();
        QTest::newRow("no library") << QStringLiteral("missing") << QString();
    }

    // The last step of the lookup, with the provider beside the "program".
    void builtInKey()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        EnvOverride keyOverride("TESSARY_TDT_KEY", std::nullopt);
        EnvOverride fileOverride("TESSARY_TDT_KEY_FILE", std::nullopt);
        TempFolder cwd;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        const QStringList keys = mapServiceKeysIn(QString(), providerFolder(folder));
        QDir::setCurrent(previous);
        QCOMPARE(keys, expected.isEmpty() ? QStringList() : QStringList { expected });
        QCOMPARE(readBuiltInKeyFrom(providerPath(providerFolder(folder))), expected);
    }

    // A key file beside the program wins over the built-in key; a named key
    // file that is missing leaves the program without keys even then.
    void builtInKeyIsLast()
    {
        EnvOverride keyOverride("TESSARY_TDT_KEY", std::nullopt);
        TempFolder program;
        QVERIFY(QFile::copy(providerPath(providerFolder(QStringLiteral("keyed"))), providerPath(program.path())));
        const QString fileKey = QStringLiteral("ffffffffffffffffffffffffffffffff");
        program.writeFile(QStringLiteral("company_key.txt"), fileKey.toLatin1());
        {
            EnvOverride fileOverride("TESSARY_TDT_KEY_FILE", std::nullopt);
            QCOMPARE(mapServiceKeysIn(QString(), program.path()), QStringList { fileKey });
        }
        EnvOverride fileOverride("TESSARY_TDT_KEY_FILE", QByteArray("/no/such/keys.txt"));
        QVERIFY(mapServiceKeysIn(QString(), program.path()).isEmpty());
    }

    // A relative library path is refused rather than left to the system's
    // library search.
    void relativePathRefused()
    {
        QVERIFY(readBuiltInKeyFrom(keyProviderLibraryName()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeyProvider)
#include "tst_keyprovider.moc"

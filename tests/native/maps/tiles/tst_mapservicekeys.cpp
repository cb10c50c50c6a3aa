/*
 * Checks how map service keys are read from a file and in which order the possible sources are
 * tried. The tables write small files into a temporary folder, run the lookup and compare the
 * resulting list of keys, order included. Generated keys differ by number, so a result shows which
 * file it came from. The environment variables and the current folder belong to the whole process,
 * so the tests change them for a short stretch and must not let one case leak into the next.
 */
#include "maps/tiles/mapservicekeys.h"
#include "testsupport.h"

#include <QDir>
#include <QTest>

using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using namespace tessary::spatial;

namespace {

// A distinct valid key for each number (lower-case hexadecimal).
QString key(int n)
{
    // The number is written in base 16 and filled with zeros to 32 digits: key(10) is 31 zeros
    // followed by "a".
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

QByteArray lines(const QStringList &keys, const QByteArray &separator = "\n")
{
    QByteArray out;
    // The separator follows the last key too, so a single key with "\n" takes 33 bytes.
    for (const QString &k : keys)
        out += k.toLatin1() + separator;
    return out;
}

// A file layout for the lookup: the program lives in "<root>/prog", the
// current folder is "<root>/cwd".
using FileMap = QMap<QString, QByteArray>;

} // namespace

// Qt Test stores table columns by meta type, so these two types must be declared, and the macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(FileMap)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestMapServiceKeys : public QObject
{
    Q_OBJECT
private slots:
    void readKeyFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        QStringList ten;
        for (int i = 1; i <= 10; ++i)
            ten << key(i);
        // Keys 9 and 10 are dropped: a file gives at most eight keys, in file order.
        QTest::newRow("ten keys give the first eight") << lines(ten) << ten.mid(0, 8);
        QTest::newRow("a repeated key is listed once")
            << lines({ key(1), key(2), key(1) }) << QStringList { key(1), key(2) };
        const QString upper = QStringLiteral("ABCDEF0123456789ABCDEF0123456789");
        QTest::newRow("case variants are two keys")
            << lines({ upper, upper.toLower() }) << QStringList { upper, upper.toLower() };
        // The byte order mark, the carriage returns and the blanks around the second key are
        // removed before a line is judged; the note line is skipped without ending the reading.
        QTest::newRow("bom, crlf, notes and blank lines") << QByteArray("\xEF\xBB\xBF") + key(1).toLatin1()
                + "\r\n\r\n天地图 key:\r\n  " + key(2).toLatin1()
                + "  \r\n\r\n" << QStringList { key(1), key(2) };
        QTest::newRow("a key followed by a note is not a key")
            << QByteArray(key(1).toLatin1() + " company\n" + key(2).toLatin1()) << QStringList { key(2) };
        // A line of 33 digits must not be cut down to a key of 32.
        QTest::newRow("31 and 33 digits are not keys")
            << QByteArray(key(1).left(31).toLatin1() + "\n" + key(1).toLatin1() + "0\n") << QStringList();
        // The mark splits the key after 10 digits; with it gone, 10 and 22 digits join to a full
        // 32.
        QTest::newRow("a bom inside a key is dropped")
            << QByteArray(key(3).left(10).toLatin1() + "\xEF\xBB\xBF" + key(3).mid(10).toLatin1())
            << QStringList { key(3) };
        // Seven keys are followed by repeats of 1 and 2, which take up no place, so key 9 becomes
        // the eighth and key 10 comes too late.
        QTest::newRow("repeats after eight keys do not count")
            << lines(ten.mid(0, 7) + QStringList { key(1), key(2), key(9), key(10) })
            << ten.mid(0, 7) + QStringList { key(9) };
        // The key and its line end take 33 bytes, so the filler brings the file to exactly 65536,
        // the largest size still read.
        QTest::newRow("exactly 65536 bytes is read")
            << QByteArray(key(4).toLatin1() + "\n" + QByteArray(65536 - 33, 'x')) << QStringList { key(4) };
        // One byte more and the whole file gives nothing, not even the good key on its first line.
        QTest::newRow("65537 bytes is refused")
            << QByteArray(key(4).toLatin1() + "\n" + QByteArray(65537 - 33, 'x')) << QStringList();
    }

    void readKeyFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        TempFolder folder;
        // The function has the same name as this test method, which would hide it, so the call
        // needs the full namespace.
        QCOMPARE(tessary::spatial::readKeyFile(folder.writeFile(QStringLiteral("company_key.txt"), content)), expected);
    }

    void readKeyFileMissing()
    {
        // A missing file gives an empty list, the same as a file without keys.
        QVERIFY(tessary::spatial::readKeyFile(QStringLiteral("/no/such/company_key.txt")).isEmpty());
    }

    void lookupOrder_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("envKey");
        QTest::addColumn<std::optional<QByteArray>>("envKeyFile"); // "<root>" is replaced
        QTest::addColumn<QString>("explicitPath");
        QTest::addColumn<FileMap>("files");
        QTest::addColumn<QStringList>("expected");

        // No value means the variable is not set at all, which is a different case from a variable
        // holding blanks.
        const std::optional<QByteArray> unset;
        const FileMap besideProgram { { QStringLiteral("prog/company_key.txt"), lines({ key(1) }) } };
        const FileMap everywhere { { QStringLiteral("prog/company_key.txt"), lines({ key(1) }) },
            { QStringLiteral("company_key.txt"), lines({ key(2) }) },
            { QStringLiteral("cwd/company_key.txt"), lines({ key(3) }) },
            { QStringLiteral("named.txt"), lines({ key(4), key(5) }) } };

        // "word" does not have the form of a key, yet it is taken: a value from the environment is
        // just trimmed, and it beats the files.
        QTest::newRow("environment key is trimmed, not matched, and wins")
            << std::optional<QByteArray>("  word  ") << std::optional<QByteArray>("<root>/named.txt")
            << QStringLiteral("<root>/named.txt") << everywhere << QStringList { QStringLiteral("word") };
        QTest::newRow("blank environment key is ignored")
            << std::optional<QByteArray>("   ") << unset << QString() << everywhere << QStringList { key(1) };
        QTest::newRow("explicit file wins over the named file")
            << unset << std::optional<QByteArray>("<root>/cwd/company_key.txt") << QStringLiteral("<root>/named.txt")
            << everywhere << QStringList { key(4), key(5) };
        // All the usual places hold keys here, but a path given by the caller is binding, so its
        // absence gives an empty list and no fallback.
        QTest::newRow("missing explicit file ends the search")
            << unset << unset << QStringLiteral("<root>/missing.txt") << everywhere << QStringList();
        QTest::newRow("named file, path trimmed") << unset << std::optional<QByteArray>("  <root>/named.txt ")
                                                  << QString() << everywhere << QStringList { key(4), key(5) };
        QTest::newRow("missing named file ends the search")
            << unset << std::optional<QByteArray>("<root>/missing.txt") << QString() << besideProgram << QStringList();
        // The file in the current folder has five keys against one, so position decides and not
        // the number of keys.
        QTest::newRow("beside the program wins over the current folder")
            << unset << unset << QString()
            << FileMap { { QStringLiteral("prog/company_key.txt"), lines({ key(1) }) },
                   { QStringLiteral("cwd/company_key.txt"), lines({ key(2), key(3), key(4), key(5), key(6) }) } }
            << QStringList { key(1) };
        // The first line is a good key and the rest are line ends, so size is the one reason to
        // pass this file over. Unlike a missing named file, an unusable file in a searched folder
        // lets the search go on.
        QTest::newRow("oversized file beside the program gives way to the parent")
            << unset << unset << QString()
            << FileMap { { QStringLiteral("prog/company_key.txt"), key(1).toLatin1() + QByteArray(65537, '\n') },
                   { QStringLiteral("company_key.txt"), lines({ key(2) }) } }
            << QStringList { key(2) };
        // The first file that yields a key ends the search, so key 3 from the current folder is
        // not added to key 2.
        QTest::newRow("file without a key gives way, files never merge")
            << unset << unset << QString()
            << FileMap { { QStringLiteral("prog/company_key.txt"), "no key here\n" },
                   { QStringLiteral("company_key.txt"), lines({ key(2) }) },
                   { QStringLiteral("cwd/company_key.txt"), lines({ key(3) }) } }
            << QStringList { key(2) };
        QTest::newRow("current folder last")
            << unset << unset << QString() << FileMap { { QStringLiteral("cwd/company_key.txt"), lines({ key(3) }) } }
            << QStringList { key(3) };
        QTest::newRow("nothing anywhere") << unset << unset << QString() << FileMap() << QStringList();
    }

    void lookupOrder()
    {
        QFETCH(std::optional<QByteArray>, envKey);
        QFETCH(std::optional<QByteArray>, envKeyFile);
        QFETCH(QString, explicitPath);
        QFETCH(FileMap, files);
        QFETCH(QStringList, expected);

        TempFolder root;
        // Both folders are made even when a row puts no file in them; without "cwd" the change of
        // folder below would fail.
        QDir().mkpath(root.filePath(QStringLiteral("prog")));
        QDir().mkpath(root.filePath(QStringLiteral("cwd")));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            root.writeFile(it.key(), it.value());
        // The text is taken by value, so the replacement works on a copy and leaves the row's own
        // text alone.
        const auto place = [&root](QString text) { return text.replace(QStringLiteral("<root>"), root.path()); };
        if (envKeyFile)
            envKeyFile = place(QString::fromUtf8(*envKeyFile)).toUtf8();

        EnvOverride keyOverride("TESSARY_TDT_KEY", envKey);
        EnvOverride fileOverride("TESSARY_TDT_KEY_FILE", envKeyFile);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("cwd"))));
        // The program folder is passed in, so the test can use "prog" in place of the folder it
        // really runs from.
        const QStringList keys = mapServiceKeysIn(place(explicitPath), root.filePath(QStringLiteral("prog")));
        // The old folder is restored before the comparison, because a failing QCOMPARE returns at
        // once and would leave the process in a temporary folder.
        QDir::setCurrent(previous);
        QCOMPARE(keys, expected);
    }

    // The running program's lookup: the test program's folder holds no key
    // file and no key library, so only the environment answers.
    void programLookup()
    {
        {
            // The inner block ends this override before the same variable is overridden again
            // below.
            EnvOverride keyOverride("TESSARY_TDT_KEY", QByteArray(" abc "));
            QCOMPARE(mapServiceKeys(QString()), QStringList { QStringLiteral("abc") });
            QCOMPARE(mapServiceKey(QString()), QStringLiteral("abc"));
        }
        TempFolder folder;
        const QString file = folder.writeFile(QStringLiteral("keys.txt"), lines({ key(7), key(8) }));
        // The key variable must be unset here, since it would win over the file named by the other
        // variable.
        EnvOverride keyOverride("TESSARY_TDT_KEY", std::nullopt);
        EnvOverride fileOverride("TESSARY_TDT_KEY_FILE", file.toUtf8());
        // The single-key call gives the first key of the list.
        QCOMPARE(mapServiceKey(QString()), key(7));
        QCOMPARE(mapServiceKeys(QString()), (QStringList { key(7), key(8) }));
    }
};

QTEST_GUILESS_MAIN(TestMapServiceKeys)
#include "tst_mapservicekeys.moc"

// Archived attachment paths that no file of this system could have given:
// bytes that are no UTF-8 and folders that have no row of their own, in
// archives written byte for byte with sqlite3. Each entry comes back whole,
// under a name of its own, with its content and its record.
#include "files/store/attachmentarchive.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "filestorefixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;

class TestAttachmentNames : public QObject
{
    Q_OBJECT
private slots:
    void everyEntryKeepsItsOwnPlace_data()
    {
        QTest::addColumn<QByteArrayList>("archived"); // the files' paths as the archive holds their bytes
        QTest::addColumn<QStringList>("restored"); // where each is restored, in order
        QTest::addColumn<QStringList>("renamed"); // the restored paths the answer names, sorted
        QTest::newRow("bytes that are no UTF-8") << QByteArrayList { "bad\xfe.txt", "bad\xff.txt", "ok.txt" }
                                                 << QStringList { u"bad_.txt"_qs, u"bad_ (1).txt"_qs, u"ok.txt"_qs }
                                                 << QStringList { u"bad_ (1).txt"_qs, u"bad_.txt"_qs };
        QTest::newRow("a bad byte inside a folder's name")
            << QByteArrayList { "d\xc3/a.txt", "d\xc3/b.txt" } << QStringList { u"d_/a.txt"_qs, u"d_/b.txt"_qs }
            << QStringList { u"d_"_qs };
        // The folders have no rows: the renamed one must not be numbered
        // against its archived siblings only and land on the other.
        QTest::newRow("folders without rows")
            << QByteArrayList { "e:1/y.txt", "e_1/y.txt" } << QStringList { u"e_1 (1)/y.txt"_qs, u"e_1/y.txt"_qs }
            << QStringList { u"e_1 (1)"_qs };
        QTest::newRow("a file's name is a folder's elsewhere")
            << QByteArrayList { "f:1", "f_1/z.txt" } << QStringList { u"f_1 (1)"_qs, u"f_1/z.txt"_qs }
            << QStringList { u"f_1 (1)"_qs };
    }

    void everyEntryKeepsItsOwnPlace()
    {
        QFETCH(QByteArrayList, archived);
        QFETCH(QStringList, restored);
        QFETCH(QStringList, renamed);
        FilesHomeFixture fixture;
        const QString path = fixture.root() + QStringLiteral("/named.tessary");
        const QByteArray key(32, 'e');
        QString rows;
        for (int i = 0; i < archived.size(); ++i) {
            const QString entry
                = u"CAST(x'%1' AS TEXT)"_qs.arg(QString::fromLatin1((key + '/' + archived.at(i)).toHex()));
            rows += u"INSERT INTO file_archive VALUES(%1,0,2,0,'{\"id\":\"id-%2\",\"tags\":[{\"title\":\"t%2\"}]}');"
                    u"INSERT INTO file_archive_chunks VALUES(%1,0,x'%3');"_qs.arg(
                        entry, QString::number(i), QString::fromLatin1(QByteArray::number(i).toHex() + "0a"));
        }
        test::makeArchivedProject(path, rows);
        QVariantList answer;
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), true, QString(), {}, &answer), QString());
        const QString root = attachmentsRoot() + u'/'
            + projectKey(
                { { QStringLiteral("projectPath"), path }, { QStringLiteral("projectId"), QStringLiteral("p1") } })
            + u'/' + QString::fromLatin1(key);
        SqliteDatabase db = openMetadataStore();
        for (int i = 0; i < archived.size(); ++i) {
            const QString at = root + u'/' + restored.at(i);
            QFile file(at);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(at));
            QCOMPARE(file.readAll(), QByteArray::number(i) + '\n');
            const QVariantMap record = readFileMetadata(db.get(), at);
            QCOMPARE(record.value(QStringLiteral("id")).toString(), u"id-%1"_qs.arg(i));
        }
        // Nothing else was written: no entry twice, none under a bad name.
        QStringList files;
        QDirIterator walk(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext())
            files.append(QDir(root).relativeFilePath(walk.next()));
        files.sort();
        QStringList expected = restored;
        expected.sort();
        QCOMPARE(files, expected);
        QStringList reported;
        for (const QVariant &item : answer) {
            reported.append(QDir(root).relativeFilePath(item.toMap().value(QStringLiteral("path")).toString()));
            // The user reads the archived name with U+FFFD for each bad byte.
            const QString archivedPath = item.toMap().value(QStringLiteral("archivedPath")).toString();
            QVERIFY2(QString::fromUtf8(archivedPath.toUtf8()) == archivedPath, qPrintable(archivedPath));
        }
        reported.sort();
        QCOMPARE(reported, renamed);
    }
};

QTEST_GUILESS_MAIN(TestAttachmentNames)
#include "tst_attachmentnames.moc"

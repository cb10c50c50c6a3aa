// Locations and keys, the metadata store and the tag library.
#include "common/shorthash.h"
#include "files/store/fileentrynames.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"
#include "files/store/filetaglibrary.h"
#include "filestorefixture.h"
#include "programrunner.h"
#include "unreadablefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <sqlite3.h>

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;

namespace {

// Runs the script through python3 with -c, so the first argument reaches it as sys.argv[1]. The
// result is trimmed to drop the newline that print adds, so an expected text must not itself begin
// or end with white space.
QString python(const QString &script, const QStringList &arguments)
{
    return QString::fromUtf8(
        test::toolOutput(QStringLiteral("python3"), QStringList { QStringLiteral("-c"), script } + arguments))
        .trimmed();
}

// Turns a thrown error into its code, taken from what(), so a test can compare codes as plain
// text. Work that ends without throwing gives a null string, which equals the empty code that data
// rows use for success. An exception not derived from std::exception passes through and fails the
// test.
QString codeOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// A row of a store made when every key was case-folded, for the sqlite3 tool.
QString foldedRow(const QString &path, const char *id, const QString &title)
{
    // The three values go in with one arg call, so a percent sign followed by a digit in a path is
    // not taken for a later placeholder. They land unescaped inside SQL and JSON quotes: a path,
    // id or title given here must hold no quote characters.
    return QStringLiteral("INSERT INTO file_meta VALUES('%1','%2','{\"tags\":[{\"title\":\"%3\"}]}');")
        .arg(path.toCaseFolded(), QLatin1String(id), title);
}

// Builds the map that the location functions take. A part passed as an empty string is still
// present as a key; tests that need a key to be missing remove it from the map afterwards.
QVariantMap context(const QString &path, const QString &project, const QString &layer, const QString &feature)
{
    return { { QStringLiteral("projectPath"), path }, { QStringLiteral("projectId"), project },
        { QStringLiteral("layerId"), layer }, { QStringLiteral("featureId"), feature } };
}

} // namespace

// Qt Test calls the private slots one by one, and a slot whose name ends in _data supplies the
// rows for the slot of the same name. Tests that touch the store build their own FilesHomeFixture,
// so records do not carry over between them or between rows. Expected values come from outside the
// code under test where possible: sha256sum for keys, python3 for encoding and device names, and
// the sqlite3 tool for what really stands in the database.
class TestFileStore : public QObject
{
    Q_OBJECT
private slots:
    // Qt builds AppLocalDataLocation from the application name, so this must be set before
    // homesFollowTheEnvironment asks for the default home. Qt Test runs this slot before the
    // tests.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("TessaryFilesTest")); }

    // Keys are the SHA-256 short hash of exactly the text the other side of
    // the store (and any other tool) computes: sha256sum is the oracle.
    void keysMatchSha256sum()
    {
        FilesHomeFixture fixture;
        // The path has capitals and Chinese characters, and the ids have a blank and slashes. The
        // key must fold the path's case, hash UTF-8, and take the ids as they are, without any
        // path encoding.
        const QVariantMap feature = context(QStringLiteral("/Data/南京/Roads.tessary"), QStringLiteral("p-1"),
            QStringLiteral("道路 a/b"), QStringLiteral("道路 a/b/source/7"));
        // Hashes the exact UTF-8 bytes, with no newline added, and keeps the first 32 of the 64
        // hex digits. The write channel must be closed before waiting, because sha256sum reads its
        // input to the end and would otherwise not finish.
        const auto sha = [](const QString &text) {
            QProcess process;
            process.start(QStringLiteral("sha256sum"));
            process.waitForStarted();
            process.write(text.toUtf8());
            process.closeWriteChannel();
            process.waitForFinished();
            return QString::fromLatin1(process.readAllStandardOutput().left(32));
        };
        // The text hashed for a project is the case-folded path, a bar and the project id:
        // "/Data/南京/Roads.tessary" with "p-1" becomes "/data/南京/roads.tessary|p-1". The entity
        // text below is made the same way from the layer id and the feature id.
        const QString project = sha(QStringLiteral("/data/南京/roads.tessary|p-1"));
        const QString entity = sha(QStringLiteral("道路 a/b|道路 a/b/source/7"));
        QCOMPARE(projectKey(feature), project);
        QCOMPARE(shortHash(QStringLiteral("道路 a/b|道路 a/b/source/7")), entity);
        // Attachments lie two hashed levels deep: first the project key, then the entity hash.
        // Changing either recipe would leave existing attachments in folders that are no longer
        // looked up.
        QCOMPARE(entityFolder(feature), fixture.home() + QStringLiteral("/attachments/") + project + u'/' + entity);
        // Moving the project file gives another key and another folder.
        QVariantMap moved = feature;
        moved.insert(QStringLiteral("projectPath"), QStringLiteral("/Other/Roads.tessary"));
        QVERIFY(projectKey(moved) != project);
        // No project path still names a folder, keyed by "|" + id.
        QVariantMap pathless = feature;
        pathless.remove(QStringLiteral("projectPath"));
        QCOMPARE(projectKey(pathless), sha(QStringLiteral("|p-1")));
        QVariantMap noFeature = feature;
        noFeature.remove(QStringLiteral("featureId"));
        // Without a feature id the answer is empty, not a folder hashed from the layer id alone,
        // so a caller has to check for an empty string before using it as a path.
        QVERIFY(entityFolder(noFeature).isEmpty());
    }

    // Layer ids travel through virtual paths encoded exactly as Python's
    // urllib.parse.quote(safe="") encodes them, and come back unchanged.
    void layerIdsEncodeLikeUrllib_data()
    {
        QTest::addColumn<QString>("layerId");
        // The slash is the important character here: it must become %2F, giving "a%20b%2Fc", or
        // one layer id would turn into two path segments.
        QTest::newRow("blank and slash") << QStringLiteral("a b/c");
        QTest::newRow("chinese") << QStringLiteral("南京道路");
        QTest::newRow("unreserved") << QStringLiteral("A-z_0.9~");
        // The percent sign must itself be escaped, so "100%?" starts as "100%25%3F". Left bare, it
        // would be read as the start of an escape when the path is decoded.
        QTest::newRow("specials") << QStringLiteral("100%?#&=+'\"");
        // A character outside the Basic Multilingual Plane is escaped as its four UTF-8 bytes,
        // here %F0%9F%93%96, and not as two surrogate halves.
        QTest::newRow("emoji") << QStringLiteral("📖 layer");
    }
    void layerIdsEncodeLikeUrllib()
    {
        QFETCH(QString, layerId);
        // The empty safe argument matters: by default quote leaves the slash unescaped, and the
        // expected text would then differ for ids that contain one.
        const QString expected = python(
            QStringLiteral("import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=''))"), { layerId });
        QCOMPARE(encodeLayerId(layerId), expected);
        const QVariantMap layer = context(QStringLiteral("/p.tessary"), QStringLiteral("p"), layerId, QString());
        const QString path = layerVirtualPath(layer);
        QVERIFY(path.startsWith(projectVirtualPath(layer) + u'/'));
        // Taking the last segment works because the id's own slashes are escaped. Decoding that
        // one segment must give back the whole id.
        QCOMPARE(QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8()), layerId);
    }

    void pathsAndPredicates()
    {
        FilesHomeFixture fixture;
        // A file URL and a plain path both come out as a clean absolute path: dot segments are
        // resolved, and doubled or trailing slashes go.
        QCOMPARE(localPath(QStringLiteral("file:///tmp/a/./b/../x.txt")), QStringLiteral("/tmp/a/x.txt"));
        QCOMPARE(localPath(QStringLiteral("/tmp//a/")), QStringLiteral("/tmp/a"));
        // What does not name an absolute local file gives an empty string: a relative path is not
        // completed from the current folder, and the virtual root and web addresses are not
        // mistaken for files.
        QVERIFY(localPath(QStringLiteral("docs/x.txt")).isEmpty());
        QVERIFY(localPath(virtualRoot()).isEmpty());
        QVERIFY(localPath(QStringLiteral("https://example.invalid/x")).isEmpty());
        // foldedPathKey ignores case on every system, while pathKey does so only where the file
        // system does. The checks below therefore compare with namesDifferInCase() instead of a
        // fixed answer.
        QCOMPARE(foldedPathKey(QStringLiteral("/Data/Report.TXT")), foldedPathKey(QStringLiteral("/data/./report.txt")));
        QCOMPARE(pathKey(QStringLiteral("/Data//x/../Report.TXT")), pathKey(QStringLiteral("/Data/./Report.TXT")));
        // Where names differ in case, so do the keys of two entries.
        QCOMPARE(pathKey(QStringLiteral("/Data/Report.TXT")) == pathKey(QStringLiteral("/data/report.txt")),
            !namesDifferInCase());
        QCOMPARE(isSameOrInside(QStringLiteral("/Data/b"), QStringLiteral("/data")), !namesDifferInCase());
        QVERIFY(isSameOrInside(QStringLiteral("/Data/b"), QStringLiteral("/Data")));
        // A shared beginning is not enough: "/Data/bc" starts with "/Data/b", but the next
        // character is no slash, so it is a sibling and not a child.
        QVERIFY(!isSameOrInside(QStringLiteral("/Data/bc"), QStringLiteral("/Data/b")));
        // The root already ends in a slash. A test that simply added another would look for "//"
        // and find nothing inside it.
        QVERIFY(isSameOrInside(QStringLiteral("/x"), QStringLiteral("/")));
        QCOMPARE(catalogDatabasePath(), fixture.home() + QStringLiteral("/catalog.sqlite"));
        QCOMPARE(independentRoot(), fixture.home() + QStringLiteral("/independent"));

        // Two folder names of 32 hex digits have the same shape as a project key and an entity
        // hash, so this stands for a feature's attachment folder. It need not exist on disk for
        // the checks below.
        const QString entity = attachmentsRoot()
            + QStringLiteral("/0123456789abcdef0123456789abcdef/"
                             "fedcba9876543210fedcba9876543210");
        QVERIFY(isProtectedRoot(virtualRoot() + QStringLiteral("projects/x")));
        QVERIFY(isProtectedRoot(independentRoot()));
        // The independent root follows the file system's case rule: its upper-case spelling is the
        // same folder only where names ignore case.
        QCOMPARE(isProtectedRoot(independentRoot().toUpper()), !namesDifferInCase());
        QVERIFY(isProtectedRoot(entity));
        // Upper-cases the part below the home and puts the home back as it was. Unlike the
        // independent root, the result must be unprotected on every system, so the hashed folders
        // are recognised in their lower-case form only.
        QVERIFY(!isProtectedRoot(entity.toUpper().replace(fixture.home().toUpper(), fixture.home())));
        // Protection covers exactly the entity level: neither the project folder above it nor a
        // file inside it is a protected root.
        QVERIFY(!isProtectedRoot(entity.section(u'/', 0, -2)));
        QVERIFY(!isProtectedRoot(entity + QStringLiteral("/doc.txt")));
        QVERIFY(!isProtectedRoot(QString()));

        // The virtual root itself is not project files, but what lies under its projects branch
        // is. The same holds for real paths inside an entity folder, and not for files in the
        // independent root.
        QVERIFY(!isProjectFilesPath(virtualRoot()));
        QVERIFY(isProjectFilesPath(virtualRoot() + QStringLiteral("projects/abc")));
        QVERIFY(isProjectFilesPath(entity + QStringLiteral("/x.txt")));
        QVERIFY(!isProjectFilesPath(independentRoot() + QStringLiteral("/x.txt")));
        // A link into the attachments folder makes a path below it project
        // files, also one that does not exist yet.
        QDir().mkpath(attachmentsRoot() + QStringLiteral("/inner"));
        const QString link = fixture.root() + QStringLiteral("/shortcut");
        QVERIFY(QFile::link(attachmentsRoot() + QStringLiteral("/inner"), link));
        // Neither "not" nor "yet.txt" exists, so resolving the full path cannot give the answer;
        // the link in its existing part has to be followed. This matters for a file that is about
        // to be created there.
        QVERIFY(isProjectFilesPath(link + QStringLiteral("/not/yet.txt")));
        QVERIFY(!isProjectFilesPath(fixture.root() + QStringLiteral("/plain.txt")));

        // The write-ahead log beside the metadata database counts as part of the store, and a file
        // URL is recognised as well as a path. Another database in the same folder does not count.
        QVERIFY(isFileStoreDatabase(fixture.home() + QStringLiteral("/metadata.sqlite-wal")));
        QVERIFY(isFileStoreDatabase(QStringLiteral("file://") + fixture.home() + QStringLiteral("/catalog.sqlite")));
        QVERIFY(!isFileStoreDatabase(fixture.home() + QStringLiteral("/other.sqlite")));
    }

    void homesFollowTheEnvironment()
    {
        test::TempFolder folder;
        {
            // The override lives only inside this block, so it is gone before the next one for the
            // same variable is made.
            test::EnvOverride unset("TESSARY_FILES_HOME", std::nullopt);
            QCOMPARE(filesHome(),
                QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/files"));
        }
        // A relative home is anchored once; keys never depend on where the
        // program happens to run later.
        const QString before = QDir::currentPath();
        // The current folder must change before the relative home is read, since that folder is
        // what "rel/home" is joined to. The old one is put back afterwards for the tests that
        // follow.
        QDir::setCurrent(folder.path());
        test::EnvOverride relative("TESSARY_FILES_HOME", QByteArray("rel/home"));
        QCOMPARE(filesHome(), folder.path() + QStringLiteral("/rel/home"));
        QDir::setCurrent(before);
        test::EnvOverride projects("TESSARY_PROJECT_HOME", QByteArray("/somewhere/projects"));
        QCOMPARE(projectHome(), QStringLiteral("/somewhere/projects"));
    }

    // Names: the device names are those Python's PureWindowsPath.is_reserved
    // knows, plus the rules on characters, dots and length.
    void entryNames_data()
    {
        // An empty code means the name is accepted. Rejected names give invalid_name, apart from
        // the store's own reserved name, which has a code of its own.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("CON") << QStringLiteral("CON") << QStringLiteral("invalid_name");
        QTest::newRow("com1.txt") << QStringLiteral("com1.txt") << QStringLiteral("invalid_name");
        QTest::newRow("lpt9") << QStringLiteral("lpt9") << QStringLiteral("invalid_name");
        // The part before the first dot decides, so further extensions do not turn a device name
        // into an ordinary one.
        QTest::newRow("nul.tar.gz") << QStringLiteral("nul.tar.gz") << QStringLiteral("invalid_name");
        QTest::newRow("trailing dot") << QStringLiteral("report.") << QStringLiteral("invalid_name");
        QTest::newRow("leading space") << QStringLiteral(" report") << QStringLiteral("invalid_name");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("invalid_name");
        QTest::newRow("control") << QStringLiteral("a\tb") << QStringLiteral("invalid_name");
        // Together with the row of 180 characters below, this fixes the limit: 180 is accepted and
        // 181 is not.
        QTest::newRow("181 characters") << QString(181, u'x') << QStringLiteral("invalid_name");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("invalid_name");
        // Written in capitals to show that the reserved name is matched without regard to case.
        QTest::newRow("reserved") << QStringLiteral(".LOCALFM") << QStringLiteral("reserved_name");
        // Only a whole device name is refused: CONSOLE merely begins with CON. COM0 below passes
        // because the numbered ports start at 1.
        QTest::newRow("CONSOLE") << QStringLiteral("CONSOLE") << QString();
        QTest::newRow("inner space") << QStringLiteral("道路 图.shp") << QString();
        QTest::newRow("180 characters") << QString(180, u'x') << QString();
        QTest::newRow("COM0") << QStringLiteral("COM0") << QString();
        QTest::newRow("hidden") << QStringLiteral(".hidden") << QString();
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(codeOf([&] { validateEntryName(name); }), code);
        // Lets through just four rows, CON, com1.txt, lpt9 and nul.tar.gz. The other refused names
        // break rules on characters, dots, spaces or length, which Python's device list knows
        // nothing about; ".." is held back by the check for a final dot.
        if (code.isEmpty() || code == QLatin1String("reserved_name") || name.contains(u'/') || name.contains(u'\t')
            || name.size() > 180 || name.endsWith(u'.') || name.startsWith(u' '))
            return;
        // The device-name rows agree with Python's own list.
        const QString reserved = python(
            QStringLiteral("import sys,pathlib;print(pathlib.PureWindowsPath(sys.argv[1]).is_reserved())"), { name });
        QCOMPARE(reserved, QStringLiteral("True"));
    }

    void metadataRecords()
    {
        FilesHomeFixture fixture;
        SqliteDatabase db = openMetadataStore();
        QCOMPARE(readFileStoreRevision(db.get()), 0);
        const QString path = QStringLiteral("/Data/Report.txt");
        QVERIFY(readFileMetadata(db.get(), path).isEmpty());
        // Writing an empty record still makes a row, and the store gives it an id. An empty read
        // therefore means that there is no row, not that a row has no content.
        writeFileMetadata(db.get(), path, {});
        const QString id = readFileMetadata(db.get(), path).value(QStringLiteral("id")).toString();
        // The id is a lower-case UUID without the braces that QUuid adds by default.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch());
        // Another spelling of the same path is the same row; unknown keys survive.
        writeFileMetadata(db.get(), QStringLiteral("/Data/./Report.txt"),
            { { QStringLiteral("id"), id }, { QStringLiteral("future"), 42 },
                { QStringLiteral("tags"), QVariantList() } });
        QCOMPARE(readFileMetadata(db.get(), path).value(QStringLiteral("future")).toInt(), 42);
        // The tool must print 1 and 0: one row, since both spellings share a key, and no "id"
        // inside the JSON, because instr returns 0 when the text is not found. The id is kept in
        // its own column, so the two cannot drift apart.
        QCOMPARE(test::sqliteTool(fixture.home() + QStringLiteral("/metadata.sqlite"),
                     QStringLiteral("SELECT count(*), instr(metadata,'\"id\"') FROM file_meta;")),
            QByteArray("1|0\n"));
        // An empty id is replaced by a new one instead of being stored. Passing the old id, as the
        // write above does, is how a caller keeps it.
        writeFileMetadata(db.get(), path, { { QStringLiteral("id"), QString() } });
        QVERIFY(readFileMetadata(db.get(), path).value(QStringLiteral("id")).toString() != id);
        // Damaged JSON reads as a record with only its id; a plain value is no setting.
        execSql(db.get(), QStringLiteral("UPDATE file_meta SET metadata=x'7b7b7b'"));
        QCOMPARE(readFileMetadata(db.get(), path).keys(), QStringList { QStringLiteral("id") });
        // The write is accepted, but a bare string reads back as null. A setting has to be a
        // container, such as the list written next.
        writeFileSetting(db.get(), QStringLiteral("layout"), QStringLiteral("plain"));
        QVERIFY(readFileSetting(db.get(), QStringLiteral("layout")).isNull());
        writeFileSetting(db.get(), QStringLiteral("recent"), QVariantList { 1, QStringLiteral("a") });
        QCOMPARE(readFileSetting(db.get(), QStringLiteral("recent")).toList().size(), 2);
        // SQLite records write-ahead-log mode in the database file itself, so a separate program
        // sees it too.
        QCOMPARE(test::sqliteTool(
                     fixture.home() + QStringLiteral("/metadata.sqlite"), QStringLiteral("PRAGMA journal_mode;")),
            QByteArray("wal\n"));
    }

    // A store made when every key was case-folded, written by the sqlite3
    // tool: each record goes to the entry on disk it stood for, with its id;
    // two entries whose names differ only in case both keep the tags they
    // showed, and one of them the id; a record of an entry that is gone
    // stays. The upgrade runs once, also for a reader that opens the store
    // read-only.
    void foldedStoreUpgrade()
    {
        if (!namesDifferInCase())
            QSKIP("file names ignore case here: keys stay case-folded");
        FilesHomeFixture fixture;
        const QString report = fixture.writeFile(QStringLiteral("Docs/Report.TXT"), "r");
        const QString upper = fixture.writeFile(QStringLiteral("Docs/Case.txt"), "A");
        const QString lower = fixture.writeFile(QStringLiteral("Docs/case.txt"), "a");
        const QString docs = QFileInfo(report).absolutePath();
        const QString gone = fixture.root() + QStringLiteral("/Gone/Old.txt");
        const QString store = fixture.home() + QStringLiteral("/metadata.sqlite");
        // SQLite creates a missing database file but not a missing folder, so the home has to
        // exist before the tool runs.
        QVERIFY(QDir().mkpath(fixture.home()));
        test::sqliteTool(store,
            fileStoreSchema() + foldedRow(report, "id-report", QStringLiteral("报告"))
                + foldedRow(upper, "id-case", QStringLiteral("共用"))
                + foldedRow(docs, "id-docs", QStringLiteral("目录"))
                + foldedRow(gone, "id-gone", QStringLiteral("旧")));
        // The schema alone leaves user_version at 0, and that value marks a store whose keys are
        // still folded. Without this check the test could pass on a store that was never due for
        // an upgrade.
        QCOMPARE(test::sqliteTool(store, QStringLiteral("PRAGMA user_version;")), QByteArray("0\n"));

        // Gives the title of the record's first tag. The chain of value calls yields an invalid
        // variant when a step is missing, so a lost tag fails the comparison instead of crashing.
        const auto title = [](const QVariantMap &record) {
            return record.value(QStringLiteral("tags")).toList().value(0).toMap().value(QStringLiteral("title"));
        };
        {
            // Opening through the reader is deliberate: the reads below find exact keys only if
            // this way in has upgraded the store as well.
            SqliteDatabase db = openMetadataReader(store);
            const QVariantMap reportRecord = readFileMetadata(db.get(), report);
            QCOMPARE(reportRecord.value(QStringLiteral("id")).toString(), QStringLiteral("id-report"));
            QCOMPARE(title(reportRecord), QVariant(QStringLiteral("报告")));
            QCOMPARE(readFileMetadata(db.get(), docs).value(QStringLiteral("id")).toString(), QStringLiteral("id-docs"));
            const QVariantMap upperRecord = readFileMetadata(db.get(), upper);
            const QVariantMap lowerRecord = readFileMetadata(db.get(), lower);
            QCOMPARE(title(upperRecord), QVariant(QStringLiteral("共用")));
            QCOMPARE(title(lowerRecord), QVariant(QStringLiteral("共用")));
            // The entry whose path is the old key keeps the id, else the first.
            const bool lowerKeeps = lower == lower.toCaseFolded();
            QCOMPARE(lowerRecord.value(QStringLiteral("id")).toString() == QLatin1String("id-case"), lowerKeeps);
            QCOMPARE(upperRecord.value(QStringLiteral("id")).toString() == QLatin1String("id-case"), !lowerKeeps);
            QVERIFY(upperRecord.value(QStringLiteral("id")) != lowerRecord.value(QStringLiteral("id")));
            // The vanished entry is asked for by its folded key, because nothing on disk could
            // tell how its name was really spelled.
            QCOMPARE(readFileMetadata(db.get(), gone.toCaseFolded()).value(QStringLiteral("id")).toString(),
                QStringLiteral("id-gone"));
        }
        // Four rows became five: the report, the folder and the vanished entry have one each, and
        // the shared row was split in two. Version 1 marks the upgrade as done.
        QCOMPARE(test::sqliteTool(store, QStringLiteral("PRAGMA user_version; SELECT count(*) FROM file_meta;")),
            QByteArray("1\n5\n"));
        // Done once: a record written under a folded key later stays there.
        test::sqliteTool(
            store, foldedRow(fixture.root() + QStringLiteral("/Docs/Late.txt"), "id-late", QStringLiteral("后")));
        fixture.writeFile(QStringLiteral("Docs/Late.txt"), "l");
        SqliteDatabase db = openMetadataStore();
        // The late row lies under the folded path and the file under its real spelling. As the
        // version is already 1, opening the store does not join them, and the count of 6 shows
        // that the row was left in place rather than dropped.
        QVERIFY(readFileMetadata(db.get(), fixture.root() + QStringLiteral("/Docs/Late.txt")).isEmpty());
        QCOMPARE(test::sqliteTool(store, QStringLiteral("SELECT count(*) FROM file_meta;")), QByteArray("6\n"));
    }

    // Records whose entries are not on disk when a folded store is rekeyed
    // (a disk not mounted, a folder that cannot be read) are not given up:
    // once the entries are back, listing their folder rekeys them and the
    // rows show their tags again. A record whose entry stays gone keeps its
    // folded key.
    void foldedRecordsOfAbsentEntriesAreRekeyedLater()
    {
        if (!namesDifferInCase())
            QSKIP("file names ignore case here: keys stay case-folded");
        FilesHomeFixture fixture;
        // This path is only named for now, which stands for a disk that is not mounted; its file
        // is written after the upgrade. The plan below does exist, but its folder is made
        // unreadable during the upgrade.
        const QString report = fixture.root() + QStringLiteral("/Disk/Docs/Report.TXT");
        const QString plan = fixture.writeFile(QStringLiteral("Locked/Sub/Plan.PDF"), "p");
        const QString gone = fixture.root() + QStringLiteral("/Gone/Old.txt");
        const QString store = fixture.home() + QStringLiteral("/metadata.sqlite");
        QVERIFY(QDir().mkpath(fixture.home()));
        test::sqliteTool(store,
            fileStoreSchema() + foldedRow(report, "id-report", QStringLiteral("报告"))
                + foldedRow(plan, "id-plan", QStringLiteral("计划"))
                + foldedRow(gone, "id-gone", QStringLiteral("旧")));
        {
            const test::UnreadableFolder locked(fixture.root() + QStringLiteral("/Locked"));
            if (!locked.active())
                QSKIP("the folder stays readable here");
            // Opening the store is the whole step: it runs the upgrade while neither file can be
            // found. The handle is declared after the lock, so the store closes before the folder
            // becomes readable again.
            SqliteDatabase db = openMetadataStore();
        }
        // The version moves to 1 even though records were left behind, so the later repair cannot
        // depend on the version and has to come from listing the folders.
        QCOMPARE(test::sqliteTool(store, QStringLiteral("PRAGMA user_version;")), QByteArray("1\n"));
        fixture.writeFile(QStringLiteral("Disk/Docs/Report.TXT"), "r");

        // Each folder holds a single file, so the first item is the one meant. Its tags must
        // already show in the same listing that rekeys the record, not only in the next one.
        for (const QString &path : { report, plan }) {
            const QVariantMap listed = fileQuery(QFileInfo(path).absolutePath(), {}, 0, 100, {});
            QVERIFY2(listed.value(QStringLiteral("ok")).toBool(), test::describe(listed).constData());
            const QVariantMap row = listed.value(QStringLiteral("items")).toList().value(0).toMap();
            QCOMPARE(row.value(QStringLiteral("path")).toString(), path);
            QCOMPARE(titlesOfTags(row.value(QStringLiteral("tags"))),
                QStringList { path == report ? QStringLiteral("报告") : QStringLiteral("计划") });
        }
        SqliteDatabase db = openMetadataStore();
        QCOMPARE(
            readFileMetadata(db.get(), report).value(QStringLiteral("id")).toString(), QStringLiteral("id-report"));
        QCOMPARE(readFileMetadata(db.get(), plan).value(QStringLiteral("id")).toString(), QStringLiteral("id-plan"));
        QCOMPARE(readFileMetadata(db.get(), gone.toCaseFolded()).value(QStringLiteral("id")).toString(),
            QStringLiteral("id-gone"));
        // The complete set of keys is compared, so a folded row left over beside a rekeyed one
        // would be noticed. The two found entries now have their real spelling and the vanished
        // one is still folded.
        QStringList keys { gone.toCaseFolded(), plan, report };
        keys.sort();
        QCOMPARE(test::sqliteTool(store, QStringLiteral("SELECT path FROM file_meta ORDER BY path;")),
            keys.join(u'\n').toUtf8() + '\n');
        // Listing the root of the gone entry's folder changes nothing of it.
        QVERIFY(fileQuery(fixture.root(), { { QStringLiteral("recursive"), true } }, 0, 100, {})
                    .value(QStringLiteral("ok"))
                    .toBool());
        QCOMPARE(readFileMetadata(db.get(), gone.toCaseFolded()).value(QStringLiteral("id")).toString(),
            QStringLiteral("id-gone"));
    }

    // A store made when keys were case-folded may hold an entry's record
    // under its own key beside the folded twin: the entry keeps its own
    // record, id and tags, and gains the twin's other tags.
    void foldedTwinAddsToTheExactRecord()
    {
        if (!namesDifferInCase())
            QSKIP("file names ignore case here: keys stay case-folded");
        FilesHomeFixture fixture;
        const QString upper = fixture.writeFile(QStringLiteral("Docs/Case.txt"), "A");
        const QString store = fixture.home() + QStringLiteral("/metadata.sqlite");
        QVERIFY(QDir().mkpath(fixture.home()));
        // The two rows share one tag and differ in the other, and only the folded twin has a
        // description. This shows in one record what is merged, what is dropped as a duplicate and
        // what is filled in.
        test::sqliteTool(store,
            fileStoreSchema()
                + QStringLiteral("INSERT INTO file_meta VALUES('%1','id-own','{\"tags\":[{\"title\":\"自己\"},"
                                 "{\"title\":\"共有\"}]}');")
                      .arg(upper)
                + QStringLiteral("INSERT INTO file_meta VALUES('%1','id-twin','{\"tags\":[{\"title\":\"共有\"},"
                                 "{\"title\":\"折叠\"}],\"description\":\"旧说明\"}');")
                      .arg(upper.toCaseFolded()));
        SqliteDatabase db = openMetadataStore();
        const QVariantMap record = readFileMetadata(db.get(), upper);
        QCOMPARE(record.value(QStringLiteral("id")).toString(), QStringLiteral("id-own"));
        // The entry's own tags come first in their order, then those of the twin that are new: 自己
        // and 共有, then 折叠. The shared 共有 appears once.
        QCOMPARE(titlesOfTags(record.value(QStringLiteral("tags"))),
            (QStringList { QStringLiteral("自己"), QStringLiteral("共有"), QStringLiteral("折叠") }));
        // The entry had no description, so it takes the twin's. The count below falls from two to
        // one, since the twin's row goes once its content has been taken over.
        QCOMPARE(record.value(QStringLiteral("description")).toString(), QStringLiteral("旧说明"));
        QCOMPARE(test::sqliteTool(store, QStringLiteral("SELECT count(*) FROM file_meta;")), QByteArray("1\n"));
    }

    // A files home that cannot be written (a read-only share) holding a
    // store in write-ahead-log mode, still folded: listings read it as it
    // stands, where SQLite would refuse even a read, and find the records
    // whose key is their path; once writable, the store is upgraded.
    void readOnlyHomeIsReadAsItStands()
    {
        FilesHomeFixture fixture;
        const QString lower = fixture.writeFile(QStringLiteral("docs/plain.txt"), "p");
        const QString upper = fixture.writeFile(QStringLiteral("docs/Upper.txt"), "u");
        const QString store = fixture.home() + QStringLiteral("/metadata.sqlite");
        QVERIFY(QDir().mkpath(fixture.home()));
        // The first record is stored under its exact path and the second under its folded one, so
        // before an upgrade only the first can be found where case counts. Log mode is set first,
        // so the file is already marked with it when it is read in the locked home.
        test::sqliteTool(store,
            QStringLiteral("PRAGMA journal_mode=WAL;") + fileStoreSchema()
                + QStringLiteral("INSERT INTO file_meta VALUES('%1','id-lower','{\"tags\":[{\"title\":\"小写\"}]}');")
                      .arg(lower)
                + foldedRow(upper, "id-upper", QStringLiteral("大写")));
        // Reduces a listing to sorted "name:tags" lines, so the test does not depend on the order
        // of rows. Capitals sort before small letters, which puts Upper.txt ahead of plain.txt.
        const auto tagsOfRows = [](const QVariantMap &listed) {
            QStringList rows;
            for (const QVariant &item : listed.value(QStringLiteral("items")).toList())
                rows.append(item.toMap().value(QStringLiteral("name")).toString() + u':'
                    + titlesOfTags(item.toMap().value(QStringLiteral("tags"))).join(u','));
            rows.sort();
            return rows;
        };
        {
            // Making a folder unwritable has no effect for some users, such as root, so the test
            // is skipped when the lock does not take hold.
            const test::UnwritableFolder readOnly(fixture.home());
            if (!readOnly.active())
                QSKIP("the files home stays writable here");
            const QVariantMap listed = fileQuery(QFileInfo(lower).absolutePath(), {}, 0, 100, {});
            QVERIFY2(listed.value(QStringLiteral("ok")).toBool(), test::describe(listed).constData());
            // Where names differ in case, the folded key is no path.
            QCOMPARE(tagsOfRows(listed),
                (QStringList {
                    QStringLiteral("Upper.txt:") + (namesDifferInCase() ? QString() : QStringLiteral("大写")),
                    QStringLiteral("plain.txt:小写") }));
            SqliteDatabase reader = openMetadataReader(store);
            QCOMPARE(readFileMetadata(reader.get(), lower).value(QStringLiteral("id")).toString(),
                QStringLiteral("id-lower"));
            // Reading a database in log mode normally creates -wal and -shm files beside it.
            // Finding the database alone, with a reader still open, shows that it was read without
            // them.
            QCOMPARE(QDir(fixture.home()).entryList(QDir::Files), QStringList { QStringLiteral("metadata.sqlite") });
        }
        // The block has ended and the home is writable again, so this listing can upgrade the
        // store and Upper.txt shows its tag on both kinds of file system.
        const QVariantMap listed = fileQuery(QFileInfo(lower).absolutePath(), {}, 0, 100, {});
        QCOMPARE(
            tagsOfRows(listed), (QStringList { QStringLiteral("Upper.txt:大写"), QStringLiteral("plain.txt:小写") }));
    }

    void moveAndCopySubtrees()
    {
        FilesHomeFixture fixture;
        SqliteDatabase db = openMetadataStore();
        // Each record carries its own original path as its tag, so after a move the content tells
        // where it came from.
        for (const QString &p : { QStringLiteral("/a/b"), QStringLiteral("/a/b/x/y.txt"), QStringLiteral("/a/bc"),
                 QStringLiteral("/a/😀/z") })
            writeFileMetadata(db.get(), p, { { QStringLiteral("tags"), QVariantList { p } } });
        const QString oldId
            = readFileMetadata(db.get(), QStringLiteral("/a/b/x/y.txt")).value(QStringLiteral("id")).toString();
        // With false as the last argument the records are moved: they keep their ids and leave
        // nothing at the old path. The sibling "/a/bc" must stay although its path begins with
        // "/a/b".
        moveFileMetadata(db.get(), QStringLiteral("/a/b"), QStringLiteral("/a/c"), false);
        QCOMPARE(
            readFileMetadata(db.get(), QStringLiteral("/a/c/x/y.txt")).value(QStringLiteral("id")).toString(), oldId);
        QVERIFY(readFileMetadata(db.get(), QStringLiteral("/a/b/x/y.txt")).isEmpty());
        QVERIFY(!readFileMetadata(db.get(), QStringLiteral("/a/bc")).isEmpty());
        // With true the records are copied: the source stays, and the copies get new ids, because
        // two entries must not share one.
        moveFileMetadata(db.get(), QStringLiteral("/a/c"), QStringLiteral("/q"), true);
        QVERIFY(!readFileMetadata(db.get(), QStringLiteral("/a/c/x/y.txt")).isEmpty());
        QVERIFY(
            readFileMetadata(db.get(), QStringLiteral("/q/x/y.txt")).value(QStringLiteral("id")).toString() != oldId);
        // Characters outside the Basic Multilingual Plane count as one code
        // point in SQLite's substr.
        moveFileMetadata(db.get(), QStringLiteral("/a/😀"), QStringLiteral("/a/🎀"), false);
        QCOMPARE(readFileMetadata(db.get(), QStringLiteral("/a/🎀/z")).value(QStringLiteral("tags")).toList().value(0),
            QVariant(QStringLiteral("/a/😀/z")));
    }

    void moveLimit()
    {
        FilesHomeFixture fixture;
        SqliteDatabase db = openMetadataStore();
        // The recursion yields 1 to 99999, so with the row for "/big" itself there are 100,000
        // records, which the first count below takes as exactly the limit.
        execSql(db.get(),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<99999) "
                           "INSERT INTO file_meta SELECT '/big/'||i, 'id'||i, '{}' FROM n;"
                           "INSERT INTO file_meta VALUES('/big','root','{}');"));
        // The move has to work inside a transaction that its caller has opened. SQLite does not
        // nest BEGIN, so a plain BEGIN inside the move would fail here.
        execSql(db.get(), QStringLiteral("BEGIN;"));
        moveFileMetadata(db.get(), QStringLiteral("/big"), QStringLiteral("/moved"), false);
        execSql(db.get(), QStringLiteral("COMMIT;"));
        QCOMPARE(countFileMetadata(db.get(), QStringLiteral("/moved"), kMetadataMoveLimit), kMetadataMoveLimit);
        // One more row makes 100,001. The count then answers the limit plus one, which is how a
        // caller tells "too many" from "exactly full".
        execSql(db.get(), QStringLiteral("INSERT INTO file_meta VALUES('/moved/extra','x','{}');"));
        QCOMPARE(countFileMetadata(db.get(), QStringLiteral("/moved"), kMetadataMoveLimit), kMetadataMoveLimit + 1);
        QCOMPARE(codeOf([&] { moveFileMetadata(db.get(), QStringLiteral("/moved"), QStringLiteral("/again"), false); }),
            QStringLiteral("metadata_move_limit"));
        // A refused move must change nothing: the source still has its records and the target has
        // none.
        QCOMPARE(countFileMetadata(db.get(), QStringLiteral("/moved"), kMetadataMoveLimit), kMetadataMoveLimit + 1);
        QCOMPARE(countFileMetadata(db.get(), QStringLiteral("/again"), kMetadataMoveLimit), 0);
    }

    void defaultLibrary()
    {
        const QVariantList groups = defaultTagGroups();
        QCOMPARE(groups.size(), 6);
        int tags = 0;
        for (const QVariant &group : groups) {
            tags += group.toMap().value(QStringLiteral("tags")).toList().size();
            // Comparing with QVariant(false) demands that the key is present. A missing key would
            // give an invalid variant, which is not equal, and paletteMigration shows that a tag
            // without this key is treated differently.
            for (const QVariant &tag : group.toMap().value(QStringLiteral("tags")).toList())
                QCOMPARE(tag.toMap().value(QStringLiteral("custom")), QVariant(false));
        }
        QCOMPARE(tags, 32);
        QCOMPARE(groups.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("smart-tags"));
        QVERIFY(groups.first().toMap().value(QStringLiteral("readOnly")).toBool());
        // The whole library passes the tag rules it imposes on others.
        for (const QVariant &group : groups)
            normalizeTags(group.toMap().value(QStringLiteral("tags")).toList());
    }

    void normalizeTagsRules_data()
    {
        // A row with an empty expected list has only its code checked, because for long titles or
        // refused input there is no result worth spelling out.
        QTest::addColumn<QVariantList>("tags");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariantList>("expected");
        const auto tag = [](const QString &title) { return QVariantMap { { QStringLiteral("title"), title } }; };
        // What a tag with only a title becomes: the title is trimmed and the two default colours
        // are filled in.
        const QVariantMap plain { { QStringLiteral("title"), QStringLiteral("word") },
            { QStringLiteral("color"), QStringLiteral("#f5f7fa") },
            { QStringLiteral("textColor"), QStringLiteral("#17233b") } };
        QTest::newRow("trimmed") << QVariantList { tag(QStringLiteral(" word ")) } << QString()
                                 << QVariantList { plain };
        QTest::newRow("inner space") << QVariantList { tag(QStringLiteral("a b")) } << QStringLiteral("invalid_tag")
                                     << QVariantList();
        QTest::newRow("number sign") << QVariantList { tag(QStringLiteral("#1")) } << QStringLiteral("invalid_tag")
                                     << QVariantList();
        QTest::newRow("percent") << QVariantList { tag(QStringLiteral("5%")) } << QStringLiteral("invalid_tag")
                                 << QVariantList();
        QTest::newRow("ideographic space")
            << QVariantList { tag(QStringLiteral("a\u3000b")) } << QStringLiteral("invalid_tag") << QVariantList();
        // Titles that differ only in case count as one tag. The later one is dropped without an
        // error and the first spelling stays.
        QTest::newRow("case duplicate") << QVariantList { tag(QStringLiteral("word")), tag(QStringLiteral("WORD")) }
                                        << QString() << QVariantList { plain };
        QVariantMap fiveDigits = tag(QStringLiteral("x"));
        fiveDigits.insert(QStringLiteral("color"), QStringLiteral("#12345"));
        QTest::newRow("five digits") << QVariantList { fiveDigits } << QStringLiteral("invalid_color")
                                     << QVariantList();
        // A colour that is present but empty is an error, while a missing one gets the default. A
        // caller without a colour must therefore leave the key out.
        QVariantMap emptyColor = tag(QStringLiteral("x"));
        emptyColor.insert(QStringLiteral("textColor"), QString());
        QTest::newRow("empty colour") << QVariantList { emptyColor } << QStringLiteral("invalid_color")
                                      << QVariantList();
        // Every one of these titles is invalid by itself, yet the expected code is too_many_tags,
        // so the number of tags has to be checked before their content.
        QVariantList many;
        for (int i = 0; i < 257; ++i)
            many.append(tag(QStringLiteral("#bad")));
        QTest::newRow("257 tags") << many << QStringLiteral("too_many_tags") << QVariantList();
        QTest::newRow("120 units") << QVariantList { tag(QString(60, u'x') + QString(60, u'y')) } << QString()
                                   << QVariantList();
        QTest::newRow("121 units") << QVariantList { tag(QString(121, u'x')) } << QStringLiteral("invalid_tag")
                                   << QVariantList();
        // An emoji takes two UTF-16 units, so 60 of them make 120 and pass, and 61 make 122 and
        // fail. The limit of 120 counts units as QString::size does, not visible characters.
        QString emoji;
        for (int i = 0; i < 60; ++i)
            emoji += QStringLiteral("😀");
        QTest::newRow("60 emoji") << QVariantList { tag(emoji) } << QString() << QVariantList();
        QTest::newRow("61 emoji") << QVariantList { tag(emoji + QStringLiteral("😀")) } << QStringLiteral("invalid_tag")
                                  << QVariantList();
    }
    void normalizeTagsRules()
    {
        QFETCH(QVariantList, tags);
        QFETCH(QString, code);
        QFETCH(QVariantList, expected);
        QVariantList result;
        // When normalizeTags throws, the assignment does not happen and result stays empty, so the
        // code is what tells a refusal from an empty result.
        QCOMPARE(codeOf([&] { result = normalizeTags(tags); }), code);
        if (!expected.isEmpty())
            QCOMPARE(result, expected);
    }

    void editTokens()
    {
        const QVariantMap group = defaultTagGroups().value(1).toMap();
        QVariantMap tag = group.value(QStringLiteral("tags")).toList().value(0).toMap();
        // An empty tag asks for the token of the group itself. The last argument decides whether
        // that token also covers the colours of the group's tags.
        const QString groupToken = editStateToken(group, {}, false);
        const QString recolor = editStateToken(group, {}, true);
        const QString tagToken = editStateToken(group, tag, false);
        // A SHA-256 digest written as hex has 64 digits; unlike the folder keys, it is not
        // shortened.
        QCOMPARE(groupToken.size(), 64);
        // Once a tag is given, the last argument makes no difference, since the token then covers
        // that one tag.
        QCOMPARE(editStateToken(group, tag, true), tagToken);
        tag.insert(QStringLiteral("description"), QStringLiteral("changed"));
        QVERIFY(editStateToken(group, tag, false) != tagToken);
        QVariantMap recoloured = group;
        QVariantList tags = group.value(QStringLiteral("tags")).toList();
        // Variant maps and lists are values, so each level is a copy. The changed tag must be put
        // back into the list and the list into the group, or the change would be lost.
        QVariantMap first = tags.first().toMap();
        first.insert(QStringLiteral("color"), QStringLiteral("#000000"));
        tags[0] = first;
        recoloured.insert(QStringLiteral("tags"), tags);
        // Recolouring a tag leaves the plain group token as it was, so an edit of the group alone
        // does not become stale. The token that covers the tag colours has to change.
        QCOMPARE(editStateToken(recoloured, {}, false), groupToken);
        QVERIFY(editStateToken(recoloured, {}, true) != recolor);
    }

    // A tag's token is the SHA-256 of its snapshot as compact JSON with
    // sorted keys, whatever its texts hold: the texts written as they are
    // and those the writer escapes (or takes apart, as a surrogate pair).
    void tagTokensFollowTheirSnapshot_data()
    {
        // The group id is a variant and not a string because its type reaches the JSON: the id 7
        // is written as a number, without quotes.
        QTest::addColumn<QVariant>("groupId");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QVariantMap>("tag");
        const auto tag = [](const QString &title, const QVariant &description) {
            QVariantMap made { { QStringLiteral("title"), title }, { QStringLiteral("color"), QStringLiteral("#edf5ff") },
                { QStringLiteral("textColor"), QStringLiteral("#0866e6") } };
            // Without a description the key is left out altogether. The snapshot below reads a
            // missing one as empty text, so both must give the same token.
            if (description.isValid())
                made.insert(QStringLiteral("description"), description);
            return made;
        };
        const QVariant none;
        QTest::newRow("plain") << QVariant(QStringLiteral("g1")) << false << tag(QStringLiteral("urgent"), none);
        QTest::newRow("chinese, read-only group")
            << QVariant(QStringLiteral("组")) << true << tag(QStringLiteral("稍后"), QStringLiteral("说明"));
        QTest::newRow("emoji") << QVariant(QStringLiteral("g1")) << false
                               << tag(QStringLiteral("a"), QStringLiteral("ok 😀"));
        QTest::newRow("quote and backslash")
            << QVariant(QStringLiteral("g1")) << false << tag(QStringLiteral("a"), QStringLiteral("say \"x\" \\ y"));
        QTest::newRow("controls and DEL") << QVariant(QStringLiteral("g1")) << false
                                          << tag(QStringLiteral("a"), QStringLiteral("l1\nl2\t\x01\x7f"));
        // Half of a surrogate pair has no valid UTF-8 form, so the token must replace or escape it
        // exactly as Qt's JSON writer does.
        QTest::newRow("lone surrogate") << QVariant(QStringLiteral("g1")) << false
                                        << tag(QStringLiteral("a"), QString(QChar(0xd800)));
        QTest::newRow("number id") << QVariant(7) << false << tag(QStringLiteral("a"), none);
        // Unlike the id, a numeric description is turned into text first, so 12 enters the
        // snapshot as the string "12".
        QTest::newRow("number description") << QVariant(QStringLiteral("g1")) << false << tag(QStringLiteral("a"), 12);
        QTest::newRow("slash, ampersand, angle") << QVariant(QStringLiteral("a/b")) << false
                                                 << tag(QStringLiteral("<b>&</b>"), QStringLiteral("x/y"));
    }
    void tagTokensFollowTheirSnapshot()
    {
        QFETCH(QVariant, groupId);
        QFETCH(bool, readOnly);
        QFETCH(QVariantMap, tag);
        const QVariantMap group { { QStringLiteral("id"), groupId }, { QStringLiteral("readOnly"), readOnly },
            { QStringLiteral("title"), QStringLiteral("组") }, { QStringLiteral("tags"), QVariantList { tag } } };
        // The title comes from the tag; the group gives only its id and its readOnly flag, so
        // renaming a group leaves its tag tokens valid. QVariantMap keeps its keys sorted: color,
        // description, id, readOnly, textColor, title.
        const QVariantMap snapshot { { QStringLiteral("id"), groupId }, { QStringLiteral("readOnly"), readOnly },
            { QStringLiteral("title"), tag.value(QStringLiteral("title")).toString() },
            { QStringLiteral("description"), tag.value(QStringLiteral("description")).toString() },
            { QStringLiteral("color"), tag.value(QStringLiteral("color")).toString() },
            { QStringLiteral("textColor"), tag.value(QStringLiteral("textColor")).toString() } };
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(snapshot)).toJson(QJsonDocument::Compact);
        const QString expected
            = QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
        QCOMPARE(editStateToken(group, tag, false), expected);
        QCOMPARE(editStateToken(group, tag, true), expected);
    }

    void paletteMigration_data()
    {
        // A tag is recoloured only when its title, its colours and its custom key are all as first
        // delivered. Each row after the first changes one of them, and the tag must then keep its
        // colours.
        QTest::addColumn<QString>("todoTitle");
        QTest::addColumn<QString>("todoTextColor");
        QTest::addColumn<bool>("hasCustom");
        QTest::addColumn<bool>("recoloured");
        // The capitals in this colour, and in those of the group below, show that colours are
        // compared without regard to case.
        QTest::newRow("old colours") << QStringLiteral("待办") << QStringLiteral("#0866E6") << true << true;
        QTest::newRow("renamed by the user")
            << QStringLiteral("我的待办") << QStringLiteral("#0866e6") << true << false;
        QTest::newRow("black title") << QStringLiteral("待办") << QStringLiteral("#000000") << true << false;
        QTest::newRow("no custom key") << QStringLiteral("待办") << QStringLiteral("#0866e6") << false << false;
    }
    void paletteMigration()
    {
        QFETCH(QString, todoTitle);
        QFETCH(QString, todoTextColor);
        QFETCH(bool, hasCustom);
        QFETCH(bool, recoloured);
        FilesHomeFixture fixture;
        SqliteDatabase db = openMetadataStore();
        QVariantMap tag { { QStringLiteral("title"), todoTitle },
            { QStringLiteral("color"), QStringLiteral("#E8F2FF") }, { QStringLiteral("textColor"), todoTextColor } };
        if (hasCustom)
            tag.insert(QStringLiteral("custom"), false);
        const QVariantMap group { { QStringLiteral("id"), QStringLiteral("todo-workflow") },
            { QStringLiteral("title"), QStringLiteral("待办流程") },
            { QStringLiteral("color"), QStringLiteral("#f5f7fa") },
            { QStringLiteral("textColor"), QStringLiteral("#17233B") },
            { QStringLiteral("tags"), QVariantList { tag } } };
        // Has the same old colours under an id that is not one of the built-in groups, so the
        // migration must leave it alone.
        const QVariantMap foreign { { QStringLiteral("id"), QStringLiteral("mine") },
            { QStringLiteral("color"), QStringLiteral("#f5f7fa") },
            { QStringLiteral("textColor"), QStringLiteral("#17233b") } };
        writeFileSetting(
            db.get(), QStringLiteral("groups"), QVariantList { defaultTagGroups().first(), group, foreign });
        migrateTagPalette(db.get());
        const QVariantList groups = readFileSetting(db.get(), QStringLiteral("groups")).toList();
        const QVariantMap migrated = groups.value(1).toMap();
        // The group's own colour changes in every row, also where its tag is left as it is: the
        // two are judged separately.
        QCOMPARE(migrated.value(QStringLiteral("color")).toString(), QStringLiteral("#008000"));
        QCOMPARE(groups.value(2).toMap(), foreign);
        const QVariantMap migratedTag = migrated.value(QStringLiteral("tags")).toList().first().toMap();
        // An untouched tag keeps its colour letter for letter; the capitals must not be normalised
        // on the way through.
        QCOMPARE(migratedTag.value(QStringLiteral("color")).toString(),
            recoloured ? QStringLiteral("#008000") : QStringLiteral("#E8F2FF"));
        // The migration counts as one change of the store. The plain setting writes in this test
        // do not raise the number, as it is still 1 after the second one below.
        QCOMPARE(readFileStoreRevision(db.get()), 1);
        // Migrated once: old colours written later stay.
        writeFileSetting(db.get(), QStringLiteral("groups"), QVariantList { group });
        migrateTagPalette(db.get());
        QCOMPARE(readFileSetting(db.get(), QStringLiteral("groups")).toList().first().toMap(), group);
        QCOMPARE(readFileStoreRevision(db.get()), 1);
    }

    void preferencesLoad()
    {
        FilesHomeFixture fixture;
        const QVariantMap first = loadFilePreferences();
        QVERIFY2(first.value(QStringLiteral("ok")).toBool(), test::describe(first).constData());
        QCOMPARE(first.value(QStringLiteral("groups")).toList().size(), 6);
        // The first load also settles the palette, but with no stored groups to recolour the
        // revision stays at 0.
        QCOMPARE(first.value(QStringLiteral("revision")).toLongLong(), 0);
        QVERIFY(first.value(QStringLiteral("recent")).toList().isEmpty());
        // Edit states are keyed by group id, and each holds its tags' tokens in a map of its own.
        // Loading again without a change must give equal tokens, or an edit based on the first
        // load would be refused.
        const QVariantMap states = first.value(QStringLiteral("editStates")).toMap();
        QCOMPARE(states.size(), 6);
        QCOMPARE(states.value(QStringLiteral("ratings")).toMap().value(QStringLiteral("tags")).toMap().size(), 5);
        QCOMPARE(loadFilePreferences().value(QStringLiteral("editStates")), first.value(QStringLiteral("editStates")));
        // The palette marker is the only setting written. The default groups are answered without
        // being stored, so the database holds groups only after somebody has saved them.
        QCOMPARE(test::sqliteTool(fixture.home() + QStringLiteral("/metadata.sqlite"),
                     QStringLiteral("SELECT key, CAST(value AS TEXT) FROM file_settings ORDER BY key;")),
            QByteArray("tagPalette|{\"version\":2}\n"));
        // A store that cannot be opened answers the error and frees the lock.
        QFile::remove(fixture.home() + QStringLiteral("/metadata.sqlite"));
        // A folder now stands where the database file should be, so SQLite cannot open it,
        // whatever rights the user running the test has.
        QVERIFY(QDir().mkpath(fixture.home() + QStringLiteral("/metadata.sqlite")));
        const QVariantMap failed = loadFilePreferences();
        QCOMPARE(failed.value(QStringLiteral("ok")), QVariant(false));
        // Two entries means ok and one more: a failed load must not pass on half-filled groups or
        // tokens.
        QCOMPARE(failed.size(), 2);
        // tryLock succeeds only if the failed load has released the mutex. It then holds the mutex
        // itself, so it must be unlocked again.
        QVERIFY(fileStoreMutex().tryLock());
        fileStoreMutex().unlock();
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included after
// this because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestFileStore)
#include "tst_filestore.moc"

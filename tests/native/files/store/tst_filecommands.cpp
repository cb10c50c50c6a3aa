// The file command catalogue and dispatcher and every command on real files.
#include "files/store/filecommand.h"
#include "files/store/filecommandcatalog.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filetaglibrary.h"
#include "filestorefixture.h"
#include "programrunner.h"
#include "nonregularfiles.h"
#include "unreadablefolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;

namespace {

// Puts fileCommand's last two arguments the other way round, because tests choose the workspace
// more often than a revision. With unbound left at true the workspace has no project, so project
// files are read-only to the command. A revision of -1 states no expectation: calls go through
// with it after the store has moved on, whereas a revision of 0 on a store at 1 is a conflict.
QVariantMap run(const QString &name, const QVariantMap &args, bool unbound = true, qint64 revision = -1)
{
    return fileCommand(name, args, revision, unbound);
}

// Returns an empty text for a successful result, so a comparison with QString() asserts success
// and a comparison with a code asserts that exact refusal. An absent "ok" reads as false, which
// means an empty map is not taken for a success by way of the flag.
QString errorOf(const QVariantMap &result)
{
    return result.value(QStringLiteral("ok")).toBool() ? QString() : result.value(QStringLiteral("error")).toString();
}

// Gives each tag a title and nothing else, so colours and descriptions are left to the command.
// One title "x" becomes tags = [ { title: "x" } ].
QVariantMap tagsArg(const QStringList &titles)
{
    QVariantList tags;
    for (const QString &title : titles)
        tags.append(QVariantMap { { QStringLiteral("title"), title } });
    return { { QStringLiteral("tags"), tags } };
}

// Reads the tags back through a connection of its own instead of trusting what the command
// returned. A path without a record gives an empty list, which the tests use to prove that a
// record moved away or was not inherited.
QStringList tagTitles(const QString &path)
{
    SqliteDatabase db = openMetadataStore();
    return titlesOfTags(readFileMetadata(db.get(), path).value(QStringLiteral("tags")));
}

// Asks the store itself, so a test can tell a revision that was really written from one that a
// result merely reports.
qint64 revisionNow()
{
    SqliteDatabase db = openMetadataStore();
    return readFileStoreRevision(db.get());
}

// Runs unbound and without an expected revision, since it passes neither to run. The mode is
// handed on unchecked, which lets a test send a wrong one such as "toggle".
QVariantMap applyTags(const QStringList &paths, const QStringList &titles, const QString &mode = QStringLiteral("add"))
{
    QVariantMap args = tagsArg(titles);
    args.insert(QStringLiteral("paths"), paths);
    args.insert(QStringLiteral("mode"), mode);
    return run(QStringLiteral("files.tags.apply"), args);
}

// Keeps one value per item, in item order, and turns an absent field into an empty text. Positions
// therefore stay aligned: an error list of { code, "" } means that the first item failed and the
// second did not.
QStringList itemField(const QVariantMap &result, const char *key)
{
    QStringList values;
    for (const QVariant &item : result.value(QStringLiteral("items")).toList())
        values.append(item.toMap().value(QLatin1String(key)).toString());
    return values;
}

// Describes one feature of project p1 in layer roads. Only the feature id can be varied, so two
// contexts made here differ in nothing else, and a link made for f1 but resolved with f2 must fail
// on the feature and not on the project.
QVariantMap featureContext(const QString &feature = QStringLiteral("f1"))
{
    return { { QStringLiteral("projectPath"), QStringLiteral("/projects/city.tessary") },
        { QStringLiteral("projectId"), QStringLiteral("p1") },
        { QStringLiteral("projectName"), QStringLiteral("城市") },
        { QStringLiteral("layerId"), QStringLiteral("roads") }, { QStringLiteral("layerName"), QStringLiteral("道路") },
        { QStringLiteral("featureId"), feature }, { QStringLiteral("featureName"), QStringLiteral("中山路") } };
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and one with a matching _data
// slot once per row. Tests that touch the store build their own FilesHomeFixture, so expectations
// such as a first revision of 1 or a group count of 11 do not depend on what ran before.
class TestFileCommands : public QObject
{
    Q_OBJECT
private slots:
    void catalogue()
    {
        // The checks on the catalogue need no files home, because the schemas are read without
        // running a command.
        const QVariantList list = fileCommandSchemas();
        QCOMPARE(list.size(), 16);
        QSet<QString> names;
        // The "directory" property of the first command serves as the reference: wherever another
        // command takes a directory, the loop expects the identical schema. A command put first
        // without that property would leave an empty reference and fail the others.
        const QVariantMap directory = list.first()
                                          .toMap()
                                          .value(QStringLiteral("inputSchema"))
                                          .toMap()
                                          .value(QStringLiteral("properties"))
                                          .toMap()
                                          .value(QStringLiteral("directory"))
                                          .toMap();
        for (const QVariant &entry : list) {
            const QVariantMap map = entry.toMap();
            const QVariantMap schema = map.value(QStringLiteral("inputSchema")).toMap();
            names.insert(map.value(QStringLiteral("name")).toString());
            QCOMPARE(map.value(QStringLiteral("version")).toInt(), 1);
            // Compared as a QVariant and not through toBool(), because a missing key would also
            // read as false there. The schema has to say explicitly that extra arguments are
            // refused.
            QCOMPARE(schema.value(QStringLiteral("additionalProperties")), QVariant(false));
            const QVariantMap properties = schema.value(QStringLiteral("properties")).toMap();
            if (properties.contains(QStringLiteral("directory")))
                QCOMPARE(properties.value(QStringLiteral("directory")).toMap(), directory);
        }
        // The set drops repeated names, so 16 here together with 16 list entries proves that no
        // two commands share a name.
        QCOMPARE(names.size(), 16);
        // The entry is picked by its position, so inserting a command before it or reordering the
        // catalogue moves this check to another schema. The sizes agree with what libraryEdits
        // sends: action, groupId, title, tags and color every time, which makes five, and
        // expectedState, textColor and applyToAll now and then, which makes eight.
        const QVariantMap edit = list.value(13).toMap().value(QStringLiteral("inputSchema")).toMap();
        QCOMPARE(edit.value(QStringLiteral("properties")).toMap().size(), 8);
        QCOMPARE(edit.value(QStringLiteral("required")).toList().size(), 5);
        QCOMPARE(edit.value(QStringLiteral("properties"))
                     .toMap()
                     .value(QStringLiteral("action"))
                     .toMap()
                     .value(QStringLiteral("enum"))
                     .toList()
                     .size(),
            10);
        // Removing an entry from one returned list must not show in the next one. The comparison
        // with the first list also fails if two calls build the catalogue in a different order.
        QVariantList changed = fileCommandSchemas();
        changed.removeFirst();
        QCOMPARE(fileCommandSchemas(), list);
    }

    // Several rows break more than one rule at once. The code they expect then fixes the order in
    // which the checks run, so moving a check in the dispatcher shows up here even if every check
    // still exists.
    void frameChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("code");
        const auto s = [](const char *t) { return QString::fromUtf8(t); };
        QTest::newRow("unknown command") << s("files.nope") << QVariantMap { { s("x"), 1 } } << s("unknown_command");
        // Three things could be wrong here, but the unknown argument has to win. If the path were
        // looked at first, the missing file would be reported in its place.
        QTest::newRow("extra argument before a later failure")
            << s("files.rename") << QVariantMap { { s("path"), s("/no/such") }, { s("name"), s("a") }, { s("zzz"), 1 } }
            << s("unknown_argument");
        // The path has the wrong type and the name is absent. Missing arguments are reported
        // before types are compared, so the number goes unmentioned.
        QTest::newRow("missing before type")
            << s("files.rename") << QVariantMap { { s("path"), 5 } } << s("missing_argument");
        // The same wrong path as in the row above, now with the name present, so the check gets as
        // far as the types.
        QTest::newRow("number for a string")
            << s("files.rename") << QVariantMap { { s("path"), 5 }, { s("name"), s("a") } }
            << s("invalid_argument_type");
        // QVariant would convert the text "true" to a boolean without complaint. The row makes
        // sure that the declared type is compared and nothing is converted, as a guessed "move"
        // would decide whether the source survives.
        QTest::newRow("text for a boolean") << s("files.copyMove")
                                            << QVariantMap { { s("paths"), QStringList { s("/tmp") } },
                                                   { s("directory"), s("/tmp") }, { s("move"), s("true") } }
                                            << s("invalid_argument_type");
        // A path inside the virtual catalogue has no file of its own to trash, and it is refused
        // by its prefix even though nothing named x exists.
        QTest::newRow("virtual target") << s(
            "files.trash") << QVariantMap { { s("paths"), QStringList { s("tessary-files:/projects/x") } } }
                                        << s("catalog_folder_read_only");
        // In an unbound workspace the project rule answers first.
        // guardsOnProjectFilesAndStoreFiles sends the same directory from a bound workspace and
        // gets catalog_folder_read_only.
        QTest::newRow("virtual directory")
            << s("files.folder.create")
            << QVariantMap { { s("directory"), s("tessary-files:/projects/x") }, { s("name"), s("a") } }
            << s("project_files_read_only");
        // Preparing a feature's folder writes among the project files, so the tests that need such
        // a folder pass false for unbound.
        QTest::newRow("unbound entity prepare")
            << s("files.entity.prepare") << QVariantMap { { s("context"), featureContext() } }
            << s("project_files_read_only");
    }
    void frameChecks()
    {
        QFETCH(QString, name);
        QFETCH(QVariantMap, args);
        QFETCH(QString, code);
        FilesHomeFixture fixture;
        // Runs with the default unbound workspace, which the last two rows rely on for their code.
        const QVariantMap result = run(name, args);
        QCOMPARE(errorOf(result), code);
        // The exact size keeps a refusal small: a revision, an item list or a path added to it
        // would fail here. Callers can rely on the command name being echoed even for a command
        // that does not exist.
        QCOMPARE(result.size(), 3);
        QCOMPARE(result.value(QStringLiteral("command")).toString(), name);
    }

    void guardsOnProjectFilesAndStoreFiles()
    {
        FilesHomeFixture fixture;
        // Only a bound workspace may do this, hence the false at the end. The returned path is the
        // feature's attachment folder, which the rest of the test tries to change in forbidden
        // ways.
        const QVariantMap prepared
            = run(QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), featureContext() } }, false);
        QVERIFY2(prepared.value(QStringLiteral("ok")).toBool(), test::describe(prepared).constData());
        const QString entity = prepared.value(QStringLiteral("path")).toString();
        // Creates an empty attachment directly on disk. The temporary QFile is destroyed at the
        // end of the statement, which closes the file before a command sees it.
        QFile(entity + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);
        const QString doc = entity + QStringLiteral("/a.txt");
        // The default unbound workspace is what makes this fail: links renames an attachment from
        // a bound one and succeeds.
        QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                     { { QStringLiteral("path"), doc }, { QStringLiteral("name"), QStringLiteral("b.txt") } })),
            QStringLiteral("project_files_read_only"));
        QCOMPARE(errorOf(applyTags({ doc }, { QStringLiteral("x") })), QStringLiteral("project_files_read_only"));
        // Sent from a bound workspace, so the refusal comes from the folder itself: the
        // attachments in it may change, but the feature's root folder must stay for the project to
        // find.
        QCOMPARE(
            errorOf(run(QStringLiteral("files.trash"), { { QStringLiteral("paths"), QStringList { entity } } }, false)),
            QStringLiteral("cannot_modify_catalog_root"));
        // Moving an ancestor of the attachments folder would carry them away.
        QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                     { { QStringLiteral("path"), fixture.home() }, { QStringLiteral("name"), QStringLiteral("h2") } })),
            QStringLiteral("project_files_read_only"));
        // Copying out of the attachments is allowed.
        const QString out = fixture.makeFolder(QStringLiteral("out"));
        // With move set to false the attachment is only read, so even an unbound workspace may do
        // it. The success is checked on the item, since a command can be ok while an item in it
        // failed.
        const QVariantMap copied = run(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { doc } }, { QStringLiteral("directory"), out },
                { QStringLiteral("move"), false } });
        QCOMPARE(itemField(copied, "status"), QStringList { QStringLiteral("success") });
        // The ban covers new entries as well as changes to existing ones: an unbound workspace
        // cannot add a folder to the attachments.
        QCOMPARE(errorOf(run(QStringLiteral("files.folder.create"),
                     { { QStringLiteral("directory"), entity }, { QStringLiteral("name"), QStringLiteral("x") } })),
            QStringLiteral("project_files_read_only"));
        // A bound workspace meets the catalogue's own refusal instead.
        QCOMPARE(errorOf(run(QStringLiteral("files.folder.create"),
                     { { QStringLiteral("directory"), QStringLiteral("tessary-files:/projects/x") },
                         { QStringLiteral("name"), QStringLiteral("x") } },
                     false)),
            QStringLiteral("catalog_folder_read_only"));
        // The store's own databases are never renamed, moved or trashed.
        for (const QString &file : { QStringLiteral("/metadata.sqlite"), QStringLiteral("/metadata.sqlite-wal"),
                 QStringLiteral("/catalog.sqlite") }) {
            const QString path = fixture.home() + file;
            // Append creates the file where it is missing and leaves existing contents alone.
            // Opening metadata.sqlite with WriteOnly by itself would truncate the database that
            // the store is using. The file has to exist, or the refusal could be one for a missing
            // path.
            QFile(path).open(QIODevice::Append);
            // The workspace is bound here, so project_files_read_only cannot stem from the unbound
            // rule and must come from the file being one of the store's own. The -wal name shows
            // that SQLite's side files are covered too.
            QCOMPARE(errorOf(run(
                         QStringLiteral("files.trash"), { { QStringLiteral("paths"), QStringList { path } } }, false)),
                QStringLiteral("project_files_read_only"));
            QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                         { { QStringLiteral("path"), path }, { QStringLiteral("name"), QStringLiteral("z") } }, false)),
                QStringLiteral("project_files_read_only"));
        }
        // The refusals alone would not show that the disk stayed untouched, so the database is
        // looked up once more at the end.
        QVERIFY(QFileInfo::exists(fixture.home() + QStringLiteral("/metadata.sqlite")));
    }

    // Follows the store's revision through a change, a conflict, a read and a change without
    // effect. The steps build on one another: the numbers 1, 1, 1 and 2 hold only in this order.
    void revisions()
    {
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("work"));
        const QVariantMap first = run(QStringLiteral("files.folder.create"),
            { { QStringLiteral("directory"), dir }, { QStringLiteral("name"), QStringLiteral("a") } });
        // The first change to a fresh store takes the revision from 0 to 1, and the result carries
        // the new value for the caller's next request.
        QCOMPARE(first.value(QStringLiteral("revision")).toLongLong(), 1);
        // Expects revision 0 while the store is at 1, as a client would that has missed the folder
        // creation. The command must refuse and leave the revision where it was, which the next
        // lines check in the store.
        const QVariantMap stale = run(QStringLiteral("files.preferences.save"),
            { { QStringLiteral("key"), QStringLiteral("recent") }, { QStringLiteral("value"), QVariantList { 1 } } },
            true, 0);
        QCOMPARE(errorOf(stale), QStringLiteral("revision_conflict"));
        QCOMPARE(revisionNow(), 1);
        // Exporting writes a file but does not change the store, so it accepts the matching
        // revision 1 and hands the same number back. Raising it would make other clients' next
        // writes conflict for no reason.
        const QVariantMap exported = run(QStringLiteral("files.library.export"),
            { { QStringLiteral("destination"), fixture.root() + QStringLiteral("/lib.json") } }, true, 1);
        QCOMPARE(exported.value(QStringLiteral("revision")).toLongLong(), 1);
        QCOMPARE(revisionNow(), 1);
        // An unchanged tag apply still counts as a change of the store.
        const QVariantMap same
            = applyTags({ dir + QStringLiteral("/a") }, { QStringLiteral("x") }, QStringLiteral("clear"));
        // The folder had no tags to clear, so no path counts as changed, yet the revision still
        // goes from 1 to 2. "changed" counts entries and is no measure of whether the revision
        // moved.
        QCOMPARE(same.value(QStringLiteral("changed")).toInt(), 0);
        QCOMPARE(same.value(QStringLiteral("revision")).toLongLong(), 2);
    }

    // An empty code marks a row that must succeed. The expected file name and bytes are read for
    // those rows only, so the failing rows leave them empty.
    void createFoldersAndFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        // The suffix is added because the name has none. The content must arrive as plain UTF-8
        // with no byte order mark and no added line end: two ASCII bytes and two characters of
        // three bytes each, eight in all.
        QTest::newRow("md appended") << QStringLiteral("notes") << QStringLiteral("md") << QStringLiteral("# 标题")
                                     << QString() << QStringLiteral("notes.md")
                                     << QByteArray("# \xe6\xa0\x87\xe9\xa2\x98");
        // The suffix is recognised whatever its case and kept as typed. Otherwise the file would
        // end up as notes.MD.md.
        QTest::newRow("suffix kept") << QStringLiteral("notes.MD") << QStringLiteral("md") << QString() << QString()
                                     << QStringLiteral("notes.MD") << QByteArray();
        // Only the suffix that belongs to the kind counts as already there, so a.txt of kind md
        // keeps its .txt and gets .md behind it.
        QTest::newRow("other suffix") << QStringLiteral("a.txt") << QStringLiteral("md") << QString() << QString()
                                      << QStringLiteral("a.txt.md") << QByteArray();
        // The content is an address here and not the file's text: it is wrapped in the shortcut
        // format with CRLF line ends. The space in it is written as given, without percent
        // encoding.
        QTest::newRow("url") << QStringLiteral("site") << QStringLiteral("url")
                             << QStringLiteral("https://example.org/a b") << QString() << QStringLiteral("site.url")
                             << QByteArray("[InternetShortcut]\r\nURL=https://example.org/a b\r\n");
        // An address without a scheme is refused and not completed with a guessed one.
        QTest::newRow("url without scheme")
            << QStringLiteral("site") << QStringLiteral("url") << QStringLiteral("example.org")
            << QStringLiteral("invalid_url") << QString() << QByteArray();
        // Unlike suffixes, kinds are compared exactly: "txt" is accepted elsewhere in these tests,
        // "TXT" is not a kind.
        QTest::newRow("bad kind") << QStringLiteral("a") << QStringLiteral("TXT") << QString()
                                  << QStringLiteral("invalid_file_kind") << QString() << QByteArray();
        // 1048577 is 1024 * 1024 + 1. The letters are ASCII, one byte each in UTF-8, so the row
        // does not tell whether the limit counts characters or bytes.
        QTest::newRow("too large") << QStringLiteral("big") << QStringLiteral("txt") << QString(1048577, u'x')
                                   << QStringLiteral("content_too_large") << QString() << QByteArray();
        // The name is refused as typed, although the kind would have made it .localfm.txt on disk.
        QTest::newRow("reserved") << QStringLiteral(".localfm") << QStringLiteral("txt") << QString()
                                  << QStringLiteral("reserved_name") << QString() << QByteArray();
    }
    void createFoldersAndFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, content);
        QFETCH(QString, code);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("w"));
        const QVariantMap result = run(QStringLiteral("files.file.create"),
            { { QStringLiteral("directory"), dir }, { QStringLiteral("name"), name }, { QStringLiteral("kind"), kind },
                { QStringLiteral("content"), content } });
        QCOMPARE(errorOf(result), code);
        if (!code.isEmpty()) {
            // A refused creation must leave the folder empty. Hidden entries are listed too,
            // because a leftover temporary file with a leading dot would otherwise go unnoticed.
            QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
            return;
        }
        QCOMPARE(result.value(QStringLiteral("path")).toString(), dir + u'/' + fileName);
        QFile file(dir + u'/' + fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        // Repeating the very same request has to fail. Creating does not number its way around an
        // existing file the way copying does, so the caller learns that the name is taken.
        QCOMPARE(errorOf(run(QStringLiteral("files.file.create"),
                     { { QStringLiteral("directory"), dir }, { QStringLiteral("name"), name },
                         { QStringLiteral("kind"), kind }, { QStringLiteral("content"), content } })),
            QStringLiteral("name_conflict"));
    }

    void independentFolderThroughTheVirtualRoot()
    {
        FilesHomeFixture fixture;
        // States the precondition: the real folder behind the virtual root is not there yet, so
        // the command has to create it along with the new one.
        QVERIFY(!QFileInfo::exists(independentRoot()));
        const QVariantMap result = run(QStringLiteral("files.folder.create"),
            { { QStringLiteral("directory"), virtualRoot() }, { QStringLiteral("name"), QStringLiteral("资料") } });
        // The caller names the virtual root but gets back the real path below independentRoot(),
        // which other commands can then use directly.
        QCOMPARE(result.value(QStringLiteral("path")).toString(), independentRoot() + QStringLiteral("/资料"));
        QVERIFY(QFileInfo(independentRoot() + QStringLiteral("/资料")).isDir());
    }

    // One copy of five sources covers numbering, nested sources, duplicates and a missing file.
    // The sources and the names already taken in dst are chosen so that each expected destination
    // has one cause.
    void copyNamesAndDuplicates()
    {
        FilesHomeFixture fixture;
        const QString src = fixture.makeFolder(QStringLiteral("src"));
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        fixture.writeFile(QStringLiteral("src/report.pdf"), "pdf");
        fixture.writeFile(QStringLiteral("src/archive.tar.gz"), "gz");
        fixture.writeFile(QStringLiteral("src/a.b/inner.txt"), "inner");
        fixture.writeFile(QStringLiteral("src/a.b/.localfm/state"), "state");
        // Both report.pdf and "report (1).pdf" are taken, so the search for a free name has to go
        // on to "report (2).pdf" and not stop after one try.
        fixture.writeFile(QStringLiteral("dst/report.pdf"), "x");
        fixture.writeFile(QStringLiteral("dst/report (1).pdf"), "x");
        fixture.writeFile(QStringLiteral("dst/archive.tar.gz"), "x");
        fixture.makeFolder(QStringLiteral("dst/a.b"));
        // Of the five sources, a.b/inner.txt yields no item of its own because its folder a.b is
        // copied as well. Copying it separately would put a second inner.txt straight into dst.
        const QVariantMap result = run(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"),
                  QStringList { src + QStringLiteral("/report.pdf"), src + QStringLiteral("/a.b"),
                      src + QStringLiteral("/a.b/inner.txt"), src + QStringLiteral("/archive.tar.gz"),
                      src + QStringLiteral("/REPORT.pdf") } },
                { QStringLiteral("directory"), dst }, { QStringLiteral("move"), false } });
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        // Where names differ in case, "REPORT.pdf" is another file, and missing.
        QStringList destinations { dst + QStringLiteral("/report (2).pdf"), dst + QStringLiteral("/a.b (1)"),
            dst + QStringLiteral("/archive.tar (1).gz") };
        // On such a system the fifth source becomes an item that fails and has no destination.
        // Where case is ignored it is the same file as the first source and drops out of the list,
        // leaving three items.
        if (namesDifferInCase())
            destinations.append(QString());
        // The number goes before the last suffix of a file, so archive.tar.gz turns into
        // "archive.tar (1).gz". A folder's name is not split at its dot: a.b becomes "a.b (1)" and
        // not "a (1).b".
        QCOMPARE(itemField(result, "destination"), destinations);
        QVERIFY(QFileInfo::exists(dst + QStringLiteral("/a.b (1)/inner.txt")));
        // The .localfm folder is left out of the copy without failing the item, while inner.txt
        // beside it arrives.
        QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/a.b (1)/.localfm")));
        // Three entries arrived on either kind of file system, since a failed item is not counted
        // among the imported paths.
        QCOMPARE(result.value(QStringLiteral("importedPaths")).toList().size(), 3);

        // Copying src into its own subfolder would keep meeting the files it has just written. The
        // whole command is refused before it starts, so there are no items to look at.
        QCOMPARE(errorOf(run(QStringLiteral("files.copyMove"),
                     { { QStringLiteral("paths"), QStringList { src } },
                         { QStringLiteral("directory"), src + QStringLiteral("/a.b") },
                         { QStringLiteral("move"), false } })),
            QStringLiteral("invalid_destination"));
        // Moving a file into the folder it is already in is an error and not a silent success, and
        // it must not end in a numbered name either.
        QCOMPARE(errorOf(run(QStringLiteral("files.copyMove"),
                     { { QStringLiteral("paths"), QStringList { src + QStringLiteral("/report.pdf") } },
                         { QStringLiteral("directory"), src }, { QStringLiteral("move"), true } })),
            QStringLiteral("invalid_destination"));
        // A relative path would depend on the process's working directory, so paths have to be
        // absolute.
        QCOMPARE(errorOf(run(QStringLiteral("files.copyMove"),
                     { { QStringLiteral("paths"), QStringList { QStringLiteral("relative/x") } },
                         { QStringLiteral("directory"), src }, { QStringLiteral("move"), true } })),
            QStringLiteral("invalid_path"));
        // An empty list has the right type and passes the frame checks, so the count needs a
        // refusal of its own.
        QCOMPARE(errorOf(run(QStringLiteral("files.trash"), { { QStringLiteral("paths"), QStringList() } })),
            QStringLiteral("invalid_path_count"));
    }

#ifdef Q_OS_UNIX
    // Named pipes, sockets and device nodes are refused item by item, at the
    // top of the list and inside a folder, and the regular entries beside
    // them still arrive. Reading a pipe waits for a writer for ever: a
    // watchdog plays that writer, so a fault fails here instead of hanging.
    void specialFilesAreRefused()
    {
        FilesHomeFixture fixture;
        const QString src = fixture.makeFolder(QStringLiteral("src"));
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        fixture.writeFile(QStringLiteral("src/plain.txt"), "plain");
        fixture.writeFile(QStringLiteral("src/tree/ok.txt"), "ok");
        const QString pipe = src + QStringLiteral("/pipe");
        // This pipe sits one level down, where it is found only while the folder is being copied.
        // The pipe beside it tests the check on the listed item itself.
        const QString innerPipe = src + QStringLiteral("/tree/inner-pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(innerPipe).constData(), 0600), 0);
        const QString socketPath = src + QStringLiteral("/socket");
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        // The braces zero the whole structure. Together with the strict size check below, this
        // leaves at least one zero byte behind the copied path, which ends it.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(socketPath);
        QVERIFY(size_t(encoded.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        // Binding is what creates the socket's entry in the folder; socket() alone leaves nothing
        // on disk. No one listens on it, as the commands only need to meet the entry.
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);

        // Shared between the test and the watchdog, hence atomic. No QCOMPARE or QVERIFY may stand
        // between the start of the thread and the join: a failed check returns from the test, and
        // destroying a thread that is still joinable ends the whole process.
        std::atomic<bool> done { false };
        std::thread watchdog([&] {
            // Waits up to 100 * 100 ms, which is 10 seconds, before interfering. A correct run is
            // finished long before, sets done, and the thread ends without touching the pipes.
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!done) {
                for (const QString &fifo : { pipe, innerPipe }) {
                    // With O_NONBLOCK a pipe opens for writing only if a reader is waiting, and
                    // fails at once otherwise, so the watchdog itself cannot hang. Opening
                    // releases a blocked reader, and closing straight away gives it an end of
                    // file.
                    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
                // Tries again until the commands return, because one run may block several times,
                // for instance on the outer pipe and then on the inner one.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // The order matters for the error list below: the pipe, the socket, the device, the folder
        // with a pipe inside it, and last the one file that must succeed.
        const QStringList sources { pipe, socketPath, QStringLiteral("/dev/null"), src + QStringLiteral("/tree"),
            src + QStringLiteral("/plain.txt") };
        const QVariantMap imported = run(QStringLiteral("files.import"),
            { { QStringLiteral("sources"), sources }, { QStringLiteral("directory"), dst } });
        const QVariantMap copied = run(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { pipe, src + QStringLiteral("/tree") } },
                { QStringLiteral("directory"), dst }, { QStringLiteral("move"), false } });
        // Both commands are back, so the watchdog can stop. It notices within one of its sleeps,
        // and the checks begin after the join.
        done = true;
        watchdog.join();
        ::close(socketFd);

        QVERIFY2(imported.value(QStringLiteral("ok")).toBool(), test::describe(imported).constData());
        const QString refused = QStringLiteral("not_regular_file");
        // The fourth refusal belongs to the folder: a pipe inside it fails the folder as a whole,
        // and with the same code as a pipe named directly.
        QCOMPARE(itemField(imported, "error"), (QStringList { refused, refused, refused, refused, QString() }));
        QCOMPARE(itemField(imported, "status").last(), QStringLiteral("success"));
        QCOMPARE(itemField(copied, "error"), (QStringList { refused, refused }));
        QVERIFY(QFileInfo(dst + QStringLiteral("/plain.txt")).isFile());
        QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/pipe")));
        // An import of /dev/null would be named after the last part of its path.
        QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/null")));
        QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/tree/inner-pipe")));
    }

    // An item that fails half way through its copy leaves nothing in the
    // destination, whatever stops it inside: a named pipe, a device node, a
    // link, a path beyond PATH_MAX or a folder that cannot be read (which
    // must fail the item instead of leaving its files out). The next item
    // still arrives, and only it is among the imported paths.
    void failedItemsLeaveNoPartialCopy_data()
    {
        // The value doubles as a switch in the test: "deep", "unreadable" and "link" have branches
        // there, and any other kind goes to makeNonRegularFile.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error"); // empty: any code
        QTest::newRow("named pipe") << QStringLiteral("fifo") << QStringLiteral("not_regular_file");
        QTest::newRow("device node") << QStringLiteral("device") << QStringLiteral("not_regular_file");
        // The refusal names the link, from the copied folder's name on.
        QTest::newRow("link") << QStringLiteral("link")
                              << QStringLiteral("source_unavailable_or_symlink:tree/sub/inner");
        // Leaves the code open, since it depends on which step first meets the overlong path. The
        // test then just asks for some code.
        QTest::newRow("path beyond PATH_MAX") << QStringLiteral("deep") << QString();
        QTest::newRow("unreadable folder") << QStringLiteral("unreadable") << QStringLiteral("directory_unreadable");
    }

    void failedItemsLeaveNoPartialCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        FilesHomeFixture fixture;
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        fixture.writeFile(QStringLiteral("src/tree/a.txt"), "a");
        // Both a.txt and sub/b.txt are good files next to the obstacle, so the copy has something
        // to leave behind if it does not clean up after failing.
        fixture.writeFile(QStringLiteral("src/tree/sub/b.txt"), "b");
        const QString plain = fixture.writeFile(QStringLiteral("src/plain.txt"), "p");
        const QString tree = fixture.root() + QStringLiteral("/src/tree");
        const QString inner = tree + QStringLiteral("/sub/inner");
        // Held in an optional so that only one row locks a folder, and so that the lock can be
        // lifted by reset() before the test is over.
        std::optional<test::UnreadableFolder> locked;
        if (kind == QLatin1String("deep")) {
            // Made through folder descriptors: no path of that length would open.
            int fd = ::open(QFile::encodeName(tree + QStringLiteral("/sub")).constData(), O_RDONLY | O_DIRECTORY);
            const QByteArray part(200, 'd');
            // Each of the 22 levels adds 200 characters and a slash, 22 * 201 = 4422 bytes, which
            // is past the 4096 of Linux, while a single name stays below the usual limit of 255.
            // If a folder fails to open, fd turns negative, the loop stops and the check below
            // reports it.
            for (int level = 0; level < 22 && fd >= 0; ++level) {
                QCOMPARE(::mkdirat(fd, part.constData(), 0755), 0);
                const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY);
                ::close(fd);
                fd = next;
            }
            QVERIFY(fd >= 0);
            const int file = ::openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0644);
            QVERIFY(file >= 0);
            ::close(file);
            ::close(fd);
        } else if (kind == QLatin1String("unreadable")) {
            // The file has to be written before the folder is locked. It is what a lenient copy
            // would silently lose.
            fixture.writeFile(QStringLiteral("src/tree/sub/inner/hidden.txt"), "h");
            locked.emplace(inner);
            // File permissions do not stop every user, root for one. Where the lock has no effect
            // the row could not fail as expected, so it is skipped.
            if (!locked->active())
                QSKIP("the folder stays readable here");
        } else if (kind == QLatin1String("link")) {
            // The link points to an existing, readable file. The refusal is thus about the link
            // being a link and not about a broken target.
            QVERIFY(QFile::link(plain, inner));
        } else {
            QVERIFY2(test::makeNonRegularFile(inner, kind), qPrintable(kind));
        }
        // Both commands see the same two sources and the same destination. The failing folder
        // comes first, to show that the plain file after it is still handled.
        const QVariantMap copied = run(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { tree, plain } }, { QStringLiteral("directory"), dst },
                { QStringLiteral("move"), false } });
        const QVariantMap imported = run(QStringLiteral("files.import"),
            { { QStringLiteral("sources"), QStringList { tree, plain } }, { QStringLiteral("directory"), dst } });
        // The commands have run, so the folder becomes readable again before the results are
        // examined and the fixture is cleared.
        locked.reset();
        // The deep folders are removed by rm, which works its way down folder by folder. Deleting
        // by full path would run into the same length limit that the row is about.
        if (kind == QLatin1String("deep"))
            QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), tree + QStringLiteral("/sub") });
        for (const QVariantMap &result : { copied, imported }) {
            QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
            QCOMPARE(itemField(result, "status"), (QStringList { QStringLiteral("failed"), QStringLiteral("success") }));
            const QString code = itemField(result, "error").first();
            // With an expected code the match is exact. Without one, in the deep row, any code
            // will do, but an empty one would mean that the item failed without a reason.
            QVERIFY2(error.isEmpty() ? !code.isEmpty() : code == error, qPrintable(code));
            QCOMPARE(result.value(QStringLiteral("importedPaths")).toList().size(), 1);
        }
        // The copy created plain.txt and the import after it found the name taken, hence "plain
        // (1).txt", which sorts first because a space comes before a dot. Nothing named tree may
        // show up, and the hidden and system filters also reveal leftover temporary files, pipes
        // and nodes.
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            (QStringList { QStringLiteral("plain (1).txt"), QStringLiteral("plain.txt") }));
    }

    // The export renames its file over the destination: whatever is there
    // that is not a regular file stays, and a name cut at U+0000 is never
    // written.
    void libraryExportKeepsSpecialFiles()
    {
        FilesHomeFixture fixture;
        const QString pipe = fixture.root() + QStringLiteral("/pipe.json");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // The folder has a .json name as well, so its refusal cannot be put down to the suffix.
        const QString folder = fixture.makeFolder(QStringLiteral("folder.json"));
        const QString cut = fixture.root() + QStringLiteral("/lib");
        // A call that takes a C string would stop at the U+0000 and write to "lib" instead of the
        // name that was asked for. The other two names hold a line break and a lone surrogate, and
        // all of them end in .json.
        for (const QString &destination : { pipe, folder, cut + QChar(0) + QStringLiteral("rary.json"),
                 cut + QStringLiteral("\nx.json"), cut + QChar(0xD800) + QStringLiteral(".json") }) {
            const QVariantMap result
                = run(QStringLiteral("files.library.export"), { { QStringLiteral("destination"), destination } });
            QCOMPARE(errorOf(result), QStringLiteral("invalid_library_path"));
        }
        struct stat status;
        // lstat looks at the entry itself. Renaming an export over the pipe would have left a
        // regular file under that name.
        QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        QVERIFY(QFileInfo(folder).isDir());
        // The System filter is needed for the pipe to be listed at all. It being the only file
        // shows that no shortened "lib" and no temporary export was left in the root.
        QCOMPARE(QDir(fixture.root()).entryList(QDir::Files | QDir::System, QDir::Name),
            QStringList { QStringLiteral("pipe.json") });
        // A regular file is replaced as before.
        const QString file = fixture.writeFile(QStringLiteral("old.json"), "old");
        QVERIFY(run(QStringLiteral("files.library.export"), { { QStringLiteral("destination"), file } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The old content was three bytes long, so a size above 100 proves that the library took
        // its place.
        QVERIFY(QFileInfo(file).size() > 100);
    }
#endif

    // U+0000 would cut a path or name short (a folder then appears elsewhere),
    // a lone surrogate would become "?", and neither belongs in a tag title.
    void controlCharactersAndLoneSurrogatesAreRefused()
    {
        FilesHomeFixture fixture;
        // Two levels are used on purpose: "/../.." behind the base would lead up to the fixture's
        // root. A folder created in the wrong place would thus turn up in one of the two listings
        // further down.
        const QString base = fixture.makeFolder(QStringLiteral("a/b"));
        const QString file = fixture.writeFile(QStringLiteral("a/b/f.txt"), "f");
        const QChar nul(0);
        const QChar lone(0xD800);
        // Returns just the code, so each case fits on a line and an empty result stands for a
        // folder that was created.
        const auto create = [&](const QString &directory, const QString &name) {
            return errorOf(run(QStringLiteral("files.folder.create"),
                { { QStringLiteral("directory"), directory }, { QStringLiteral("name"), name } }));
        };
        QCOMPARE(
            create(base + nul + QStringLiteral("/../.."), QStringLiteral("escaped")), QStringLiteral("invalid_path"));
        QCOMPARE(create(base + QStringLiteral("\n"), QStringLiteral("x")), QStringLiteral("invalid_path"));
        QCOMPARE(create(base, QStringLiteral("x") + lone), QStringLiteral("invalid_name"));
        // U+007F lies above the other ASCII control characters, so a check for characters below
        // U+0020 would let it through.
        QCOMPARE(create(base, QStringLiteral("x") + QChar(0x7F)), QStringLiteral("invalid_name"));
        // A surrogate pair is a character like any other.
        QCOMPARE(create(base, QStringLiteral("x") + QChar(0xD83D) + QChar(0xDE00)), QString());
        // The file exists under the name before the U+0000, so a path cut there would be found and
        // renamed. The refusal has to come from the text of the path.
        QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                     { { QStringLiteral("path"), file + nul }, { QStringLiteral("name"), QStringLiteral("g.txt") } })),
            QStringLiteral("invalid_path"));
        QCOMPARE(errorOf(run(QStringLiteral("files.import"),
                     { { QStringLiteral("sources"), QStringList { file + lone } },
                         { QStringLiteral("directory"), fixture.makeFolder(QStringLiteral("in")) } })),
            QStringLiteral("invalid_path"));
        // No "escaped" may have appeared next to a. The folder "in" was created by the test itself
        // while building the arguments of the import above.
        QCOMPARE(QDir(fixture.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList {
                QStringLiteral("a"), QStringLiteral("home"), QStringLiteral("in"), QStringLiteral("projects") }));
        // The two entries are f.txt and the folder whose name ends in the surrogate pair. Any
        // further one would come from a creation that should have been refused.
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);

        QCOMPARE(errorOf(applyTags({ file }, { QStringLiteral("待") + nul })), QStringLiteral("invalid_tag"));
        QCOMPARE(errorOf(applyTags({ file }, { QStringLiteral("待") + lone })), QStringLiteral("invalid_tag"));
        QFile library(fixture.root() + QStringLiteral("/library.json"));
        QVERIFY(library.open(QIODevice::WriteOnly));
        // The file holds the escape written out as backslash, u and four zeros, so the JSON is
        // valid and free of zero bytes. The forbidden character comes into being when the text is
        // parsed, which is why the check has to work on the parsed titles.
        library.write("[{\"title\":\"组\\u0000\",\"children\":[{\"title\":\"a\"}]}]");
        library.close();
        QCOMPARE(
            errorOf(run(QStringLiteral("files.library.import"), { { QStringLiteral("source"), library.fileName() } })),
            QStringLiteral("invalid_group"));
        // Truncate clears the first library, so the second import sees a group with a good title
        // and only the tag is at fault. The code changes from invalid_group to invalid_tag
        // accordingly.
        QVERIFY(library.open(QIODevice::WriteOnly | QIODevice::Truncate));
        library.write("[{\"title\":\"组\",\"children\":[{\"title\":\"a\\u0000\"}]}]");
        library.close();
        QCOMPARE(
            errorOf(run(QStringLiteral("files.library.import"), { { QStringLiteral("source"), library.fileName() } })),
            QStringLiteral("invalid_tag"));
    }

    // Names this file system allows but the workspace refuses never enter a
    // feature's folder, whose backups must open anywhere: an import, copy or
    // move of the entry fails with the name's code and nothing of it
    // arrives, while the other items and an ordinary folder still take them.
    void importIntoAttachmentsRefusesUnkeepableNames_data()
    {
        QTest::addColumn<QString>("source"); // relative to "src"; the first part is imported
        QTest::addColumn<QString>("error");
        QTest::newRow("colon") << QStringLiteral("a:b.txt") << QStringLiteral("invalid_name");
        QTest::newRow("device name") << QStringLiteral("CON") << QStringLiteral("invalid_name");
        QTest::newRow("device name with suffix") << QStringLiteral("com1.txt") << QStringLiteral("invalid_name");
        QTest::newRow("trailing dot") << QStringLiteral("trail.") << QStringLiteral("invalid_name");
        // 181 ASCII letters are 181 bytes, which a file system with the usual 255 byte limit
        // accepts. The refusal is therefore the workspace's own.
        QTest::newRow("181 characters") << QString(181, u'n') << QStringLiteral("invalid_name");
        QTest::newRow("forbidden characters") << QStringLiteral("q<>\"|?*\\.txt") << QStringLiteral("invalid_name");
        // Reserved names are matched without regard to case, and they have their own code instead
        // of invalid_name.
        QTest::newRow("reserved name") << QStringLiteral(".LocalFM") << QStringLiteral("reserved_name");
        // The bad name is two folders down, so the names inside a folder must be checked as well.
        // One such name fails the whole folder docs.
        QTest::newRow("deep inside a folder") << QStringLiteral("docs/sub/a:b.txt") << QStringLiteral("invalid_name");
    }
    void importIntoAttachmentsRefusesUnkeepableNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, error);
        FilesHomeFixture fixture;
        const QVariantMap prepared
            = run(QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), featureContext() } }, false);
        QVERIFY2(prepared.value(QStringLiteral("ok")).toBool(), test::describe(prepared).constData());
        const QString entity = prepared.value(QStringLiteral("path")).toString();
        fixture.writeFile(QStringLiteral("src/") + source, "x");
        const QString good = fixture.writeFile(QStringLiteral("src/good.txt"), "g");
        // Takes the part before the first slash: "docs/sub/a:b.txt" gives docs, and a name without
        // a slash gives itself. That is the entry the user would pick, even if the offending name
        // lies below it.
        const QString imported = fixture.root() + QStringLiteral("/src/") + source.section(u'/', 0, 0);
        // The workspace is bound, so writing to the feature's folder is allowed in principle and
        // the good file arrives. Only the name can be the reason for the failure.
        const QVariantMap result = run(QStringLiteral("files.import"),
            { { QStringLiteral("sources"), QStringList { imported, good } }, { QStringLiteral("directory"), entity } },
            false);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QCOMPARE(itemField(result, "status"), (QStringList { QStringLiteral("failed"), QStringLiteral("success") }));
        QCOMPARE(itemField(result, "error").first(), error);
        // A copy or a move into the folder is refused the same way.
        for (const bool move : { false, true }) {
            // The refusal must not depend on the route: a move could be a single rename that looks
            // at no names below the folder, and a copy goes through other steps than an import.
            const QVariantMap carried = run(QStringLiteral("files.copyMove"),
                { { QStringLiteral("paths"), QStringList { imported } }, { QStringLiteral("directory"), entity },
                    { QStringLiteral("move"), move } },
                false);
            QCOMPARE(itemField(carried, "error"), QStringList { error });
        }
        // Checked after the move attempt in particular, because a refused move must not have taken
        // the source away.
        QVERIFY(QFileInfo::exists(imported));
        // One file is left from three attempts. Half copied folders, hidden ones included, would
        // show up in this list.
        QCOMPARE(QDir(entity).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList { QStringLiteral("good.txt") });
        // An ordinary folder is no project's attachments.
        const QVariantMap plain = run(QStringLiteral("files.import"),
            { { QStringLiteral("sources"), QStringList { imported } },
                { QStringLiteral("directory"), fixture.makeFolder(QStringLiteral("plain")) } });
        // The same entry goes into an ordinary folder without complaint, which ties the rule to
        // the destination and not to the source.
        QCOMPARE(itemField(plain, "status"), QStringList { QStringLiteral("success") });
    }

    // Copies carry metadata under new ids; moves keep the ids.
    void metadataFollowsEntries()
    {
        FilesHomeFixture fixture;
        const QString src = fixture.makeFolder(QStringLiteral("src"));
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        const QString file = fixture.writeFile(QStringLiteral("src/dir/doc.txt"), "x");
        // Tags the folder and the file inside it in one call, so that there is a record on both
        // levels for the copy and the rename to carry.
        QVERIFY(applyTags({ file, src + QStringLiteral("/dir") }, { QStringLiteral("重要") })
                    .value(QStringLiteral("ok"))
                    .toBool());
        const QVariantMap copied = run(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { src + QStringLiteral("/dir") } },
                { QStringLiteral("directory"), dst }, { QStringLiteral("move"), false } });
        // The command was given the folder only. The record of the file inside has to be carried
        // along for its new path.
        QCOMPARE(tagTitles(dst + QStringLiteral("/dir/doc.txt")), QStringList { QStringLiteral("重要") });
        // Renaming the folder changes the path of everything below it. The records are found by
        // path, so the row for doc.txt has to be rewritten although the file itself was not named.
        const QVariantMap moved = run(QStringLiteral("files.rename"),
            { { QStringLiteral("path"), dst + QStringLiteral("/dir") },
                { QStringLiteral("name"), QStringLiteral("renamed") } });
        QCOMPARE(moved.value(QStringLiteral("path")).toString(), dst + QStringLiteral("/renamed"));
        QCOMPARE(tagTitles(dst + QStringLiteral("/renamed/doc.txt")), QStringList { QStringLiteral("重要") });
        // The record moved and was not duplicated: nothing is left under the old path for a later
        // entry of that name to pick up.
        QVERIFY(tagTitles(dst + QStringLiteral("/dir/doc.txt")).isEmpty());
        // A failed rename leaves the records where they were.
        fixture.writeFile(QStringLiteral("dst/taken"), "x");
        // The name is taken by a file while the source is a folder, and the conflict is reported
        // all the same. The tags checked next would be lost from this path if the records were
        // moved first and not put back.
        QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                     { { QStringLiteral("path"), dst + QStringLiteral("/renamed") },
                         { QStringLiteral("name"), QStringLiteral("taken") } })),
            QStringLiteral("name_conflict"));
        QCOMPARE(tagTitles(dst + QStringLiteral("/renamed/doc.txt")), QStringList { QStringLiteral("重要") });
        QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                     { { QStringLiteral("path"), dst + QStringLiteral("/missing") },
                         { QStringLiteral("name"), QStringLiteral("x") } })),
            QStringLiteral("not_found"));
        // 100 Chinese characters pass the name check but are 300 bytes, more
        // than the file system takes: the refusal names the name.
        const QString tooLong = QString(100, QChar(0x8DEF));
        QCOMPARE(
            errorOf(run(QStringLiteral("files.rename"),
                { { QStringLiteral("path"), dst + QStringLiteral("/renamed") }, { QStringLiteral("name"), tooLong } })),
            QStringLiteral("rename_failed:") + tooLong);
        // Here the name check passes and the disk refuses, so this covers the later failure:
        // whatever was done to the records by then has to be undone.
        QCOMPARE(tagTitles(dst + QStringLiteral("/renamed/doc.txt")), QStringList { QStringLiteral("重要") });
        QCOMPARE(test::folderEntries(dst), (QStringList { QStringLiteral("renamed"), QStringLiteral("taken") }));
    }

    // Where names differ in case, "Case.txt" and "case.txt" are two files
    // with records of their own: tags given to one are not the other's, and
    // renaming one takes only its own tags and id.
    void namesThatDifferInCase()
    {
        if (!namesDifferInCase())
            QSKIP("file names ignore case here");
        FilesHomeFixture fixture;
        const QString upper = fixture.writeFile(QStringLiteral("w/Case.txt"), "A");
        const QString lower = fixture.writeFile(QStringLiteral("w/case.txt"), "a");
        const QString folder = QFileInfo(upper).absolutePath();
        // Reads the record's id from the store. Ids tell whether a record moved or a new one was
        // made with equal tags, which tag titles alone cannot show.
        const auto idOf = [](const QString &path) {
            SqliteDatabase db = openMetadataStore();
            return readFileMetadata(db.get(), path).value(QStringLiteral("id")).toString();
        };
        // Only one of the two files is tagged at first. If the store folded case, the tag would
        // show up on the other file as well, which the next line rules out.
        QVERIFY(applyTags({ upper }, { QStringLiteral("大写") }).value(QStringLiteral("ok")).toBool());
        QVERIFY(tagTitles(lower).isEmpty());
        QVERIFY(applyTags({ lower }, { QStringLiteral("小写") }).value(QStringLiteral("ok")).toBool());
        QCOMPARE(tagTitles(upper), QStringList { QStringLiteral("大写") });
        const QString upperId = idOf(upper);
        const QString lowerId = idOf(lower);
        // Both files have records by now, and the ids have to differ, or the rename below could
        // not be told apart from one that takes the wrong record.
        QVERIFY(!upperId.isEmpty() && upperId != lowerId);

        QVERIFY(run(QStringLiteral("files.rename"),
            { { QStringLiteral("path"), lower }, { QStringLiteral("name"), QStringLiteral("other.txt") } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The renamed file was case.txt, so Case.txt must keep both its tag and its id. A record
        // search that ignores case would have moved the two together.
        QCOMPARE(tagTitles(upper), QStringList { QStringLiteral("大写") });
        QCOMPARE(idOf(upper), upperId);
        QCOMPARE(tagTitles(folder + QStringLiteral("/other.txt")), QStringList { QStringLiteral("小写") });
        QCOMPARE(idOf(folder + QStringLiteral("/other.txt")), lowerId);
        // A rename that changes only the case carries the record along.
        QVERIFY(run(QStringLiteral("files.rename"),
            { { QStringLiteral("path"), upper }, { QStringLiteral("name"), QStringLiteral("CASE.txt") } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The id is unchanged, so the record was carried over and not made anew. The old spelling
        // is a different path here and no longer has one.
        QCOMPARE(idOf(folder + QStringLiteral("/CASE.txt")), upperId);
        QVERIFY(tagTitles(upper).isEmpty());
    }

    // Mend: the row limit is checked before the disk changes, so a refused
    // move leaves the entry where it was, with its tags.
    void moveLimitLeavesTheEntry()
    {
        FilesHomeFixture fixture;
        const QString src = fixture.makeFolder(QStringLiteral("src/big"));
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        const QString small = fixture.writeFile(QStringLiteral("src/small.txt"), "s");
        // Gives the folder and the small file a record each, to see later which of them moved.
        QVERIFY(applyTags({ small, src }, { QStringLiteral("t") }).value(QStringLiteral("ok")).toBool());
        {
            // The inner scope closes this connection before the commands open their own, so no
            // statement or lock of the test is in their way.
            SqliteDatabase db = openMetadataStore();
            // Adds 100000 rows below the folder, for paths that do not exist on disk; only the
            // records count for the limit. With the folder's own row from the tagging, a move
            // would have to rewrite 100001. pathKey puts the path into the form the store uses,
            // without which the rows would not be recognised as lying below src.
            execSql(db.get(),
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
                               "INSERT INTO file_meta SELECT '%1/'||i, 'id'||i, '{}' FROM n;")
                    .arg(pathKey(src)));
        }
        // The folder over the limit comes first, and the small file must still be moved after it
        // with its tag.
        const QVariantMap result = run(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { src, small } }, { QStringLiteral("directory"), dst },
                { QStringLiteral("move"), true } });
        QCOMPARE(itemField(result, "status"), (QStringList { QStringLiteral("failed"), QStringLiteral("success") }));
        QCOMPARE(itemField(result, "error").first(), QStringLiteral("metadata_move_limit"));
        QVERIFY(QFileInfo(src).isDir());
        QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/big")));
        // The record is found under the old path, in step with the folder on disk. Moving one
        // without the other would cut the entry off from its tags.
        QCOMPARE(tagTitles(src), QStringList { QStringLiteral("t") });
        QCOMPARE(tagTitles(dst + QStringLiteral("/small.txt")), QStringList { QStringLiteral("t") });
        // Renaming meets the same limit. With a single path there are no items, so the code is
        // that of the command itself.
        QCOMPARE(errorOf(run(QStringLiteral("files.rename"),
                     { { QStringLiteral("path"), src }, { QStringLiteral("name"), QStringLiteral("b2") } })),
            QStringLiteral("metadata_move_limit"));
        QVERIFY(QFileInfo(src).isDir());
    }

    // Trash goes to the real trash (checked with trash-list) and keeps rows;
    // a new entry at that path must not inherit them.
    void trashAndStaleRows()
    {
        FilesHomeFixture fixture;
        const QString data = fixture.makeFolder(QStringLiteral("xdg"));
        // The trash of the XDG desktops lies below XDG_DATA_HOME. Pointing the variable into the
        // fixture keeps the test's files out of the user's own trash and makes the result easy to
        // inspect.
        test::EnvOverride xdg("XDG_DATA_HOME", data.toUtf8());
        const QString dir = fixture.makeFolder(QStringLiteral("w"));
        const QString a = fixture.writeFile(QStringLiteral("w/a.txt"), "a");
        const QString b = fixture.makeFolder(QStringLiteral("w/b"));
        QVERIFY(applyTags({ a }, { QStringLiteral("old") }).value(QStringLiteral("ok")).toBool());
        // The missing path stands between two good ones, so the folder b shows that the command
        // goes on after a failed item.
        const QVariantMap trashed = run(QStringLiteral("files.trash"),
            { { QStringLiteral("paths"), QStringList { a, dir + QStringLiteral("/gone"), b } } });
        QVERIFY2(trashed.value(QStringLiteral("ok")).toBool(), test::describe(trashed).constData());
        QCOMPARE(itemField(trashed, "status"),
            (QStringList { QStringLiteral("success"), QStringLiteral("failed"), QStringLiteral("success") }));
        QCOMPARE(itemField(trashed, "error").value(1), QStringLiteral("not_found_or_symlink"));
        QVERIFY(trashed.value(QStringLiteral("importedPaths")).toList().isEmpty());
        QVERIFY(!QFileInfo::exists(a));
        // The Trash/files folder is where the freedesktop layout keeps the content of trashed
        // entries.
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/files/a.txt")));
        // This part runs only where the tool is installed. It reads the trash independently of the
        // code under test and prints the original paths, which a look into Trash/files cannot
        // confirm.
        if (!QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty()) {
            QProcess list;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), data);
            list.setProcessEnvironment(env);
            list.start(QStringLiteral("trash-list"), {});
            QVERIFY(list.waitForFinished(30000));
            const QString listed = QString::fromUtf8(list.readAllStandardOutput());
            QVERIFY2(listed.contains(a) && listed.contains(b), qPrintable(listed));
        }
        // The record stays under the old path although the file is gone from there, so it is stale
        // but still readable.
        QCOMPARE(tagTitles(a), QStringList { QStringLiteral("old") });
        const QVariantMap created = run(QStringLiteral("files.file.create"),
            { { QStringLiteral("directory"), dir }, { QStringLiteral("name"), QStringLiteral("a.txt") },
                { QStringLiteral("kind"), QStringLiteral("txt") }, { QStringLiteral("content"), QString() } });
        QVERIFY(created.value(QStringLiteral("ok")).toBool());
        // Creating a file at the same path has to clear the stale record. Otherwise the new a.txt
        // would start out with the tag "old" of the trashed one.
        QVERIFY(tagTitles(a).isEmpty());
    }

    void links()
    {
        FilesHomeFixture fixture;
        // The files home lies below a link: links must still resolve.
        const QString real = fixture.makeFolder(QStringLiteral("realhome"));
        QVERIFY(QFile::link(real, fixture.root() + QStringLiteral("/linkedhome")));
        // Replaces the fixture's home for the rest of the test. It is declared after the fixture
        // and so destroyed before it, which puts the variable back while the fixture still exists.
        test::EnvOverride home("TESSARY_FILES_HOME", (fixture.root() + QStringLiteral("/linkedhome")).toUtf8());
        const QVariantMap ctx = featureContext();
        const QVariantMap prepared
            = run(QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), ctx } }, false);
        const QString entity = prepared.value(QStringLiteral("path")).toString();
        // The subfolder has a non-ASCII name, so the path in the link needs percent encoding. The
        // file's suffix in capitals shows whether the spelling survives.
        QVERIFY(QDir().mkpath(entity + QStringLiteral("/子")));
        QFile doc(entity + QStringLiteral("/子/Report.TXT"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.close();
        const QVariantMap created = run(QStringLiteral("files.link.create"),
            { { QStringLiteral("path"), doc.fileName() }, { QStringLiteral("context"), ctx } }, false);
        QVERIFY2(created.value(QStringLiteral("ok")).toBool(), test::describe(created).constData());
        const QString link = created.value(QStringLiteral("link")).toString();
        // The link states the project, the layer and the feature it belongs to, then the id of the
        // record, then the path relative to the feature's folder. The id differs from run to run,
        // so only the parts around it are compared.
        QVERIFY(link.startsWith(QStringLiteral("localfiles:?projectId=p1&layerId=roads&featureId=f1&entryId=")));
        // The character is encoded as its three UTF-8 bytes, while the slash between folder and
        // file stays readable.
        QVERIFY(link.endsWith(QStringLiteral("&filePath=%E5%AD%90/Report.TXT")));
        // Resolves from a bound workspace and returns the whole result, so the cases below can
        // look at either the path or the code.
        const auto resolve = [&](const QVariantMap &context, const QString &text) {
            return run(QStringLiteral("files.link.resolve"),
                { { QStringLiteral("link"), text }, { QStringLiteral("context"), context } }, false);
        };
        QCOMPARE(resolve(ctx, link).value(QStringLiteral("path")).toString(), doc.fileName());
        // Renamed inside the folder: found through its id.
        QVERIFY(run(QStringLiteral("files.rename"),
            { { QStringLiteral("path"), doc.fileName() }, { QStringLiteral("name"), QStringLiteral("Final.TXT") } },
            false)
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The link still says Report.TXT, and no such file exists any more. Only the record's id,
        // which the rename kept, can lead to Final.TXT.
        QCOMPARE(resolve(ctx, link).value(QStringLiteral("path")).toString(), entity + QStringLiteral("/子/Final.TXT"));
        // Differs from the link in the feature alone, so the project check passes and the feature
        // check has to catch it.
        QCOMPARE(errorOf(resolve(featureContext(QStringLiteral("f2")), link)), QStringLiteral("wrong_feature"));
        QVariantMap otherProject = ctx;
        otherProject.insert(QStringLiteral("projectId"), QStringLiteral("p2"));
        // The project is compared with the one in the link, and a difference has a code of its
        // own, apart from that for another feature.
        QCOMPARE(errorOf(resolve(otherProject, link)), QStringLiteral("wrong_engineering"));
        QCOMPARE(errorOf(resolve(ctx, QStringLiteral("http://x"))), QStringLiteral("invalid_link"));
        // Renaming the last parameter leaves the link without a filePath and with a parameter it
        // does not know.
        QCOMPARE(errorOf(resolve(ctx, QString(link).replace(QStringLiteral("&filePath="), QStringLiteral("&x=")))),
            QStringLiteral("invalid_link_parameters"));
        // Keeps the link up to the id, so project, layer and feature still match and the check
        // gets as far as the path. Decoded, "..%2Fx" is "../x", which would climb out of the
        // feature's folder; the path must be judged after decoding.
        QCOMPARE(
            errorOf(resolve(ctx,
                link.section(QStringLiteral("&entryId="), 0, 0) + QStringLiteral("&entryId=none&filePath=..%2Fx"))),
            QStringLiteral("invalid_link_path"));
        // Without its record the relative path is tried.
        QCOMPARE(errorOf(resolve(ctx,
                     link.section(QStringLiteral("&entryId="), 0, 0)
                         + QStringLiteral("&entryId=none&filePath=%E5%AD%90/Final.TXT"))),
            QString());
        // Neither the id nor the path leads to a file. The link is well formed, so the code speaks
        // of the target and not of the link.
        QCOMPARE(
            errorOf(resolve(ctx,
                link.section(QStringLiteral("&entryId="), 0, 0) + QStringLiteral("&entryId=none&filePath=missing"))),
            QStringLiteral("link_target_unavailable"));
        // A link stores its path relative to the feature's folder, so a file outside of it cannot
        // be expressed and is refused.
        const QString outside = fixture.writeFile(QStringLiteral("outside.txt"), "x");
        QCOMPARE(errorOf(run(QStringLiteral("files.link.create"),
                     { { QStringLiteral("path"), outside }, { QStringLiteral("context"), ctx } }, false)),
            QStringLiteral("outside_entity_directory"));
    }

    void tagCommands()
    {
        FilesHomeFixture fixture;
        const QString a = fixture.writeFile(QStringLiteral("a.txt"), "a");
        QVariantMap added = applyTags({ a }, { QStringLiteral("Urgent"), QStringLiteral("draft") });
        QCOMPARE(added.value(QStringLiteral("changed")).toInt(), 1);
        // Titles are compared without regard to case, so "URGENT" is the tag already there and
        // nothing changes. The path is still reported in tagUpdates, which means that callers
        // cannot count changes by that list.
        added = applyTags({ a }, { QStringLiteral("URGENT") });
        QCOMPARE(added.value(QStringLiteral("changed")).toInt(), 0);
        QCOMPARE(added.value(QStringLiteral("tagUpdates")).toList().size(), 1);
        // One missing path refuses the whole command, unlike copying, which fails item by item.
        // The next check shows that a.txt, which came first, did not get the new tag either.
        QCOMPARE(errorOf(applyTags({ a, fixture.root() + QStringLiteral("/missing") }, { QStringLiteral("x") })),
            QStringLiteral("not_found"));
        QCOMPARE(tagTitles(a), (QStringList { QStringLiteral("Urgent"), QStringLiteral("draft") }));
        QCOMPARE(errorOf(applyTags({ a }, { QStringLiteral("x") }, QStringLiteral("toggle"))),
            QStringLiteral("invalid_tag_mode"));
        const auto rename = [&](const QString &from, const QString &to) {
            return run(QStringLiteral("files.tags.rename"),
                { { QStringLiteral("path"), a }, { QStringLiteral("title"), from },
                    { QStringLiteral("newTitle"), to } });
        };
        // "DRAFT" equals the existing "draft" when case is ignored, so the rename would leave the
        // file with two equal tags.
        QCOMPARE(
            errorOf(rename(QStringLiteral("Urgent"), QStringLiteral("DRAFT"))), QStringLiteral("tag_name_conflict"));
        // The new title equals the old one apart from case. The conflict check has to leave out
        // the tag being renamed, or correcting its spelling would be impossible.
        QCOMPARE(errorOf(rename(QStringLiteral("Urgent"), QStringLiteral("URGENT"))), QString());
        QCOMPARE(errorOf(rename(QStringLiteral("nope"), QStringLiteral("x"))), QStringLiteral("tag_not_found"));
        // The title is "URGENT" since the rename, so removing "urgent" works only if removal
        // ignores case too.
        applyTags({ a }, { QStringLiteral("urgent") }, QStringLiteral("remove"));
        QCOMPARE(tagTitles(a), QStringList { QStringLiteral("draft") });
        // Full case folding: ß and SS are the same title.
        applyTags({ a }, { QStringLiteral("Straße") });
        // Lower case is not enough here: "Straße" gives "straße" and "STRASSE" gives "strasse",
        // which still differ. Folding turns ß into ss, so both match and the title added first
        // keeps its spelling.
        applyTags({ a }, { QStringLiteral("STRASSE") });
        QCOMPARE(tagTitles(a), (QStringList { QStringLiteral("draft"), QStringLiteral("Straße") }));
    }

    void libraryEdits()
    {
        FilesHomeFixture fixture;
        // Fills in groupId, title, tags and color, so that each case states just what it is about.
        // Values in extra replace these defaults, since insert overwrites an existing key.
        const auto edit = [](const QVariantMap &extra) {
            QVariantMap args { { QStringLiteral("groupId"), QString() }, { QStringLiteral("title"), QString() },
                { QStringLiteral("tags"), QVariantList() }, { QStringLiteral("color"), QStringLiteral("#112233") } };
            for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                args.insert(it.key(), it.value());
            return run(QStringLiteral("files.library.edit"), args);
        };
        const auto s = [](const char *t) { return QString::fromUtf8(t); };
        const QVariantMap created = edit({ { s("action"), s("create") }, { s("title"), s("项目") } });
        const QString id = created.value(QStringLiteral("groupId")).toString();
        QVERIFY2(!id.isEmpty(), test::describe(created).constData());
        // Repeats the creation that has just succeeded. Two groups with one title are refused
        // here, whereas an import makes the title unique with a number.
        QCOMPARE(errorOf(edit({ { s("action"), s("create") }, { s("title"), s("项目") } })), s("group_name_conflict"));
        // This group cannot go up because the built-in smart group keeps its place at the top of
        // the list.
        QCOMPARE(errorOf(edit({ { s("action"), s("up") }, { s("groupId"), s("todo-workflow") } })),
            s("group_move_boundary"));
        // The group just created was added at the end, so there is nothing below it to change
        // places with.
        QCOMPARE(errorOf(edit({ { s("action"), s("down") }, { s("groupId"), id } })), s("group_move_boundary"));
        // The smart group cannot be renamed. The code is shared with unknown groups, so it does
        // not tell the two cases apart.
        QCOMPARE(
            errorOf(edit({ { s("action"), s("rename") }, { s("groupId"), s("smart-tags") }, { s("title"), s("x") } })),
            s("read_only_or_missing_group"));
        QCOMPARE(errorOf(edit({ { s("action"), s("explode") }, { s("groupId"), id } })), s("unknown_library_action"));
        // Adds three tags of which two differ in case alone, and none with a colour. The checks
        // below expect two tags, with the spelling "Alpha" that came first.
        QVERIFY(edit(
            { { s("action"), s("add") }, { s("groupId"), id },
                { s("tags"),
                    QVariantList { QVariantMap { { s("title"), s("beta") } },
                        QVariantMap { { s("title"), s("Alpha") } }, QVariantMap { { s("title"), s("ALPHA") } } } } })
                    .value(s("ok"))
                    .toBool());
        // The tags were added with "beta" in front, so the order found afterwards is the work of
        // this sort.
        QVERIFY(edit({ { s("action"), s("sort") }, { s("groupId"), id } }).value(s("ok")).toBool());
        QVariantMap prefs = loadFilePreferences();
        QVariantMap group = prefs.value(s("groups")).toList().last().toMap();
        QCOMPARE(titlesOfTags(group.value(s("tags"))), (QStringList { s("Alpha"), s("beta") }));
        // The tag came without a colour and took the one that the edit helper sends along with the
        // command.
        QCOMPARE(group.value(s("tags")).toList().first().toMap().value(s("color")).toString(), s("#112233"));
        // The preferences hold a token for every editable state, found by group id, then "tags",
        // then the tag's title. A client sends it back to say which state its edit was based on.
        const QString token = prefs.value(s("editStates"))
                                  .toMap()
                                  .value(id)
                                  .toMap()
                                  .value(s("tags"))
                                  .toMap()
                                  .value(s("beta"))
                                  .toString();
        const QVariantMap editTag { { s("action"), s("editTag") }, { s("groupId"), id }, { s("title"), s("beta") },
            { s("tags"), QVariantList { QVariantMap { { s("title"), s("Beta2") }, { s("description"), s("说明") } } } },
            { s("expectedState"), token } };
        QCOMPARE(errorOf(edit(editTag)), QString());
        // The identical edit fails the second time: the first one renamed "beta" to "Beta2", so
        // the token no longer describes the stored state. The answer is a conflict rather than a
        // missing tag, which tells the client to reload.
        QCOMPARE(errorOf(edit(editTag)), s("edit_conflict"));
        // The schema does not demand the extra arguments of single actions, so the frame lets this
        // through and the action itself reports what is missing. The next call adds them and
        // succeeds.
        QCOMPARE(errorOf(edit({ { s("action"), s("editGroup") }, { s("groupId"), id }, { s("title"), s("项目") } })),
            s("missing_argument"));
        QCOMPARE(errorOf(edit({ { s("action"), s("editGroup") }, { s("groupId"), id }, { s("title"), s("项目2") },
                     { s("textColor"), s("#ffffff") }, { s("applyToAll"), true }, { s("color"), s("#00ff00") } })),
            QString());
        // The preferences are loaded again because the earlier map is a copy from before the edit.
        // With applyToAll, both tags must have the group's new colour instead of their own.
        group = loadFilePreferences().value(s("groups")).toList().last().toMap();
        for (const QVariant &tag : group.value(s("tags")).toList()) {
            QCOMPARE(tag.toMap().value(s("color")).toString(), s("#00ff00"));
            QCOMPARE(tag.toMap().value(s("custom")), QVariant(true));
        }
        // Removing a tag that is not in the group succeeds, so a repeated request does no harm.
        QVERIFY(edit({ { s("action"), s("removeTag") }, { s("groupId"), id }, { s("title"), s("nothing") } })
                    .value(s("ok"))
                    .toBool());

        // Saving the whole library keeps the built-in smart group.
        QVariantList groups = loadFilePreferences().value(s("groups")).toList();
        // Sends the smart group back with a changed title. The save is accepted, but the group is
        // restored to its built-in form, which the comparison with the defaults shows.
        QVariantMap smart = groups.first().toMap();
        smart.insert(s("title"), s("changed"));
        groups[0] = smart;
        QVERIFY(run(s("files.library.save"), { { s("groups"), groups } }).value(s("ok")).toBool());
        QCOMPARE(loadFilePreferences().value(s("groups")).toList().first(), defaultTagGroups().first());
        // mid(1) drops the first group, the smart one. Changes to it are ignored, but leaving it
        // out is refused.
        QCOMPARE(errorOf(run(s("files.library.save"), { { s("groups"), groups.mid(1) } })), s("smart_group_required"));
        // The groups have to go through the library commands with their checks, so the general way
        // of saving a preference does not accept this key.
        QCOMPARE(errorOf(run(s("files.preferences.save"), { { s("key"), s("groups") }, { s("value"), 1 } })),
            s("invalid_setting"));
        // The same long text is accepted as a plain string and refused inside a list by the next
        // call, so the size check does not treat the two forms alike.
        QCOMPARE(errorOf(run(s("files.preferences.save"),
                     { { s("key"), s("layout") }, { s("value"), QString(262200, u'x') } })),
            QString());
        QCOMPARE(errorOf(run(s("files.preferences.save"),
                     { { s("key"), s("layout") }, { s("value"), QVariantList { QString(262200, u'x') } } })),
            s("setting_too_large"));
    }

    // Export and import through real files; jq reads what was written.
    void libraryExchange()
    {
        FilesHomeFixture fixture;
        const QString file = fixture.root() + QStringLiteral("/library.json");
        const QVariantMap exported
            = run(QStringLiteral("files.library.export"), { { QStringLiteral("destination"), file } });
        // There are six groups by default, and the smart one is not exported, as it is built in
        // everywhere.
        QCOMPARE(exported.value(QStringLiteral("groupCount")).toInt(), 5);
        // An independent parser reads the file, so a mistake shared by export and import cannot
        // hide. The filter collects the number of groups, title and text colour of the first,
        // whether the first tag of the fourth has a "textColor" key, and the colour of the second
        // tag in the third. Groups use the key "textcolor" in the file, in lower case.
        const QByteArray summary = test::toolOutput(QStringLiteral("jq"),
            { QStringLiteral("-c"),
                QStringLiteral("[length, .[0].title, .[0].textcolor, (.[3].children[0] | has(\"textColor\")), "
                               ".[2].children[1].color]"),
                file });
        QCOMPARE(summary.trimmed(), QByteArray("[5,\"待办流程\",\"#ffffff\",false,\"#ffad46\"]"));
        // An export replaces its destination, so the store's own files must be ruled out. The
        // second case names a side file of the catalogue, which shows that the databases'
        // companions are protected as well.
        QCOMPARE(errorOf(run(QStringLiteral("files.library.export"),
                     { { QStringLiteral("destination"), fixture.home() + QStringLiteral("/metadata.sqlite") } })),
            QStringLiteral("invalid_library_path"));
        QCOMPARE(
            errorOf(run(QStringLiteral("files.library.export"),
                { { QStringLiteral("destination"), fixture.home() + QStringLiteral("/catalog.sqlite-journal") } })),
            QStringLiteral("invalid_library_path"));
        const QVariantMap imported
            = run(QStringLiteral("files.library.import"), { { QStringLiteral("source"), file } });
        QCOMPARE(imported.value(QStringLiteral("groupCount")).toInt(), 5);
        const QVariantList groups = loadFilePreferences().value(QStringLiteral("groups")).toList();
        // The import adds groups and does not replace any: six defaults and five from the file
        // make eleven. Index 6 is therefore the first imported one, and its title gets " (2)"
        // because the original is still there.
        QCOMPARE(groups.size(), 11);
        QCOMPARE(groups.value(6).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("待办流程 (2)"));

        // Writes the text to one file that is truncated each time, so nothing of a longer earlier
        // text can remain behind the new one. Closing it before the command runs makes sure that
        // the content is on disk.
        const auto importText = [&](const QByteArray &json) {
            QFile out(fixture.root() + QStringLiteral("/in.json"));
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(json);
            out.close();
            return run(QStringLiteral("files.library.import"), { { QStringLiteral("source"), out.fileName() } });
        };
        // Both groups are skipped, the first for its id and the second because it is read-only.
        // With nothing left to add the import is an error and not a success with no groups.
        QCOMPARE(errorOf(importText("[{\"id\":\"smart-tags\",\"title\":\"a\"},{\"title\":\"b\",\"readOnly\":true}]")),
            QStringLiteral("empty_library"));
        // The text is valid JSON but not a list. The next case gets past that check and fails on
        // an entry that is no object.
        QCOMPARE(errorOf(importText("{}")), QStringLiteral("invalid_library_json"));
        QCOMPARE(errorOf(importText("[1]")), QStringLiteral("invalid_group"));
        // An icon of the wrong type is refused by name rather than dropped, so the file can be
        // corrected.
        QCOMPARE(errorOf(importText("[{\"title\":\"g\",\"children\":[{\"title\":\"a\",\"icon\":5}]}]")),
            QStringLiteral("invalid_tag_icon"));
        QCOMPARE(errorOf(run(QStringLiteral("files.library.import"),
                     { { QStringLiteral("source"), fixture.root() + QStringLiteral("/none.json") } })),
            QStringLiteral("library_read_failed"));
        const QString longTitle = QString(120, u'长');
        // arg() fills in every %1, so both groups have the same title of 120 characters. The tags
        // "Aa" and "aA" differ in case alone, and neither has a colour of its own.
        const QVariantMap merged
            = importText(QStringLiteral("[{\"title\":\"%1\",\"color\":\"#010203\",\"textcolor\":\"#040506\","
                                        "\"children\":[{\"title\":\"Aa\"},{\"title\":\"aA\"}]},"
                                        "{\"title\":\"%1\"}]")
                             .arg(longTitle)
                             .toUtf8());
        QCOMPARE(merged.value(QStringLiteral("groupCount")).toInt(), 2);
        const QVariantList after = loadFilePreferences().value(QStringLiteral("groups")).toList();
        // Eleven groups were there before, so the two new ones are at 11 and 12. The failed
        // imports in between have added nothing, or these positions would be off.
        const QVariantMap first = after.value(11).toMap();
        QCOMPARE(first.value(QStringLiteral("tags")).toList().size(), 1);
        // The tag inherits the text colour of its group. It is read from "textcolor" in the file
        // and kept as "textColor" in the store.
        QCOMPARE(
            first.value(QStringLiteral("tags")).toList().first().toMap().value(QStringLiteral("textColor")).toString(),
            QStringLiteral("#040506"));
        const QString second = after.value(12).toMap().value(QStringLiteral("title")).toString();
        // The number must not push the title past 120 characters. " (2)" takes four, so the title
        // is cut to 116 before it is added.
        QCOMPARE(second.size(), 120);
        QVERIFY(second.endsWith(QStringLiteral(" (2)")));
        // Too large is refused before parsing.
        QCOMPARE(errorOf(importText(QByteArray(4194305, ' '))), QStringLiteral("library_too_large"));
    }
};

// Builds a main function with a QCoreApplication, so the tests run without a display. The moc file
// has to be included below the class because the class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestFileCommands)
#include "tst_filecommands.moc"

// A project saved, backed up and opened at another path through the real
// project store brings its attachments back with their tags and contexts.
#include "files/store/attachmentarchive.h"
#include "files/store/catalogdatabase.h"
#include "files/store/filecommand.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"
#include "filestorefixture.h"
#include "projectfixtures.h"
#include "spatial/project/projectbackup.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projectservices.h"
#include "unreadablefolder.h"
#include "unwrittenlock.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::spatial;
using tessary::test::FilesHomeFixture;

// Each test slot builds its own FilesHomeFixture and follows the same path: save a project,
// prepare a feature folder with files in it, then back the project up. Two of them go on to open
// the backup. The private helpers reach tags and folders through the file commands and read the
// results back from the metadata store.
class TestProjectAttachments : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot once, before the first test function, so both hooks are in place for
    // every save, backup and open below.
    void initTestCase()
    {
        // What the program installs at start-up.
        ProjectServices::setCatalogRecorder(&files::recordCatalogProject);
        ProjectServices::setAttachmentArchiver(&files::archiveProjectFiles);
    }

    // Runs the whole round trip: one tagged file in a subfolder is backed up, the backup is opened
    // at its new path, and the file, its tag, the stored context and the layer listing are each
    // checked there.
    void backupCarriesAttachments()
    {
        FilesHomeFixture fixture;
        const QString original = fixture.projects() + QStringLiteral("/city.tessary");
        ProjectResult saved = saveProjectStore(original, test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
        QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
        // Only the lock is given up here, so the project is no longer held when the backup runs;
        // the id and name in the result are still read by featureContext.
        saved.lock.reset();
        // Saving recorded the project in the catalogue.
        QCOMPARE(test::sqliteTool(catalogDatabasePath(), QStringLiteral("SELECT count(*) FROM projects;")),
            QByteArray("1\n"));

        const QVariantMap context = featureContext(original, saved);
        const QString entity = prepareFeatureFolder(context);
        QVERIFY(!entity.isEmpty());
        // The fixture takes a path relative to its root, hence the conversion of the absolute
        // entity folder. The file is 3 * 1048576 + 17 = 3145745 bytes, so its size is not a whole
        // number of mebibytes and a lost tail would show in the size comparison below.
        const QString doc
            = fixture.writeFile(QDir(fixture.root()).relativeFilePath(entity) + QStringLiteral("/图纸/平面.pdf"),
                QByteArray(3 * 1048576 + 17, 'p'));
        QVERIFY(addTag({ doc }, QStringLiteral("已完成")));

        const QString backup = fixture.root() + QStringLiteral("/elsewhere/city-backup.tessary");
        QDir().mkpath(QFileInfo(backup).absolutePath());
        // An empty answer means the backup succeeded; a failure comes back as an error code in the
        // same string.
        QCOMPARE(backupProjectStore(original, backup, nullptr), QString());
        QCOMPARE(test::sqliteTool(backup, QStringLiteral("SELECT count(*) FROM file_archive;")), QByteArray("3\n"));

        // Only the path changes; project id, layer and feature stay as they were. That alone must
        // lead to another folder, which the comparison of restored with entity confirms.
        QVariantMap movedContext = context;
        movedContext.insert(QStringLiteral("projectPath"), backup);
        // An earlier open was killed just after it made its lock files, before
        // it wrote who holds them: they keep no later open out.
        const QString attachments = attachmentsRoot() + u'/' + projectKey(movedContext);
        // The restore lock lies beside the project's attachment folder, not inside it, so only the
        // root has to exist before the lock file can be made.
        QVERIFY(QDir().mkpath(attachmentsRoot()));
        QVERIFY(test::leaveUnwrittenLockFile(backup + QStringLiteral(".lock")));
        QVERIFY(test::leaveUnwrittenLockFile(attachments + QStringLiteral(".restore.lock")));
        ProjectResult opened = openProjectStore(backup, nullptr);
        QVERIFY2(opened.error.isEmpty(), qPrintable(opened.error));
        const QString restored = entityFolder(movedContext);
        QVERIFY(restored != entity);
        const QString restoredDoc = restored + QStringLiteral("/图纸/平面.pdf");
        // Only the sizes are compared here; backupWithUnkeepableNamesOpens compares contents byte
        // for byte.
        QCOMPARE(QFileInfo(restoredDoc).size(), QFileInfo(doc).size());
        {
            SqliteDatabase db = openMetadataStore();
            QCOMPARE(titlesOfTagsOf(db.get(), restoredDoc), QStringList { QStringLiteral("已完成") });
            // The context kept for the restored folder must name the backup's path, not the
            // original's, while the feature id passes through unchanged.
            const QVariantMap stored = readEntityContext(db.get(), restored);
            QCOMPARE(stored.value(QStringLiteral("projectPath")).toString(), backup);
            QCOMPARE(stored.value(QStringLiteral("featureId")).toString(), QStringLiteral("feature-10"));
        }
        // The opened copy is in the catalogue and lists its feature's folder.
        const QVariantMap layer = fileQuery(layerVirtualPath(movedContext), {}, 0, 100, {});
        QVERIFY2(layer.value(QStringLiteral("ok")).toBool(), test::describe(layer).constData());
        QCOMPARE(layer.value(QStringLiteral("items")).toList().size(), 1);
        QCOMPARE(layer.value(QStringLiteral("items")).toList().first().toMap().value(QStringLiteral("path")).toString(),
            restored);
        // The first open's lock is kept until the checks are done, then dropped so that the second
        // open does not meet a lock this test still holds.
        opened.lock.reset();
        // A second open restores nothing more.
        ProjectResult again = openProjectStore(backup, nullptr);
        QVERIFY(again.error.isEmpty());
    }

    // Attachments that came in under names this file system allows but the
    // workspace refuses (before the import refused them) travel in the
    // backup, and the backup still opens: each such entry is restored under
    // a name the workspace keeps, with its content and tags, and the open
    // reports it.
    void backupWithUnkeepableNamesOpens()
    {
        FilesHomeFixture fixture;
        const QString original = fixture.projects() + QStringLiteral("/city.tessary");
        ProjectResult saved = saveProjectStore(original, test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
        QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
        saved.lock.reset();
        const QVariantMap context = featureContext(original, saved);
        const QString entity = prepareFeatureFolder(context);
        QVERIFY(!entity.isEmpty());
        const QString relative = QDir(fixture.root()).relativeFilePath(entity);
        // The name has 2 + 200 + 4 = 206 characters, which is 210 bytes in UTF-8 because the two
        // Chinese characters take three bytes each.
        const QString longName = QStringLiteral("图纸") + QString(200, u'x') + QStringLiteral(".dwg");
        // The order matters, as kept below is matched to this list by index. The last name,
        // a_b.txt, is already acceptable and is there to collide with the cleaned form of a:b.txt.
        const QStringList names { QStringLiteral("a:b.txt"), QStringLiteral("CON"), QStringLiteral("trail."), longName,
            QStringLiteral("<>:\"|?*\\.txt"), QStringLiteral("a_b.txt") };
        // Each file holds its own original name as content, so the check after the restore can
        // tell which source ended up under which new name.
        for (const QString &name : names)
            fixture.writeFile(relative + u'/' + name, name.toUtf8());
        const QString inFolder = fixture.writeFile(relative + QStringLiteral("/期:一/说明.txt"), "inside");
        // One tag goes on a file that is renamed itself, the other on a file whose parent folder
        // is renamed. The plain a_b.txt stays untagged on purpose, for the check further down.
        QVERIFY(addTag({ entity + QStringLiteral("/a:b.txt"), inFolder }, QStringLiteral("已核")));

        const QString backup = fixture.root() + QStringLiteral("/elsewhere/city-backup.tessary");
        QDir().mkpath(QFileInfo(backup).absolutePath());
        QCOMPARE(backupProjectStore(original, backup, nullptr), QString());
        ProjectResult opened = openProjectStore(backup, nullptr);
        QVERIFY2(opened.error.isEmpty(), qPrintable(opened.error));
        opened.lock.reset();

        QVariantMap movedContext = context;
        movedContext.insert(QStringLiteral("projectPath"), backup);
        const QString restored = entityFolder(movedContext);
        // Forbidden characters become underscores, eight of them in the fifth name. Cleaning
        // a:b.txt gives a_b.txt, which is taken, so it gets " (1)" while the real a_b.txt keeps
        // its name. The long name loses 26 of its x characters, from 206 down to 180 in all, and
        // keeps its extension.
        const QStringList kept { QStringLiteral("a_b (1).txt"), QStringLiteral("_CON"), QStringLiteral("trail"),
            QStringLiteral("图纸") + QString(174, u'x') + QStringLiteral(".dwg"),
            QString(8, u'_') + QStringLiteral(".txt"), QStringLiteral("a_b.txt") };
        for (int i = 0; i < names.size(); ++i) {
            QFile file(restored + u'/' + kept.at(i));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(kept.at(i)));
            QCOMPARE(file.readAll(), names.at(i).toUtf8());
        }
        // The extra entry is the folder 期_一, so seven are expected; a stray or duplicated entry
        // would change the count.
        QCOMPARE(
            QDir(restored).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), kept.size() + 1);
        {
            SqliteDatabase db = openMetadataStore();
            QCOMPARE(titlesOfTagsOf(db.get(), restored + QStringLiteral("/a_b (1).txt")),
                QStringList { QStringLiteral("已核") });
            QCOMPARE(titlesOfTagsOf(db.get(), restored + QStringLiteral("/期_一/说明.txt")),
                QStringList { QStringLiteral("已核") });
            // The tag of a:b.txt must follow the file to its numbered name and not land on the
            // file that owns a_b.txt.
            QCOMPARE(titlesOfTagsOf(db.get(), restored + QStringLiteral("/a_b.txt")), QStringList());
        }
        // The open names every entry it renamed, and only those.
        QStringList reported;
        for (const QVariant &item : opened.renamedAttachments)
            reported.append(QFileInfo(item.toMap().value(QStringLiteral("archivedPath")).toString()).fileName()
                + QStringLiteral(" -> ") + item.toMap().value(QStringLiteral("path")).toString());
        QStringList expected;
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i) != kept.at(i))
                expected.append(names.at(i) + QStringLiteral(" -> ") + restored + u'/' + kept.at(i));
        }
        // The renamed folder is reported once. The file inside it keeps its own name, so it gets
        // no line of its own although its path changed.
        expected.append(QStringLiteral("期:一 -> ") + restored + QStringLiteral("/期_一"));
        // Both lists are sorted because the order of the reported entries is not part of what is
        // tested.
        reported.sort();
        expected.sort();
        QCOMPARE(reported, expected);
    }

    // A backup whose attachments cannot all be read is refused, and no
    // backup file is left that would seem to carry them.
    void backupRefusesUnreadableAttachments()
    {
        FilesHomeFixture fixture;
        const QString original = fixture.projects() + QStringLiteral("/city.tessary");
        ProjectResult saved = saveProjectStore(original, test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
        QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
        saved.lock.reset();
        const QString entity = prepareFeatureFolder(featureContext(original, saved));
        QVERIFY(!entity.isEmpty());
        fixture.writeFile(QDir(fixture.root()).relativeFilePath(entity) + QStringLiteral("/图纸/平面.pdf"), "pdf");

        const QString backup = fixture.root() + QStringLiteral("/city-backup.tessary");
        QString answer;
        {
            // The guard lives only for this block, so the backup runs while the folder is
            // unreadable and the checks come after the guard is gone.
            const test::UnreadableFolder unreadable(entity + QStringLiteral("/图纸"));
            // Permission bits do not stop every account, root for example; the refusal cannot be
            // provoked there, so the test is skipped.
            if (!unreadable.active())
                QSKIP("the folder stays readable here");
            answer = backupProjectStore(original, backup, nullptr);
        }
        QCOMPARE(answer, QStringLiteral("directory_unreadable"));
        QVERIFY(!QFileInfo::exists(backup));
        // The wildcard also catches files that merely start with the backup's name, such as a
        // partly written copy under a longer name.
        QCOMPARE(QDir(fixture.root()).entryList({ QStringLiteral("city-backup*") }, QDir::AllEntries | QDir::Hidden),
            QStringList());
    }

private:
    // The context of one feature of the saved project.
    static QVariantMap featureContext(const QString &projectPath, const ProjectResult &saved)
    {
        return { { QStringLiteral("projectPath"), projectPath }, { QStringLiteral("projectId"), saved.id },
            { QStringLiteral("projectName"), saved.name }, { QStringLiteral("layerId"), QStringLiteral("layer-2") },
            { QStringLiteral("featureId"), QStringLiteral("feature-10") } };
    }
    // The folder the file commands prepare for the feature; empty when they
    // refuse.
    static QString prepareFeatureFolder(const QVariantMap &context)
    {
        // The reply is a map; without a true "ok" the helper returns an empty string, which the
        // callers check before they build paths from it.
        const QVariantMap prepared = fileCommand(
            QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), context } }, -1, false);
        return prepared.value(QStringLiteral("ok")).toBool() ? prepared.value(QStringLiteral("path")).toString()
                                                             : QString();
    }
    // Tags the entries through the file commands, as a feature's window does.
    static bool addTag(const QStringList &paths, const QString &title)
    {
        // A reply without an "ok" entry counts as failure too, since a missing key converts to
        // false.
        return fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), paths },
                { QStringLiteral("tags"), QVariantList { QVariantMap { { QStringLiteral("title"), title } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, false)
            .value(QStringLiteral("ok"))
            .toBool();
    }
    static QStringList titlesOfTagsOf(sqlite3 *db, const QString &path)
    {
        // A path with no tags gives an empty list rather than an error, which is what the check on
        // the untagged a_b.txt relies on.
        QStringList titles;
        for (const QVariant &tag : readFileMetadata(db, path).value(QStringLiteral("tags")).toList())
            titles.append(tag.toMap().value(QStringLiteral("title")).toString());
        return titles;
    }
};

// The guiless main sets up a QCoreApplication, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProjectAttachments)
#include "tst_projectattachments.moc"

// kill -9 of a helper in the middle of long store operations: the store
// stays whole, rows and revision are all before or all after, and the next
// command and listing succeed at once.
#include "files/store/attachmentarchive.h"
#include "files/store/filecommand.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"
#include "filestorefixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;
using tessary::test::sqliteTool;

namespace {

// Reads the store file with sqliteTool and not through openMetadataStore(). The answer is trimmed,
// so callers can compare with "0" or "ok" despite a trailing newline.
QByteArray storeQuery(const QString &sql)
{
    return sqliteTool(filesHome() + QStringLiteral("/metadata.sqlite"), sql).trimmed();
}

// Starts the helper, waits until it works, lets it run `delayMs` and kills it.
// Answers true when the kill came before the helper finished.
bool killDuring(const QStringList &arguments, int delayMs)
{
    QProcess helper;
    helper.start(QStringLiteral(CRASH_HELPER), arguments);
    // The helper's first output marks that it is at work, and a helper silent for 30 s counts as a
    // failed start. Returning here destroys the QProcess, which ends a helper still running.
    if (!helper.waitForStarted() || !helper.waitForReadyRead(30000))
        return false;
    // The delay counts from the first output, not from the start of the process. qWait runs the
    // event loop, so QProcess can notice an exit in the meantime and update its state.
    QTest::qWait(delayMs);
    const bool running = helper.state() == QProcess::Running;
    // QProcess sends SIGKILL on Unix, and nothing once the helper has
    // ended: a raw kill() of processId() would then be kill(0), which takes
    // the whole process group (the test runner included) with it.
    helper.kill();
    // Waits for the process to be gone, so its open files and locks no longer count when the test
    // reads the store.
    helper.waitForFinished();
    // Running at the sample is not enough: the helper may already have written "done" and been
    // about to exit. Such a run counts as finished.
    return running && !helper.readAllStandardOutput().contains("done");
}

// Probes the store three ways: its structure, a listing and a write. A failed check leaves only
// this function, and the calling test goes on with the failure recorded.
void checkStoreUsable(const QString &folder)
{
    QCOMPARE(storeQuery(QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
    const QVariantMap listed = fileQuery(folder, {}, 0, 10, {});
    QVERIFY2(listed.value(QStringLiteral("ok")).toBool(), test::describe(listed).constData());
    // A write as well as the read above, since a lock or half-done transaction could let a listing
    // through and still stop the next command.
    const QVariantMap next = fileCommand(QStringLiteral("files.preferences.save"),
        { { QStringLiteral("key"), QStringLiteral("recent") }, { QStringLiteral("value"), QVariantList { 1 } } }, -1,
        true);
    QVERIFY2(next.value(QStringLiteral("ok")).toBool(), test::describe(next).constData());
}

// Adds rows "<prefix>/1" to "<prefix>/<rows>" in one SQL statement, whether or not such files
// exist. It goes past fileCommand, so the revision stays 0 and the tests can tell the helper's own
// commit by revision 1.
void fillStore(const QString &prefix, int rows)
{
    SqliteDatabase db = openMetadataStore();
    execSql(db.get(),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                       "INSERT INTO file_meta SELECT '%2/'||i, lower(hex(randomblob(16))), "
                       "'{\"tags\":[{\"title\":\"t\",\"color\":\"#f5f7fa\",\"textColor\":\"#17233b\"}]}' FROM n;")
            .arg(rows)
            .arg(pathKey(prefix)));
}

} // namespace

// Each test builds a fresh home, kills a helper at work in it and judges what is left. The delays
// are data rows so that the kill falls at different points. Except in listing(), the answer of
// killDuring is ignored, because a helper that finished first must also leave a valid state.
class TestFileCrash : public QObject
{
    Q_OBJECT
private slots:
    void tagsOverAThousandPaths_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : { 0, 20, 60, 150, 400 })
            QTest::addRow("after %d ms", delay) << delay;
    }
    void tagsOverAThousandPaths()
    {
        QFETCH(int, delayMs);
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("docs"));
        for (int i = 0; i < 1000; ++i)
            QFile(QStringLiteral("%1/d%2.txt").arg(dir).arg(i, 4, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
        // These rows lie outside `dir` and carry the title "t", so they make the store large
        // without counting in the search for "killed" below.
        fillStore(fixture.root() + QStringLiteral("/bulk"), 100000);
        killDuring({ QStringLiteral("tags"), dir }, delayMs);
        const QByteArray tagged
            = storeQuery(QStringLiteral("SELECT count(*) FROM file_meta WHERE CAST(metadata AS TEXT) LIKE '%killed%';"));
        const QByteArray revision = storeQuery(QStringLiteral("SELECT revision FROM file_version;"));
        // Rows and revision must agree. 412 tagged rows would be a torn change, and 1000 rows with
        // revision 0 a change whose revision was lost.
        QVERIFY2((tagged == "0" && revision == "0") || (tagged == "1000" && revision == "1"), tagged + ' ' + revision);
        checkStoreUsable(dir);
    }

    void copyOfATaggedFolder_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : { 50, 300, 1000 })
            QTest::addRow("after %d ms", delay) << delay;
    }
    void copyOfATaggedFolder()
    {
        QFETCH(int, delayMs);
        FilesHomeFixture fixture;
        const QString src = fixture.makeFolder(QStringLiteral("src"));
        for (int i = 0; i < 200; ++i)
            QFile(QStringLiteral("%1/%2").arg(src).arg(i)).open(QIODevice::WriteOnly);
        // The files are named 0 to 199 and the rows 1 to 99999, so most rows have no file. The
        // copy has to carry the rows by path prefix, not file by file, to reach the 99999 expected
        // below.
        fillStore(src, 99999);
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        killDuring({ QStringLiteral("copy"), src, dst }, delayMs);
        // Compares the leading characters, not a LIKE pattern, so "%" or "_" in the path is no
        // wildcard. The extra 1 takes in the slash: for a key "/t/dst" the first 7 characters must
        // be "/t/dst/".
        const QByteArray copied
            = storeQuery(QStringLiteral("SELECT count(*) FROM file_meta WHERE substr(path,1,%1)='%2/';")
                             .arg(pathKey(dst).size() + 1)
                             .arg(pathKey(dst)));
        const QByteArray revision = storeQuery(QStringLiteral("SELECT revision FROM file_version;"));
        QVERIFY2((copied == "0" && revision == "0") || (copied == "99999" && revision == "1"), copied + ' ' + revision);
        checkStoreUsable(dst);
    }

    void restore_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : { 0, 30, 120, 400 })
            QTest::addRow("after %d ms", delay) << delay;
    }
    void restore()
    {
        QFETCH(int, delayMs);
        FilesHomeFixture fixture;
        const QString path = fixture.projects() + QStringLiteral("/a.tessary");
        test::makeProjectFile(
            path, QStringLiteral("p1"), QStringLiteral("n"), QStringLiteral("roads"), QStringLiteral("r"));
        const QVariantMap context { { QStringLiteral("projectPath"), path },
            { QStringLiteral("projectId"), QStringLiteral("p1") },
            { QStringLiteral("layerId"), QStringLiteral("roads") },
            { QStringLiteral("featureId"), QStringLiteral("f1") } };
        const QString entity
            = fileCommand(QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), context } }, -1, false)
                  .value(QStringLiteral("path"))
                  .toString();
        // 300 files of 40000 bytes, 12 MB in all, give the restore enough work to be cut short.
        // writeFile takes paths relative to the fixture's root, hence relativeFilePath.
        for (int i = 0; i < 300; ++i)
            fixture.writeFile(QDir(fixture.root()).relativeFilePath(entity) + QStringLiteral("/f%1.bin").arg(i),
                QByteArray(40000, 'x'));
        const QString copy = fixture.root() + QStringLiteral("/moved.tessary");
        QFile::copy(path, copy);
        // An empty string is the answer for success. This fills the copy with the attachments that
        // the helper then restores from it.
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}), QString());
        QVariantMap moved = context;
        moved.insert(QStringLiteral("projectPath"), copy);
        // The ids are the same but the project path is not, so this is the folder where the copy's
        // attachments belong.
        const QString restored = entityFolder(moved);
        killDuring({ QStringLiteral("restore"), copy, QStringLiteral("p1") }, delayMs);
        // The folder may be missing after the kill, but once it stands under its final name it
        // must hold all 300 files.
        const bool published = QFileInfo(restored).isDir();
        if (published)
            QCOMPARE(QDir(restored).entryList(QDir::Files).size(), 300);
        // The next open restores whatever is missing, and the result is whole.
        QCOMPARE(archiveProjectFiles(copy, QStringLiteral("p1"), true, QString(), {}), QString());
        QCOMPARE(QDir(restored).entryList(QDir::Files).size(), 300);
        // The stored record of the restored folder must name the copy's path, not that of the
        // project it was archived from.
        QCOMPARE(storeQuery(QStringLiteral("SELECT metadata FROM file_meta WHERE path='%1';").arg(pathKey(restored)))
                     .contains(copy.toUtf8()),
            true);
        QVERIFY(QDir(attachmentsRoot() + u'/' + projectKey(moved)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()
            == 1);
        // A scratch copy the killed restore left behind is gone as well.
        QCOMPARE(QDir(attachmentsRoot()).entryList({ QStringLiteral("*-restore-*") }, QDir::Dirs), QStringList());
        checkStoreUsable(restored);
    }

    void listing_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : { 100, 700 })
            QTest::addRow("after %d ms", delay) << delay;
    }
    void listing()
    {
        QFETCH(int, delayMs);
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("many"));
        for (int i = 0; i < 20000; ++i)
            QFile(QStringLiteral("%1/%2").arg(dir).arg(i)).open(QIODevice::WriteOnly);
        // Brings the revision to 1 before the kill, so the check below shows that a listing cut
        // short leaves it alone.
        fileCommand(QStringLiteral("files.preferences.save"),
            { { QStringLiteral("key"), QStringLiteral("recent") }, { QStringLiteral("value"), QVariantList() } }, -1,
            true);
        // Here the kill has to land in mid-listing, otherwise the test would show nothing. Should
        // a faster listing finish within 700 ms, this fails and more files are needed.
        QVERIFY(killDuring({ QStringLiteral("list"), dir }, delayMs));
        QCOMPARE(storeQuery(QStringLiteral("SELECT revision FROM file_version;")), QByteArray("1"));
        checkStoreUsable(dir);
    }
};

QTEST_GUILESS_MAIN(TestFileCrash)
#include "tst_filecrash.moc"

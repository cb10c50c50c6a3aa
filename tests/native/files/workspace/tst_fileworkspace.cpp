// The file workspace as the QML browser drives it, over real folders in a
// files home of its own: the model, navigation and history, paging and
// selection, the command front with its counters and follow-ups, and the
// listings that changes on disk (made by other processes) start.

#include "files/store/filelocations.h"
#include "files/workspace/filejobpool.h"
#include "filestorefixture.h"
#include "workspacefixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <thread>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::test;

namespace {

// The values of Qt::ShiftModifier and Qt::ControlModifier, as plain integers for select. They are
// bits and may be combined with |.
constexpr int kShift = 0x02000000;
constexpr int kControl = 0x04000000;

// Makes f00.txt, f01.txt and so on, one byte each, and returns the folder's path. The two padded
// digits make name order equal number order for up to 100 files, which the expected row names rely
// on.
QString makeFiles(const FilesHomeFixture &home, const QString &folder, int count)
{
    const QString path = home.makeFolder(folder);
    for (int i = 0; i < count; ++i)
        home.writeFile(folder + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    return path;
}

// Counts the listings a workspace starts: each raises busy from false.
struct ListingCounter
{
    int count = 0;
    // Milliseconds on clock, which starts with the counter, so a test can compare them with its
    // own reading of the same clock.
    QList<qint64> startedAt;
    QElapsedTimer clock;
    // The state at the last changed signal. Without it, several changed signals during one listing
    // would be counted as several listings.
    bool wasBusy = false;
    QMetaObject::Connection connection;
    // Counts from changed signals alone, so a listing already running at construction is counted
    // at its next signal. Tests therefore wait for the workspace to be listed before they make a
    // counter.
    explicit ListingCounter(FileWorkspace &workspace)
    {
        clock.start();
        connection = QObject::connect(&workspace, &FileWorkspace::changed, [this, &workspace] {
            const QVariantMap state = workspace.state();
            // busy is also raised while a command writes, so writing has to be ruled out. A
            // listing that follows a command directly still counts, because wasBusy stayed false
            // during the command.
            const bool listing
                = state.value(QStringLiteral("busy")).toBool() && !state.value(QStringLiteral("writing")).toBool();
            if (listing && !wasBusy) {
                ++count;
                startedAt.append(clock.elapsed());
            }
            wasBusy = listing;
        });
    }
    // The lambda holds a pointer to this counter and the connection has no receiver object to end
    // it, so it has to be cut before the counter goes.
    ~ListingCounter() { QObject::disconnect(connection); }
};

// Changes files from a separate process and waits until it has ended. The checks inside return
// from this helper only: a failure is recorded, but the calling test runs on to its next
// statement.
void runShell(const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("sh"), { QStringLiteral("-c"), script });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

// Most slots follow one pattern: navigate or run a command, wait with waitListed or waitCommand
// for the answer, then compare the state map and rows. Listings and commands finish later than the
// call that starts them, so reading rows without that wait would see the old ones. Signal spies
// and ListingCounter show how the result came about, by a reset, by single rows or by a further
// listing. Workspaces are declared after the files home, so they are destroyed before it.
class TestFileWorkspace : public QObject
{
    Q_OBJECT
private slots:
    void newWorkspaceIsEmptyAndClosable()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        // Checks the model's consistency as its signals arrive and reports a breach as a failure
        // of this test.
        QAbstractItemModelTester tester(&workspace, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QVariantMap state = workspace.state();
        QCOMPARE(state.value(u"pageSize"_qs).toInt(), 48);
        QCOMPARE(state.value(u"page"_qs).toInt(), 0);
        QCOMPARE(state.value(u"options"_qs).toMap(),
            (QVariantMap { { u"sort"_qs, u"modified"_qs }, { u"ascending"_qs, false } }));
        QCOMPARE(state.value(u"canBack"_qs).toBool(), false);
        QCOMPARE(state.value(u"count"_qs).toLongLong(), 0);
        // Either form counts as no title: the key left out or an invalid value under it.
        QVERIFY(!state.contains(u"title"_qs) || !state.value(u"title"_qs).isValid());
        QVERIFY(workspace.canClose());
        // 257 is Qt::UserRole + 1, the first role after the one Qt leaves to applications; views
        // see the row under the name "entry".
        QCOMPARE(workspace.roleNames(), (QHash<int, QByteArray> { { 257, "entry" } }));
        // Rows outside the model give an empty map, also while there are no rows at all.
        QVERIFY(workspace.item(-1).isEmpty());
        QVERIFY(workspace.item(0).isEmpty());
        QCOMPARE(workspace.tagMimeType(), u"application/x-local-file-manager-tag"_qs);
        // A local file URL is turned into a path, while the virtual root stands for no folder on
        // disk and gives an empty string.
        QCOMPARE(workspace.nativePath(u"file:///tmp/a.txt"_qs), u"/tmp/a.txt"_qs);
        QCOMPARE(workspace.nativePath(virtualRoot()), QString());
        QCOMPARE(workspace.commandCatalog().size(), 16);
    }

    void navigationKeepsHistory()
    {
        FilesHomeFixture home;
        const QString a = home.makeFolder(u"A"_qs), b = home.makeFolder(u"B"_qs), c = home.makeFolder(u"C"_qs),
                      d = home.makeFolder(u"D"_qs);
        const QString file = home.writeFile(u"A/file.txt"_qs, "x");
        FileWorkspace workspace;
        // There is no wait between the three, so folders enter the history when navigate is called
        // and not when their listing arrives.
        for (const QString &folder : { a, b, c })
            QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        workspace.back();
        QVERIFY(waitListed(workspace));
        QVariantMap state = workspace.state();
        QCOMPARE(state.value(u"directory"_qs).toString(), b);
        QVERIFY(state.value(u"canBack"_qs).toBool());
        QVERIFY(state.value(u"canForward"_qs).toBool());
        // The root stays the first folder entered, although the steps since then led elsewhere.
        QCOMPARE(state.value(u"root"_qs).toString(), a);
        // Entering D from B cuts C off the forward side: the history is now A, B, D, which is why
        // two steps forward from A end in D.
        QVERIFY(workspace.navigate(d));
        QVERIFY(!workspace.state().value(u"canForward"_qs).toBool());
        workspace.back();
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), b);
        workspace.back();
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), a);
        QVERIFY(!workspace.state().value(u"canBack"_qs).toBool());
        workspace.forward();
        workspace.forward();
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), d);
        // The folder shown again: a reload that leaves the history alone.
        QVERIFY(workspace.navigate(d));
        workspace.back();
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), b);

        // A file, a missing folder, a relative path and an empty one are refused alike: navigate
        // returns false, the error is set and the folder shown stays.
        for (const QString &refused : { file, home.root() + u"/missing"_qs, u"relative/path"_qs, QString() }) {
            QVERIFY2(!workspace.navigate(refused), qPrintable(refused));
            QCOMPARE(workspace.state().value(u"error"_qs).toString(), u"目录不存在或超出当前要素的文件范围。"_qs);
            QCOMPARE(workspace.state().value(u"directory"_qs).toString(), b);
        }
        // up goes to the containing folder.
        workspace.up();
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), home.root());
        QVERIFY(waitListed(workspace));
    }

    // A folder entered but not listed (it was removed, or cannot be read,
    // between the click and the walk) shows its path and the error and no
    // rows: the parent's rows stayed in the grid before, where a copy or a
    // delete would have acted on files that are not in the folder shown.
    void aFolderThatCannotBeListedShowsNoRows()
    {
        FilesHomeFixture home;
        const QString parent = makeFiles(home, u"parent"_qs, 5);
        const QString gone = home.makeFolder(u"parent/gone"_qs);
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(parent));
        QVERIFY(waitListed(workspace));
        // Five files and the subfolder that is about to go.
        QCOMPARE(workspace.rowCount(), 6);
        workspace.selectAll();
        QCOMPARE(workspace.state().value(u"selected"_qs).toLongLong(), 6);

        {
            // The listing waits behind the held pool while the folder goes.
            QThreadPool *pool = fileJobPool();
            // One blocking job per thread is needed; with a single thread left over, the listing
            // could run before the folder is removed.
            const int threads = pool->maxThreadCount();
            QSemaphore started;
            QSemaphore release;
            // Lets the jobs go on when the block is left, also through a failed check, since the
            // pool's threads would otherwise stay blocked for whatever uses it next.
            const auto held = qScopeGuard([&] { release.release(threads); });
            for (int i = 0; i < threads; ++i)
                pool->start([&] {
                    started.release();
                    release.acquire();
                });
            // Only when every thread has reported in is the pool really full and the next job sure
            // to queue.
            QVERIFY(started.tryAcquire(threads, 20000));
            // The folder still exists here, so navigate accepts it. It is removed before the
            // queued listing gets a thread, which is the gap this test is about.
            QVERIFY(workspace.navigate(gone));
            QVERIFY(QDir(gone).removeRecursively());
        }
        QVERIFY(waitListed(workspace));
        QVariantMap state = workspace.state();
        QCOMPARE(state.value(u"directory"_qs).toString(), gone);
        QCOMPARE(state.value(u"error"_qs).toString(), u"directory_not_found"_qs);
        // Nothing can be made in it: a folder or an import would only fail.
        QCOMPARE(state.value(u"listingFailed"_qs).toBool(), true);
        QCOMPARE(state.value(u"canCreate"_qs).toBool(), false);
        QCOMPARE(workspace.rowCount(), 0);
        QCOMPARE(state.value(u"count"_qs).toLongLong(), 0);
        // The six rows selected in the parent must not survive as a selection in the folder that
        // failed.
        QCOMPARE(state.value(u"selected"_qs).toLongLong(), 0);
        QVERIFY(workspace.selectedPaths().isEmpty());

        // Back in the parent its rows are listed again.
        workspace.back();
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), parent);
        // One row fewer than at first, since the subfolder is gone.
        QCOMPARE(workspace.rowCount(), 5);
        QCOMPARE(workspace.state().value(u"listingFailed"_qs).toBool(), false);
        QCOMPARE(workspace.state().value(u"canCreate"_qs).toBool(), true);
    }

    void homeShowsTheLibraryRoot()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(home.makeFolder(u"A"_qs)));
        workspace.home();
        QVERIFY(waitListed(workspace));
        const QVariantMap state = workspace.state();
        QVERIFY(state.value(u"libraryRoot"_qs).toBool());
        QVERIFY(!state.value(u"canUp"_qs).toBool());
        // Going home brings its own order, by name ascending, in place of the initial one by
        // modification time, newest first.
        QCOMPARE(state.value(u"options"_qs).toMap(),
            (QVariantMap { { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } }));
        QCOMPARE(workspace.displayName(virtualRoot()), u"独立文件"_qs);
        QVERIFY(state.value(u"error"_qs).toString().isEmpty());
    }

    // A file or folder dialog starts in a folder that exists: the documents
    // folder where there is one, else home; a shown folder that has gone is
    // no start either.
    void pickerFolderExists()
    {
        FilesHomeFixture home;
        const QString documents = QDir::homePath() + u"/Documents"_qs;
        // The test makes this folder below and deletes it with its content, so it must stop here
        // if one exists already.
        QVERIFY2(!QFileInfo::exists(documents), qPrintable(documents));
        FileWorkspace workspace;
        // The library root is no folder on disk, so the picker has to fall back, here to home
        // because there is no documents folder.
        workspace.home();
        QVERIFY(waitListed(workspace));
        const QUrl homeUrl = QUrl::fromLocalFile(QDir::homePath());
        QCOMPARE(workspace.pickerFolder(false), homeUrl);
        QCOMPARE(workspace.pickerFolder(true), homeUrl);

        const QString gone = home.makeFolder(u"gone"_qs);
        QVERIFY(workspace.navigate(gone));
        QVERIFY(waitListed(workspace));
        // A shown folder that exists comes before the fallbacks.
        QCOMPARE(workspace.pickerFolder(false), QUrl::fromLocalFile(gone));
        QVERIFY(QDir(gone).removeRecursively());
        // Asked right after the removal, without waiting for a listing, so the folder's existence
        // is tested at the time of the call.
        QCOMPARE(workspace.pickerFolder(false), homeUrl);

        QVERIFY(QDir().mkpath(documents));
        // Removes the folder on an early return too; otherwise the check at the top would stop a
        // later run in the same home.
        const auto removeDocuments = qScopeGuard([&] { QDir(documents).removeRecursively(); });
        workspace.home();
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.pickerFolder(false), QUrl::fromLocalFile(documents));
        QCOMPARE(workspace.pickerFolder(true), QUrl::fromLocalFile(documents));
    }

    void pagesAreClampedByTheListing()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"paged"_qs, 10);
        FileWorkspace workspace;
        workspace.configure({ { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } });
        QVERIFY(workspace.navigate(folder));
        workspace.setPageSize(4);
        QVERIFY(waitListed(workspace));
        // Once seen empty under a loaded parallel run: say what the state held.
        QVERIFY2(rowNames(workspace).size() == 4,
            qPrintable(QString::fromUtf8(QJsonDocument::fromVariant(workspace.state()).toJson(QJsonDocument::Compact))
                           .left(2000)));
        QCOMPARE(rowNames(workspace), (QStringList { u"f00.txt"_qs, u"f01.txt"_qs, u"f02.txt"_qs, u"f03.txt"_qs }));
        QCOMPARE(workspace.state().value(u"total"_qs).toLongLong(), 10);
        // Pages count from 0: ten files at four to a page fill pages 0 and 1 and leave two files
        // on page 2.
        workspace.setPage(2);
        QVERIFY(waitListed(workspace));
        QCOMPARE(rowNames(workspace), (QStringList { u"f08.txt"_qs, u"f09.txt"_qs }));
        // Page 9 is accepted at first and brought back to the last page, 2, once the listing knows
        // the total; hence the wait before the check.
        workspace.setPage(9);
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.state().value(u"page"_qs).toInt(), 2);
        // The page size, unlike the page, is limited at once, to 1 up to 1000, and a new size
        // starts again at page 0. No listing has to arrive before the checks.
        workspace.setPageSize(0);
        QCOMPARE(workspace.state().value(u"pageSize"_qs).toInt(), 1);
        QCOMPARE(workspace.state().value(u"page"_qs).toInt(), 0);
        workspace.setPageSize(5000);
        QCOMPARE(workspace.state().value(u"pageSize"_qs).toInt(), 1000);
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.rowCount(), 10);
    }

    // Another page, order or search of the folder shown replaces the rows
    // where they stand: what a view learns from the row signals alone equals
    // a fresh listing, and only another folder resets the model. The same
    // listing read again tells the view to keep its place.
    void otherListingsReplaceRowsInPlace()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"inplace"_qs, 10);
        const QString other = makeFiles(home, u"elsewhere"_qs, 3);
        const QVariantMap byName { { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } };
        FileWorkspace workspace;
        QAbstractItemModelTester tester(&workspace, QAbstractItemModelTester::FailureReportingMode::QtTest);
        workspace.configure(byName);
        workspace.setPageSize(4);
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));

        // The rows as a view holds them, kept only from the model's signals.
        QVariantList shown;
        // Rebuilds the copy from the model, at the start and after a reset. In between, only the
        // row signals below touch it.
        const auto readAll = [&] {
            shown.clear();
            for (int r = 0; r < workspace.rowCount(); ++r)
                shown.append(workspace.index(r).data(FileWorkspace::EntryRole));
        };
        readAll();
        connect(&workspace, &QAbstractItemModel::modelReset, this, readAll);
        // Both ends of the range are inclusive, as they are for the inserted and removed rows
        // below.
        connect(&workspace, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &a, const QModelIndex &b) {
            for (int r = a.row(); r <= b.row(); ++r)
                shown[r] = workspace.index(r).data(FileWorkspace::EntryRole);
        });
        connect(&workspace, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            for (int r = first; r <= last; ++r)
                shown.insert(r, workspace.index(r).data(FileWorkspace::EntryRole));
        });
        // Rows first to last inclusive are last - first + 1 rows. An insertion or removal
        // signalled with wrong numbers leaves the copy different from the fresh listing.
        connect(&workspace, &QAbstractItemModel::rowsRemoved, this,
            [&](const QModelIndex &, int first, int last) { shown.remove(first, last - first + 1); });
        // Made after the first listing, so that the reset from entering the folder is not counted.
        QSignalSpy reset(&workspace, &QAbstractItemModel::modelReset);
        QSignalSpy replaced(&workspace, &FileWorkspace::listingReplaced);

        // One change to the listing, with the names it must give and whether listingReplaced must
        // say that the same listing was read again.
        struct Step
        {
            const char *what;
            std::function<void(FileWorkspace &)> act;
            QStringList names;
            bool reread = false; // the view keeps its place
        };
        QVariantMap descending = byName;
        descending.insert(u"ascending"_qs, false);
        QVariantMap searched = byName;
        // "f0" matches all ten names, f00 to f09, so six to a page give pages of six and four.
        searched.insert(u"text"_qs, u"f0"_qs);
        searched.insert(u"recursive"_qs, true);
        const QList<Step> steps {
            { "last page: rows removed", [](FileWorkspace &w) { w.setPage(2); }, { u"f08.txt"_qs, u"f09.txt"_qs } },
            { "middle page: rows inserted", [](FileWorkspace &w) { w.setPage(1); },
                { u"f04.txt"_qs, u"f05.txt"_qs, u"f06.txt"_qs, u"f07.txt"_qs } },
            { "descending", [&](FileWorkspace &w) { w.configure(descending); },
                { u"f09.txt"_qs, u"f08.txt"_qs, u"f07.txt"_qs, u"f06.txt"_qs } },
            { "searched, larger page",
                [&](FileWorkspace &w) {
                    // Two calls, but a single listing lands: the second replaces the first while
                    // it is in flight. The signal count after the loop depends on this.
                    w.configure(searched);
                    w.setPageSize(6);
                },
                { u"f00.txt"_qs, u"f01.txt"_qs, u"f02.txt"_qs, u"f03.txt"_qs, u"f04.txt"_qs, u"f05.txt"_qs } },
            { "same page again", [](FileWorkspace &w) { w.refresh(); },
                { u"f00.txt"_qs, u"f01.txt"_qs, u"f02.txt"_qs, u"f03.txt"_qs, u"f04.txt"_qs, u"f05.txt"_qs }, true },
            { "same page size again", [](FileWorkspace &w) { w.setPageSize(6); },
                { u"f00.txt"_qs, u"f01.txt"_qs, u"f02.txt"_qs, u"f03.txt"_qs, u"f04.txt"_qs, u"f05.txt"_qs }, true },
            { "next page", [](FileWorkspace &w) { w.setPage(1); },
                { u"f06.txt"_qs, u"f07.txt"_qs, u"f08.txt"_qs, u"f09.txt"_qs } },
            { "a page past the end, listed as the last", [](FileWorkspace &w) { w.setPage(7); },
                { u"f06.txt"_qs, u"f07.txt"_qs, u"f08.txt"_qs, u"f09.txt"_qs } },
            { "the last page again", [](FileWorkspace &w) { w.refresh(); },
                { u"f06.txt"_qs, u"f07.txt"_qs, u"f08.txt"_qs, u"f09.txt"_qs }, true },
        };
        // The page past the end shows that rereading is judged by the request and not by the rows:
        // page 7 lands on page 1 with the same four files, yet the view is not told to keep its
        // place. The refresh after it, which asks for the page now shown, is a reread.
        for (const Step &step : steps) {
            step.act(workspace);
            QVERIFY2(waitListed(workspace), step.what);
            QCOMPARE(rowNames(workspace), step.names);
            // A second workspace with the same order, page size and page lists the folder from
            // nothing. What it holds is the measure for the copy kept from signals.
            FileWorkspace fresh;
            fresh.configure(workspace.state().value(u"options"_qs).toMap());
            fresh.setPageSize(workspace.state().value(u"pageSize"_qs).toInt());
            QVERIFY(fresh.navigate(folder));
            QVERIFY(waitListed(fresh));
            // Set after the first listing, with the page the other workspace really landed on, not
            // the one the step asked for.
            fresh.setPage(workspace.state().value(u"page"_qs).toInt());
            QVERIFY(waitListed(fresh));
            QVariantList expected;
            for (int r = 0; r < fresh.rowCount(); ++r)
                expected.append(fresh.index(r).data(FileWorkspace::EntryRole));
            QVERIFY2(shown == expected, step.what);
            QVERIFY2(reset.isEmpty(), step.what);
            QVERIFY2(!replaced.isEmpty() && replaced.last().at(0).toBool() == step.reread, step.what);
        }
        // One listingReplaced for each step, so no step listed twice or was left without an
        // answer.
        QCOMPARE(replaced.size(), steps.size());

        // Another folder is another model.
        QVERIFY(workspace.navigate(other));
        QVERIFY(waitListed(workspace));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(rowNames(workspace), (QStringList { u"f00.txt"_qs, u"f01.txt"_qs, u"f02.txt"_qs }));
        QCOMPARE(shown.size(), 3);
    }

    // The clicks are played in order on ten rows. The last column is the row from which a
    // following shift click would stretch its range.
    void selection_data()
    {
        QTest::addColumn<QList<QList<int>>>("clicks"); // {row, modifiers, toggle}
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("anchor");
        QTest::newRow("shift range from anchor")
            << QList<QList<int>> { { 2, 0, 0 }, { 5, kShift, 0 } } << QList<int> { 2, 3, 4, 5 } << 2;
        // The control click on 2 adds it and moves the anchor there. The range 2 to 7 is then
        // added to row 9, where shift alone would have replaced the selection.
        QTest::newRow("control shift adds")
            << QList<QList<int>> { { 9, 0, 0 }, { 2, kControl, 0 }, { 7, kShift | kControl, 0 } }
            << QList<int> { 2, 3, 4, 5, 6, 7, 9 } << 2;
        // A control click on a selected row takes it out, but the anchor moves to it all the same:
        // row 3 is unselected and the anchor.
        QTest::newRow("control click removes")
            << QList<QList<int>> { { 2, 0, 0 }, { 4, kShift, 0 }, { 3, kControl, 0 } } << QList<int> { 2, 4 } << 3;
        // The toggle flag without a modifier works like a control click.
        QTest::newRow("toggle adds") << QList<QList<int>> { { 1, 0, 0 }, { 6, 0, 1 } } << QList<int> { 1, 6 } << 6;
        // With no anchor yet, the clicked row alone is selected and becomes the anchor.
        QTest::newRow("shift without anchor") << QList<QList<int>> { { 4, kShift, 0 } } << QList<int> { 4 } << 4;
        // The valid rows are 0 to 9. Clicks on 10 and -1 change neither the selection nor the
        // anchor.
        QTest::newRow("out of range ignored")
            << QList<QList<int>> { { 3, 0, 0 }, { 10, 0, 0 }, { -1, 0, 0 } } << QList<int> { 3 } << 3;
    }
    void selection()
    {
        QFETCH(QList<QList<int>>, clicks);
        QFETCH(QList<int>, selected);
        QFETCH(int, anchor);
        FilesHomeFixture home;
        FileWorkspace workspace;
        workspace.configure({ { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } });
        QVERIFY(workspace.navigate(makeFiles(home, u"sel"_qs, 10)));
        QVERIFY(waitListed(workspace));
        for (const QList<int> &click : clicks)
            workspace.select(click[0], click[1], click[2] != 0);
        QList<int> rows;
        for (int i = 0; i < workspace.rowCount(); ++i) {
            if (workspace.item(i).value(u"selected"_qs).toBool())
                rows.append(i);
        }
        QCOMPARE(rows, selected);
        QCOMPARE(workspace.state().value(u"selected"_qs).toLongLong(), selected.size());
        // The anchor shows through the next shift click.
        workspace.select(anchor, kShift);
        QCOMPARE(workspace.selectedPaths().size(), 1);
    }

    void rangesAndSelectAll()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(makeFiles(home, u"range"_qs, 10)));
        QVERIFY(waitListed(workspace));
        QSignalSpy changed(&workspace, &FileWorkspace::changed);
        // A range that runs backwards or past the last row is refused whole, not trimmed, and no
        // changed signal is sent.
        QVERIFY(!workspace.selectRange(4, 2));
        QVERIFY(!workspace.selectRange(0, 10));
        QCOMPARE(changed.count(), 0);
        workspace.select(0);
        // With true the range is added to what is selected: row 0 and rows 2 to 4 make four paths.
        QVERIFY(workspace.selectRange(2, 4, true));
        QCOMPARE(workspace.selectedPaths().size(), 4);
        QVERIFY(!workspace.state().value(u"allSelected"_qs).toBool());
        workspace.selectAll();
        QVERIFY(workspace.state().value(u"allSelected"_qs).toBool());
        QVERIFY(workspace.state().value(u"selectedWritable"_qs).toBool());
        // With everything selected, a second call clears the selection.
        workspace.selectAll();
        QCOMPARE(workspace.selectedPaths().size(), 0);
        QVERIFY(!workspace.state().value(u"selectedWritable"_qs).toBool());
        // A listing in flight refuses the rubber band.
        workspace.refresh();
        // The rows may be replaced at any moment, so row numbers from the view cannot be trusted
        // until the listing has landed.
        QVERIFY(!workspace.selectRange(0, 1));
        QVERIFY(waitListed(workspace));
    }

    void cancelDropsTheLateAnswer()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(makeFiles(home, u"cancel"_qs, 5)));
        workspace.cancel();
        QVERIFY(!workspace.state().value(u"busy"_qs).toBool());
        // Long enough for the cancelled listing to finish on its thread; had its answer been
        // taken, five rows would appear.
        QTest::qWait(400);
        QCOMPARE(workspace.rowCount(), 0);
        // Two quick reloads: only the second answer lands.
        FileWorkspaceTestAccess access(workspace);
        access.reload(false);
        home.writeFile(u"cancel/late.txt"_qs, "x");
        access.reload(false);
        QVERIFY(waitListed(workspace));
        // Five files and the one written between the two reloads.
        QCOMPARE(workspace.rowCount(), 6);
    }

    // Preference loads answer out of order when commands follow each other
    // quickly: an answer older than the preferences shown is dropped, and a
    // failed load keeps them.
    void olderPreferenceAnswersAreDropped()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        QSignalSpy changed(&workspace, &FileWorkspace::preferencesChanged);
        workspace.initialize();
        QVERIFY(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 20000));
        QVERIFY(waitListed(workspace));
        // Kept as the outdated answer to deliver again once the revision has moved on.
        const QVariantMap before = workspace.preferencesMap();
        const qint64 first = before.value(u"revision"_qs).toLongLong();

        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        QVERIFY(workspace
                    .executeCommand(u"files.preferences.save"_qs,
                        { { u"key"_qs, u"recent"_qs }, { u"value"_qs, QVariantList { home.root() } } })
                    .value(u"ok"_qs)
                    .toBool());
        QVERIFY(waitCommand(workspace, finished).value(u"ok"_qs).toBool());
        // The command's result and the reloaded preferences arrive separately, so the end of the
        // command does not mean that the new revision is already here.
        QVERIFY(QTest::qWaitFor(
            [&] { return workspace.preferencesMap().value(u"revision"_qs).toLongLong() > first; }, 20000));
        const QVariantMap current = workspace.preferencesMap();
        QCOMPARE(current.value(u"recent"_qs).toList(), QVariantList { home.root() });

        FileWorkspaceTestAccess access(workspace);
        changed.clear();
        // The first answer is older by its revision, the second has failed; neither may replace
        // the map or emit a signal.
        access.deliverPreferences(before);
        access.deliverPreferences({ { u"ok"_qs, false }, { u"error"_qs, u"store_unavailable"_qs } });
        QCOMPARE(workspace.preferencesMap(), current);
        QVERIFY(changed.isEmpty());
        // A newer one is taken.
        QVariantMap newer = current;
        newer.insert(u"revision"_qs, current.value(u"revision"_qs).toLongLong() + 1);
        access.deliverPreferences(newer);
        QCOMPARE(workspace.preferencesMap(), newer);
        QCOMPARE(changed.size(), 1);
    }

    // A library command changes no folder: the rows shown stay (no reset of
    // the grid, whose cards and thumbnails would be made again), and the
    // sidebar's group rows follow the library by a move.
    void libraryCommandKeepsTheListing()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        QSignalSpy loaded(&workspace, &FileWorkspace::preferencesChanged);
        workspace.initialize();
        QVERIFY(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
        QVERIFY(workspace.navigate(makeFiles(home, u"lib"_qs, 5)));
        QVERIFY(waitListed(workspace));
        QAbstractItemModel *groups = workspace.tagGroups();
        const int builtIn = groups->rowCount();
        // The role is looked up by name, so the test does not depend on its number.
        const int idRole = groups->roleNames().key("groupId");
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        // Runs one library command and waits for both the result and the preferences that follow
        // it, since the group rows are made from the latter. A refused command returns its answer
        // at once; a wait that runs out returns a map without "ok", so the caller's check fails in
        // either case.
        const auto edit = [&](const QString &action, const QString &groupId, const QString &title) {
            // Read before the command, it serves twice: as the revision the command is based on,
            // and as the mark that the new preferences must pass.
            const qint64 revision = workspace.preferencesRevision();
            const QVariantMap answer = workspace.executeCommand(u"files.library.edit"_qs,
                { { u"action"_qs, action }, { u"groupId"_qs, groupId }, { u"title"_qs, title },
                    { u"tags"_qs, QVariantList() }, { u"color"_qs, u"#f5f7fa"_qs } },
                revision);
            if (!answer.value(u"ok"_qs).toBool())
                return answer;
            const QVariantMap result = waitCommand(workspace, finished);
            if (!QTest::qWaitFor([&] { return workspace.preferencesRevision() > revision; }, 20000))
                return QVariantMap { { u"error"_qs, u"no preferences"_qs } };
            return result;
        };
        const QVariantMap created = edit(u"create"_qs, QString(), u"项目"_qs);
        QVERIFY2(created.value(u"ok"_qs).toBool(), QJsonDocument::fromVariant(created).toJson().constData());
        const QString id = created.value(u"groupId"_qs).toString();
        QCOMPARE(groups->rowCount(), builtIn + 1);
        // A new group goes to the end, so its row is the old row count.
        QCOMPARE(groups->index(builtIn, 0).data(idRole).toString(), id);

        // These spies start after the group was created, so they see only the step up.
        QSignalSpy reset(&workspace, &QAbstractItemModel::modelReset);
        QSignalSpy groupsReset(groups, &QAbstractItemModel::modelReset);
        QSignalSpy moved(groups, &QAbstractItemModel::rowsMoved);
        QVERIFY(edit(u"up"_qs, id, QString()).value(u"ok"_qs).toBool());
        QVERIFY(waitListed(workspace));
        QCOMPARE(groups->index(builtIn - 1, 0).data(idRole).toString(), id);
        // Exactly one move and no reset: a view can slide the row instead of building the list
        // again.
        QCOMPARE(moved.size(), 1);
        QCOMPARE(groupsReset.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(rowNames(workspace).size(), 5);
    }

    void commandFront()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"cmd"_qs, 2);
        FileWorkspace workspace, other;
        QVERIFY(workspace.navigate(folder));
        QVERIFY(other.navigate(folder));
        QVERIFY(waitListed(workspace));
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        // Both signals write into one list, which keeps their order; two separate spies would show
        // only how often each came.
        QStringList order;
        connect(&workspace, &FileWorkspace::changed, this, [&] { order.append(u"changed"_qs); });
        connect(&workspace, &FileWorkspace::commandFinished, this, [&] { order.append(u"finished"_qs); });

        const QVariantMap answer = workspace.executeCommand(
            u"files.folder.create"_qs, { { u"directory"_qs, folder }, { u"name"_qs, u"新建文件夹"_qs } });
        // The call only accepts the command. Whether it worked comes later with commandFinished.
        QCOMPARE(answer, (QVariantMap { { u"ok"_qs, true }, { u"pending"_qs, true } }));
        QVERIFY(workspace.state().value(u"writing"_qs).toBool());
        // A workspace runs one command at a time and refuses a second at once instead of queuing
        // it.
        QCOMPARE(
            workspace
                .executeCommand(u"files.folder.create"_qs, { { u"directory"_qs, folder }, { u"name"_qs, u"x"_qs } })
                .value(u"error"_qs)
                .toString(),
            u"file_operation_busy"_qs);
        // Another workspace may run its own command; every workspace waits.
        QSignalSpy otherFinished(&other, &FileWorkspace::commandFinished);
        QVERIFY(other
                    .executeCommand(
                        u"files.folder.create"_qs, { { u"directory"_qs, folder }, { u"name"_qs, u"second"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        // The running commands are counted across workspaces, so neither may close while one of
        // them still writes.
        QVERIFY(!workspace.canClose());
        QVERIFY(!other.canClose());
        // Navigation and paging wait for the command.
        QVERIFY(!workspace.navigate(home.root()));
        const QVariantMap result = waitCommand(workspace, finished);
        QVERIFY2(result.value(u"ok"_qs).toBool(), describe(result).constData());
        QCOMPARE(result.value(u"command"_qs).toString(), u"files.folder.create"_qs);
        // Equal first and last positions mean that finished came once. The changed right before it
        // means that a handler of commandFinished already reads the new state.
        QCOMPARE(order.indexOf(u"finished"_qs), order.lastIndexOf(u"finished"_qs));
        QCOMPARE(order.at(order.indexOf(u"finished"_qs) - 1), u"changed"_qs);
        QVERIFY(waitCommand(other, otherFinished).value(u"ok"_qs).toBool());
        QVERIFY(workspace.canClose());
        QVERIFY(rowOf(workspace, u"新建文件夹"_qs) >= 0);

        // A failed command lists nothing and shows its code.
        const int rows = workspace.rowCount();
        // The command is accepted although its file is missing; the failure shows only in the
        // result.
        QVERIFY(workspace
                    .executeCommand(u"files.rename"_qs,
                        { { u"path"_qs, folder + u"/missing.txt"_qs }, { u"name"_qs, u"y.txt"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        const QVariantMap failed = waitCommand(workspace, finished);
        QVERIFY(!failed.value(u"ok"_qs).toBool());
        QCOMPARE(workspace.state().value(u"error"_qs).toString(), failed.value(u"error"_qs).toString());
        QCOMPARE(workspace.rowCount(), rows);

        // From another thread: refused before anything is read.
        QVariantMap foreign;
        // Joined before foreign is read, so the answer is complete and the two threads never touch
        // it at once.
        std::thread([&] { foreign = workspace.executeCommand(u"files.trash"_qs, {}); }).join();
        QCOMPARE(foreign.value(u"error"_qs).toString(), u"wrong_thread"_qs);
    }

    void destroyedWorkspaceStillReleasesTheCount()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"gone"_qs, 1);
        // Held by pointer so that the workspace can be destroyed in the middle of its command.
        auto workspace = std::make_unique<FileWorkspace>();
        QVERIFY(workspace->navigate(folder));
        QVERIFY(
            workspace
                ->executeCommand(u"files.folder.create"_qs, { { u"directory"_qs, folder }, { u"name"_qs, u"made"_qs } })
                .value(u"ok"_qs)
                .toBool());
        // The count is static and outlives the workspace. If a destroyed view did not give its
        // share back, no other workspace could close again.
        QCOMPARE(FileWorkspace::runningCommandCount(), 1);
        // A failure with no view left to show it goes to the log, and here
        // fails the test with the command's error.
        QTest::failOnWarning(QRegularExpression(u"file command .* failed"_qs));
        workspace.reset();
        QVERIFY(QTest::qWaitFor([] { return FileWorkspace::runningCommandCount() == 0; }, 20000));
        // Destroying the view does not call the command off: the folder is still made.
        QVERIFY(QFileInfo(folder + u"/made"_qs).isDir());

        // A command that fails after its view is gone says so.
        workspace = std::make_unique<FileWorkspace>();
        QVERIFY(workspace
                    ->executeCommand(u"files.rename"_qs,
                        { { u"path"_qs, folder + u"/missing.txt"_qs }, { u"name"_qs, u"y.txt"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        workspace.reset();
        // This warning is expected and takes precedence over failOnWarning above. If it never
        // comes, ignoreMessage makes the test fail, so a silent failure is caught too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"file command files.rename .* failed: \\w+"_qs));
        QVERIFY(QTest::qWaitFor([] { return FileWorkspace::runningCommandCount() == 0; }, 20000));
    }

    void importAtTheLibraryRootGoesToTheIndependentFolder()
    {
        FilesHomeFixture home;
        const QString shapefile = naturalEarthShapefile(u"naturalearth_cities"_qs);
        const QString sources = home.makeFolder(u"sources"_qs);
        QStringList imported;
        // A shapefile is a group of files that share a base name, so the copies are renamed alike,
        // here to a Chinese name.
        for (const QString &suffix : { u"shp"_qs, u"shx"_qs, u"dbf"_qs, u"prj"_qs }) {
            const QString target = sources + u"/城市."_qs + suffix;
            QVERIFY(QFile::copy(QFileInfo(shapefile).path() + u"/naturalearth_cities."_qs + suffix, target));
            imported.append(target);
        }
        const QString pdf = sources + u"/报告.pdf"_qs;
        QVERIFY(QFile::copy(u"/usr/share/doc/libtasn1-doc/libtasn1.pdf"_qs, pdf));
        imported.append(pdf);

        FileWorkspace workspace;
        workspace.initialize();
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), virtualRoot());
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        QSignalSpy importedSpy(&workspace, &FileWorkspace::filesImported);
        QVERIFY(workspace
                    .executeCommand(
                        u"files.import"_qs, { { u"directory"_qs, independentRoot() }, { u"sources"_qs, imported } })
                    .value(u"ok"_qs)
                    .toBool());
        const QVariantMap result = waitCommand(workspace, finished);
        QVERIFY2(result.value(u"ok"_qs).toBool(), describe(result).constData());
        // The workspace showed the virtual root when the import began and has moved to the folder
        // that received the files.
        QCOMPARE(workspace.state().value(u"directory"_qs).toString(), independentRoot());
        QCOMPARE(importedSpy.count(), 1);
        // Four parts of the shapefile and the PDF.
        QCOMPARE(importedSpy.at(0).at(0).toMap().value(u"paths"_qs).toList().size(), 5);
        QStringList names = rowNames(workspace);
        // Sorted here because the order of the listing is not what this test is about.
        names.sort();
        QCOMPARE(
            names, (QStringList { u"城市.dbf"_qs, u"城市.prj"_qs, u"城市.shp"_qs, u"城市.shx"_qs, u"报告.pdf"_qs }));

        // A failed import brings nothing in and says so.
        QVERIFY(workspace
                    .executeCommand(u"files.import"_qs,
                        { { u"directory"_qs, home.root() + u"/nowhere"_qs }, { u"sources"_qs, imported } })
                    .value(u"ok"_qs)
                    .toBool());
        // The command is accepted and fails later, and filesImported stays at the one signal from
        // the import that worked.
        QVERIFY(!waitCommand(workspace, finished).value(u"ok"_qs).toBool());
        QCOMPARE(importedSpy.count(), 1);
    }

    void tagsChangeRowsInPlace()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"tags"_qs, 3);
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        QSignalSpy reset(&workspace, &QAbstractItemModel::modelReset);
        QSignalSpy dataChanged(&workspace, &QAbstractItemModel::dataChanged);
        // Made after the first listing, so a count of 0 means that the tag command started none.
        ListingCounter listings(workspace);
        const QString target = workspace.item(1).value(u"path"_qs).toString();
        QVERIFY(workspace
                    .executeCommand(u"files.tags.apply"_qs,
                        { { u"paths"_qs, QStringList { target } },
                            { u"tags"_qs, QVariantList { QVariantMap { { u"title"_qs, u"重要"_qs } } } },
                            { u"mode"_qs, u"add"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        const QVariantMap tagged = waitCommand(workspace, finished);
        QVERIFY2(tagged.value(u"ok"_qs).toBool(), describe(tagged).constData());
        QCOMPARE(listings.count, 0);
        QCOMPARE(reset.count(), 0);
        // One signal, for the tagged row alone, so the view repaints that row and leaves the
        // others.
        QCOMPARE(dataChanged.count(), 1);
        QCOMPARE(dataChanged.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(titlesOf(workspace.item(1)), QStringList { u"重要"_qs });
        // The state takes over the revision the command reported, although nothing was listed
        // again.
        QCOMPARE(workspace.state().value(u"revision"_qs).toLongLong(), tagged.value(u"revision"_qs).toLongLong());

        // Filtered by tags: the rows may be stale, so the listing reloads.
        workspace.configure({ { u"sort"_qs, u"name"_qs }, { u"untagged"_qs, true } });
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.rowCount(), 2);
        const int before = listings.count;
        // The tag arrives as the JSON text a drag carries. The file it lands on no longer belongs
        // among the untagged ones, so one row is left after the reload.
        QVERIFY(workspace.dropTag(u"{\"title\":\"复核\"}"_qs, workspace.item(0).value(u"path"_qs).toString())
                    .value(u"ok"_qs)
                    .toBool());
        QVERIFY(waitCommand(workspace, finished).value(u"ok"_qs).toBool());
        QCOMPARE(listings.count, before + 1);
        QCOMPARE(workspace.rowCount(), 1);
    }

    void watcherBurstGivesOneListing()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"watched"_qs, 1);
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        QCOMPARE(FileWorkspaceTestAccess(workspace).watched(), QStringList { folder });
        ListingCounter listings(workspace);
        // Ten changes 50 ms apart, made by another process.
        QProcess burst;
        // The burst ends with ten files: one at the start, ten made, one renamed and one removed.
        burst.start(u"sh"_qs,
            { u"-c"_qs,
                u"cd '%1' && for i in 1 2 3 4 5 6 7 8 9 10; do touch n$i.txt; sleep 0.05; done; mv n1.txt m1.txt; rm n2.txt"_qs
                    .arg(folder) });
        QVERIFY(burst.waitForFinished(20000));
        // Read once the shell has ended, on the clock that also stamps the listings, so the two
        // times can be subtracted.
        const qint64 lastChange = listings.clock.elapsed();
        QVERIFY(QTest::qWaitFor([&] { return listings.count >= 1; }, 10000));
        QVERIFY(waitListed(workspace));
        // ... and no second one follows.
        QTest::qWait(800);
        QCOMPARE(listings.count, 1);
        // After the changes settled (a loaded machine may start it late).
        const qint64 delay = listings.startedAt.value(0) - lastChange;
        QVERIFY2(delay >= 100 && delay <= 5000, qPrintable(QString::number(delay)));
        QCOMPARE(workspace.rowCount(), 10);
    }

    // The folder stays watched through its own searches and pages, which
    // keep the watch rather than make it again, and a folder removed and
    // made again under the same path is watched anew.
    void watchOutlivesRelistingsAndRemoval()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"kept"_qs, 3);
        FileWorkspace workspace;
        workspace.setPageSize(2);
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        workspace.setPage(1);
        QVERIFY(waitListed(workspace));
        workspace.configure({ { u"text"_qs, u"f0"_qs }, { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } });
        QVERIFY(waitListed(workspace));
        // The total counts the matches on all pages, three here, although a page holds only two.
        QCOMPARE(workspace.state().value(u"total"_qs).toInt(), 3);
        QCOMPARE(FileWorkspaceTestAccess(workspace).watched(), QStringList { folder });
        runShell(u"touch '%1/f03.txt'"_qs.arg(folder));
        // The condition waits for the running listing before it reads the total, so a number from
        // a listing about to be replaced is not taken for the result.
        QVERIFY(QTest::qWaitFor(
            [&] { return waitListed(workspace) && workspace.state().value(u"total"_qs).toInt() == 4; }, 20000));

        // Gone and made again: whatever the listing that follows met, a
        // refresh lists the new folder, and changes in it are seen.
        ListingCounter listings(workspace);
        // f10.txt does not contain "f0", so the folder made again lists no matches and the total
        // below is 0. That sets it apart from the old folder, which had four.
        runShell(u"rm -r '%1' && mkdir '%1' && touch '%1/f10.txt'"_qs.arg(folder));
        // The listing may start between the removal and the new folder and then fail, so only its
        // end is awaited here, not what it shows.
        QVERIFY(QTest::qWaitFor([&] { return listings.count >= 1 && waitListed(workspace); }, 20000));
        workspace.refresh();
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.state().value(u"total"_qs).toInt(), 0);
        QCOMPARE(FileWorkspaceTestAccess(workspace).watched(), QStringList { folder });
        // f09.txt matches the search, and no refresh is called, so the row can only appear if the
        // new folder is watched.
        runShell(u"touch '%1/f09.txt'"_qs.arg(folder));
        QVERIFY(QTest::qWaitFor([&] { return waitListed(workspace) && rowOf(workspace, u"f09.txt"_qs) >= 0; }, 20000));
    }

    void changesDuringACommandAreListedAfterIt()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"during"_qs, 1);
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        ListingCounter listings(workspace);
        QVERIFY(
            workspace
                .executeCommand(u"files.folder.create"_qs, { { u"directory"_qs, folder }, { u"name"_qs, u"made"_qs } })
                .value(u"ok"_qs)
                .toBool());
        // Made by another process while the command has not yet reported back, so the command's
        // own result does not tell of this file.
        runShell(u"touch '%1/outside.txt'"_qs.arg(folder));
        QVERIFY(finished.wait(20000));
        // The watcher lists the folder again once its changes settle.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !workspace.state().value(u"busy"_qs).toBool() && rowOf(workspace, u"outside.txt"_qs) >= 0
                    && rowOf(workspace, u"made"_qs) >= 0;
            },
            20000));
        // The command and the watcher may each start a listing or share one, depending on timing;
        // more than two would mean that the changes were not gathered.
        QVERIFY(listings.count >= 1 && listings.count <= 2);
    }

    void catalogueReloadsOnceForAnotherProcess()
    {
        FilesHomeFixture home;
        const QString folder = makeFiles(home, u"other"_qs, 3);
        FileWorkspace workspace;
        workspace.initialize();
        QVERIFY(waitListed(workspace));
        // Let the first listing's own database work settle.
        QTest::qWait(600);
        QVERIFY(waitListed(workspace));
        // A command in another process may change only the database and no folder, so a database
        // file has to be among the watched paths.
        const QStringList watched = FileWorkspaceTestAccess(workspace).watched();
        QVERIFY2(watched.contains(filesHome() + u"/metadata.sqlite"_qs) || watched.contains(catalogDatabasePath()),
            qPrintable(watched.join(u' ')));
        ListingCounter listings(workspace);
        QTest::qWait(1000);
        // A quiet second shows that the workspace's own reading of the database does not set off a
        // listing, which would otherwise repeat without end.
        QCOMPARE(listings.count, 0);
        QProcess helper;
        // A separate program tags files in the folder, so the workspace can learn of it only
        // through the files it watches.
        helper.start(QStringLiteral(FILES_HELPER), { u"tags"_qs, folder });
        QVERIFY(helper.waitForFinished(30000));
        QVERIFY(helper.readAllStandardOutput().contains("done"));
        QVERIFY(QTest::qWaitFor([&] { return listings.count >= 1; }, 10000));
        QVERIFY(waitListed(workspace));
        // Several writes to the database may follow one another; the long wait makes sure that
        // they do not lead to a second listing.
        QTest::qWait(5000);
        QCOMPARE(listings.count, 1);
    }

private:
    // Keeps the order of the row's tags, so comparing the list checks order as well as content.
    static QStringList titlesOf(const QVariantMap &row)
    {
        QStringList titles;
        for (const QVariant &tag : row.value(u"tags"_qs).toList())
            titles.append(tag.toMap().value(u"title"_qs).toString());
        return titles;
    }
};

// Supplies main and runs the private slots in the order of their declaration. Since the Q_OBJECT
// class is declared in a cpp, its moc output has to be included after it.
QTEST_MAIN(TestFileWorkspace)
#include "tst_fileworkspace.moc"

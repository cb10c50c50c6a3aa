// Copies and moves onto another file system and onto a full one, and new
// folders where none may be made: real small tmpfs volumes mounted for the
// test, real permissions. Each failure names its cause, and nothing is lost
// or left half-made.
#include "files/store/filecommand.h"
#include "files/store/filemetadatastore.h"
#include "filestorefixture.h"
#include "unreadablefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;

namespace {

// A tmpfs mounted on `folder` for the object's life (the tests run as root).
class SmallVolume
{
public:
    SmallVolume(const QString &folder, const char *options, unsigned long flags = 0)
        : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", flags, options) == 0;
    }
    ~SmallVolume()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// An exFAT volume mounted on `folder` for the object's life: an image file
// made by mkfs.exfat, on a loop device, through exfat-fuse (the kernel here
// may have no FAT driver of its own). Like FAT, it refuses names holding
// characters such as ':' and '?'. `failure` says why there is none.
class ExfatVolume
{
public:
    ExfatVolume(const QString &image, const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(32) * 1024 * 1024)) {
            m_failure = QStringLiteral("no image file");
            return;
        }
        file.close();
        if (!run(QStringLiteral("mkfs.exfat"), { image }))
            return;
        if (!run(QStringLiteral("losetup"), { QStringLiteral("--find"), QStringLiteral("--show"), image }))
            return;
        m_device = m_output.trimmed();
        m_mounted = run(QStringLiteral("mount.exfat-fuse"), { m_device, folder });
    }
    ~ExfatVolume()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), { m_folder });
        if (!m_device.isEmpty())
            run(QStringLiteral("losetup"), { QStringLiteral("--detach"), m_device });
    }
    ExfatVolume(const ExfatVolume &) = delete;
    ExfatVolume &operator=(const ExfatVolume &) = delete;
    bool mounted() const { return m_mounted; }
    QString failure() const { return m_failure; }

private:
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        const bool done
            = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        m_output = QString::fromLocal8Bit(process.readAllStandardOutput());
        if (!done && m_failure.isEmpty())
            m_failure = program + QStringLiteral(" failed: ") + process.errorString() + u' '
                + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return done;
    }

    QString m_folder;
    QString m_device;
    QString m_output;
    QString m_failure;
    bool m_mounted = false;
};

QVariantMap copyMove(const QStringList &paths, const QString &directory, bool move)
{
    return fileCommand(QStringLiteral("files.copyMove"),
        { { QStringLiteral("paths"), paths }, { QStringLiteral("directory"), directory },
            { QStringLiteral("move"), move } },
        -1, true);
}

QStringList itemField(const QVariantMap &result, const char *key)
{
    QStringList values;
    for (const QVariant &item : result.value(QStringLiteral("items")).toList())
        values.append(item.toMap().value(QLatin1String(key)).toString());
    return values;
}

bool tag(const QStringList &paths, const QString &title)
{
    return fileCommand(QStringLiteral("files.tags.apply"),
        { { QStringLiteral("paths"), paths },
            { QStringLiteral("tags"), QVariantList { QVariantMap { { QStringLiteral("title"), title } } } },
            { QStringLiteral("mode"), QStringLiteral("add") } },
        -1, true)
        .value(QStringLiteral("ok"))
        .toBool();
}

QVariantMap recordOf(const QString &path)
{
    SqliteDatabase db = openMetadataStore();
    return readFileMetadata(db.get(), path);
}

// Every file below `folder` with a digest of its content, relative paths
// first.
QStringList contents(const QString &folder)
{
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        QCryptographicHash digest(QCryptographicHash::Sha1);
        const bool read = file.open(QIODevice::ReadOnly) && digest.addData(&file);
        files.append(QDir(folder).relativeFilePath(path) + u'='
            + QString::fromLatin1(read ? digest.result().toHex() : QByteArray("?")));
    }
    files.sort();
    return files;
}

// A folder "src/tree" holding a.txt and `inner`/b.txt.
QString smallTree(const FilesHomeFixture &fixture, const QString &inner)
{
    fixture.writeFile(QStringLiteral("src/tree/a.txt"), "a");
    fixture.writeFile(QStringLiteral("src/tree/") + inner + QStringLiteral("/b.txt"), "b");
    return fixture.root() + QStringLiteral("/src/tree");
}

// `touch` with a date as the user would give it, for the times of `paths`:
// "-m" the modification time, "-a" the access time.
bool touchAt(const char *which, const char *date, const QStringList &paths)
{
    QProcess touch;
    touch.start(QStringLiteral("touch"),
        QStringList { QLatin1String(which), QStringLiteral("-d"), QLatin1String(date) } + paths);
    return touch.waitForFinished(-1) && touch.exitStatus() == QProcess::NormalExit && touch.exitCode() == 0;
}

// The entries `relative` to `folder` with their modification and access
// times in seconds, as `stat` reports them. The paths are named, not found
// by listing the folders: reading a folder may move its access time.
QStringList entryTimes(const QString &folder, const QStringList &relative)
{
    QStringList paths;
    for (const QString &entry : relative)
        paths.append(folder + u'/' + entry);
    QProcess stat;
    stat.start(QStringLiteral("stat"), QStringList { QStringLiteral("--printf=m%Y a%X\\n") } + paths);
    if (!stat.waitForFinished(-1) || stat.exitCode() != 0)
        return { QStringLiteral("stat failed: ") + QString::fromLocal8Bit(stat.readAllStandardError()) };
    const QStringList lines = QString::fromUtf8(stat.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList times;
    for (qsizetype i = 0; i < relative.size(); ++i)
        times.append(relative.at(i) + u' ' + lines.value(i));
    return times;
}

bool onOneFileSystem(const QString &a, const QString &b)
{
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}

// The helper program in one of its modes, with `home` as its files home
// when it is not empty; it stands ready before the test goes on.
class HelperProgram
{
public:
    explicit HelperProgram(const QStringList &arguments, const QString &home = QString())
    {
        if (!home.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TESSARY_FILES_HOME"), home);
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(QStringLiteral(FILES_HELPER), arguments);
    }
    ~HelperProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }
    HelperProgram(const HelperProgram &) = delete;
    HelperProgram &operator=(const HelperProgram &) = delete;

    bool ready()
    {
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(1000);
        return m_process.readLine() == "ready\n";
    }
    void go()
    {
        m_process.write("\n");
        m_process.waitForBytesWritten(-1);
    }
    // What it printed after "ready", line by line, once the end of its
    // input told it to finish.
    QStringList finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(-1);
        return QString::fromUtf8(m_process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
};

// A second program copying or moving `source` into `directory`, with a
// files home of its own (two on one home would queue on its store): it
// stands ready until go() and prints its command's result at its end.
class Racer
{
public:
    // `refusal`: "no-replace-refused" or "names-taken", as the helper takes
    // them, or empty.
    Racer(const QString &home, bool move, const QString &source, const QString &directory, const QString &refusal)
        : m_program(QStringList { QStringLiteral("race"), move ? QStringLiteral("move") : QStringLiteral("copy"),
                        source, directory }
                + (refusal.isEmpty() ? QStringList() : QStringList { refusal }),
            home)
    {
    }

    bool ready() { return m_program.ready(); }
    void go() { m_program.go(); }
    // The single item of the result; empty when the run broke off.
    QVariantMap item()
    {
        const QVariantMap result = QJsonDocument::fromJson(m_program.finish().join(u'\n').toUtf8()).toVariant().toMap();
        const QVariantList items = result.value(QStringLiteral("items")).toList();
        return items.size() == 1 ? items.first().toMap() : QVariantMap();
    }

private:
    HelperProgram m_program;
};

// Files n000, n001 … in the folder `relative`, each holding its name and
// `mark` repeated to `size` bytes. The user's folder and the outside one get
// the same names: a file read or removed through the wrong folder shows in
// its content.
QMap<QString, QByteArray> namedFiles(
    const FilesHomeFixture &fixture, const QString &relative, const char *mark, int size)
{
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'));
        QByteArray content = (name.toUtf8() + ' ' + mark + '\n').repeated(size);
        content.truncate(size);
        fixture.writeFile(relative + u'/' + name, content);
        files.insert(name, content);
    }
    return files;
}

// The files directly in a folder, by name, with their content.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(folder + u'/' + name);
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// The user's files that are neither in one of `places` nor in `target`
// with their content.
QStringList lostFiles(const QMap<QString, QByteArray> &files, const QStringList &places, const QString &target)
{
    QList<QMap<QString, QByteArray>> found { filesIn(target) };
    for (const QString &place : places)
        found.append(filesIn(place));
    QStringList lost;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (std::none_of(found.cbegin(), found.cend(),
                [&](const QMap<QString, QByteArray> &in) { return in.value(file.key()) == file.value(); }))
            lost.append(file.key());
    }
    return lost;
}

// How the files directly in `folder` differ from `expected`: the names
// missing or holding other content, and "+name" for each one more.
QStringList differentFiles(const QMap<QString, QByteArray> &expected, const QString &folder)
{
    QStringList different = lostFiles(expected, {}, folder);
    const QMap<QString, QByteArray> found = filesIn(folder);
    for (auto file = found.cbegin(); file != found.cend(); ++file) {
        if (!expected.contains(file.key()))
            different.append(u'+' + file.key());
    }
    return different;
}

// What a move did to files it must not lose, told with the move's item:
// empty when nothing was lost.
QByteArray lossReport(const QStringList &outside, const QStringList &user, const QVariantMap &result)
{
    if (outside.isEmpty() && user.isEmpty())
        return QByteArray();
    return QStringLiteral("%1 outside files changed or gone (%2), %3 of the user's files whole in neither place (%4); "
                          "the move answered %5")
        .arg(outside.size())
        .arg(outside.mid(0, 5).join(QStringLiteral(", ")))
        .arg(user.size())
        .arg(user.mid(0, 5).join(QStringLiteral(", ")), QString::fromUtf8(test::describe(result)))
        .toUtf8();
}

} // namespace

class TestFileVolumes : public QObject
{
    Q_OBJECT
private slots:
    // A folder moves to another file system as a file does: copied whole,
    // with its records and their ids, and then gone from where it was.
    void foldersMoveToAnotherFileSystem()
    {
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=8m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        QVERIFY(!onOneFileSystem(fixture.root(), dst));
        fixture.writeFile(QStringLiteral("src/tree/a.txt"), "a");
        fixture.writeFile(QStringLiteral("src/tree/sub/b.bin"), QByteArray(1048577, 'b'));
        fixture.writeFile(QStringLiteral("src/tree/.hidden"), "h");
        fixture.makeFolder(QStringLiteral("src/tree/empty"));
        const QString plain = fixture.writeFile(QStringLiteral("src/plain.txt"), "p");
        const QString tree = fixture.root() + QStringLiteral("/src/tree");
        const QStringList before = contents(tree);
        QVERIFY(tag({ tree, tree + QStringLiteral("/sub/b.bin"), plain }, QStringLiteral("已核")));
        const QString treeId = recordOf(tree).value(QStringLiteral("id")).toString();
        const QString fileId = recordOf(tree + QStringLiteral("/sub/b.bin")).value(QStringLiteral("id")).toString();
        QVERIFY(!treeId.isEmpty() && !fileId.isEmpty());

        const QVariantMap result = copyMove({ tree, plain }, dst, true);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QCOMPARE(itemField(result, "error"), (QStringList { QString(), QString() }));
        QCOMPARE(itemField(result, "destination"),
            (QStringList { dst + QStringLiteral("/tree"), dst + QStringLiteral("/plain.txt") }));
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(!QFileInfo::exists(plain));
        QCOMPARE(contents(dst + QStringLiteral("/tree")), before);
        QVERIFY(QFileInfo(dst + QStringLiteral("/tree/empty")).isDir());
        QCOMPARE(recordOf(dst + QStringLiteral("/tree")).value(QStringLiteral("id")).toString(), treeId);
        QCOMPARE(recordOf(dst + QStringLiteral("/tree/sub/b.bin")).value(QStringLiteral("id")).toString(), fileId);
        QVERIFY(recordOf(dst + QStringLiteral("/plain.txt")).contains(QStringLiteral("tags")));
        QVERIFY(recordOf(tree).isEmpty());
    }

    // A copy or a move onto another file system keeps the times of what it
    // carries, files and folders at any depth, as `mv` and `cp -a` do: the
    // Files page sorts by modification time, and a move must not make every
    // file look new.
    void timesSurviveAnotherFileSystem_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("move") << true;
        QTest::newRow("copy") << false;
    }
    void timesSurviveAnotherFileSystem()
    {
        QFETCH(bool, move);
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=16m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        QVERIFY(!onOneFileSystem(fixture.root(), dst));
        QStringList files;
        for (int i = 0; i < 40; ++i) {
            const QString folder = i % 3 == 0 ? QString() : QStringLiteral("年报/%1/").arg(i % 2);
            files.append(folder + QStringLiteral("f%1.txt").arg(i));
        }
        files.append(QStringLiteral(".hidden"));
        const QString tree = fixture.root() + QStringLiteral("/src/tree");
        for (const QString &file : files)
            fixture.writeFile(QStringLiteral("src/tree/") + file, file.toUtf8().repeated(100));
        fixture.makeFolder(QStringLiteral("src/tree/empty"));
        const QStringList folders { QStringLiteral("年报/0"), QStringLiteral("年报/1"), QStringLiteral("年报"),
            QStringLiteral("empty"), QStringLiteral(".") };
        const auto inTree = [&](const QStringList &relative) {
            QStringList paths;
            for (const QString &entry : relative)
                paths.append(tree + u'/' + entry);
            return paths;
        };
        const QStringList content = contents(tree);
        // Folders last, deepest first: making their content moved their
        // times.
        QVERIFY(touchAt("-m", "2020-01-02 03:04", inTree(files)));
        QVERIFY(touchAt("-a", "2019-05-06 07:08", inTree(files)));
        QVERIFY(touchAt("-m", "2018-03-04 05:06", inTree(folders)));
        QVERIFY(touchAt("-a", "2017-07-08 09:10", inTree(folders)));
        const QStringList entries = files + folders;
        const QStringList before = entryTimes(tree, entries);
        QCOMPARE(before.filter(before.first().section(u' ', 1)).size(), files.size());

        const QVariantMap result = copyMove({ tree }, dst, move);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QCOMPARE(itemField(result, "error"), QStringList { QString() });
        QCOMPARE(QFileInfo::exists(tree), !move);
        const QStringList after = entryTimes(dst + QStringLiteral("/tree"), entries);
        QStringList changed;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (after.at(i) != before.at(i))
                changed.append(after.at(i) + QStringLiteral(" (was ") + before.at(i).section(u' ', 1) + u')');
        }
        QVERIFY2(changed.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 entries with other times, first: %3")
                           .arg(changed.size())
                           .arg(entries.size())
                           .arg(changed.value(0))));
        QCOMPARE(contents(dst + QStringLiteral("/tree")), content);
    }

    // A folder holding a link cannot move to another file system: the
    // refusal names the link, the folder stays whole where it was, and
    // nothing of it is left on the other side.
    void folderHoldingALinkStays()
    {
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=4m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        const QString tree = smallTree(fixture, QStringLiteral("sub"));
        QVERIFY(QFile::link(tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/sub/link")));
        const QStringList before = contents(tree);
        const QVariantMap result = copyMove({ tree }, dst, true);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QCOMPARE(
            itemField(result, "error"), QStringList { QStringLiteral("source_unavailable_or_symlink:tree/sub/link") });
        QCOMPARE(contents(tree), before);
        QVERIFY(QFileInfo(tree + QStringLiteral("/sub/link")).isSymLink());
        QCOMPARE(test::folderEntries(dst), QStringList());
    }

    // A copy or a move that fills the target's volume says so, takes back
    // what it wrote, and leaves the entry where it was with its tags; the
    // next item still arrives.
    void fullVolume_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("folder");
        QTest::newRow("copy a file") << false << false;
        QTest::newRow("move a file") << true << false;
        QTest::newRow("copy a folder") << false << true;
        QTest::newRow("move a folder") << true << true;
    }
    void fullVolume()
    {
        QFETCH(bool, move);
        QFETCH(bool, folder);
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/small-disk");
        const SmallVolume volume(dst, "size=2m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        const QByteArray content(3 * 1024 * 1024, 'b');
        const QString big = folder ? fixture.root() + QStringLiteral("/src/big")
                                   : fixture.writeFile(QStringLiteral("src/big.bin"), content);
        if (folder) {
            fixture.writeFile(QStringLiteral("src/big/a.txt"), "a");
            fixture.writeFile(QStringLiteral("src/big/in/big.bin"), content);
        }
        const QStringList before = contents(fixture.root() + QStringLiteral("/src"));
        const QString small = fixture.writeFile(QStringLiteral("src/small.txt"), "s");
        QVERIFY(tag({ big }, QStringLiteral("t")));
        const QVariantMap result = copyMove({ big, small }, dst, move);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QCOMPARE(itemField(result, "status"), (QStringList { QStringLiteral("failed"), QStringLiteral("success") }));
        QCOMPARE(itemField(result, "error").first(), QStringLiteral("destination_full"));
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("small.txt") });
        QFile::remove(small);
        QCOMPARE(contents(fixture.root() + QStringLiteral("/src")), before);
        QCOMPARE(recordOf(big).value(QStringLiteral("tags")).toList().size(), 1);
    }

    // A move whose source cannot be removed after the copy keeps the whole
    // copy with the records (part of the source may be gone) and fails the
    // item, telling that the source is still there.
    void sourceThatCannotBeRemoved()
    {
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=4m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        const QString tree = smallTree(fixture, QStringLiteral("locked"));
        const QStringList before = contents(tree);
        QVERIFY(tag({ tree }, QStringLiteral("t")));
        QVariantMap result;
        {
            const test::UnwritableFolder locked(tree + QStringLiteral("/locked"));
            if (!locked.active())
                QSKIP("the folder stays writable here");
            result = copyMove({ tree }, dst, true);
        }
        QCOMPARE(itemField(result, "status"), QStringList { QStringLiteral("failed") });
        QCOMPARE(itemField(result, "error"), QStringList { QStringLiteral("source_not_removed:1:tree/locked/b.txt") });
        QCOMPARE(itemField(result, "destination"), QStringList { dst + QStringLiteral("/tree") });
        QCOMPARE(contents(dst + QStringLiteral("/tree")), before);
        QCOMPARE(recordOf(dst + QStringLiteral("/tree")).value(QStringLiteral("tags")).toList().size(), 1);
        QVERIFY(QFileInfo::exists(tree + QStringLiteral("/locked/b.txt")));
    }

    // Another program writes into a folder while the folder moves to
    // another file system: five new files once the copy has listed the
    // folder, and more at the end of a file already copied. Nothing it wrote
    // may be lost: the copy is whole, what it did not take stays where it
    // was, and the item names what stayed.
    void writesDuringAMoveStay()
    {
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=320m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        // Enough to copy that the other program, woken by the copy's first
        // folder and file, writes long before the copy ends.
        constexpr qint64 size = 1048576;
        for (int i = 0; i < 200; ++i)
            fixture.writeFile(QStringLiteral("src/tree/f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                QByteArray(size, char('a' + i % 26)));
        fixture.writeFile(QStringLiteral("src/tree/sub/s.txt"), "s");
        const QString tree = fixture.root() + QStringLiteral("/src/tree");
        const QStringList before = contents(tree);

        QProcess feeder;
        feeder.start(QStringLiteral(FILES_HELPER), { QStringLiteral("feed"), tree, dst + QStringLiteral("/tree") });
        while (feeder.state() != QProcess::NotRunning && !feeder.canReadLine())
            feeder.waitForReadyRead(1000);
        QCOMPARE(feeder.readLine(), QByteArray("ready\n"));
        const QVariantMap result = copyMove({ tree }, dst, true);
        // The end of its input tells the other program the move is over.
        feeder.closeWriteChannel();
        QVERIFY(feeder.waitForFinished(-1));
        QStringList written;
        QString appended;
        for (const QByteArray &line : feeder.readAllStandardOutput().split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (text.startsWith(QLatin1String("wrote ")))
                written.append(text.mid(6));
            else if (text.startsWith(QLatin1String("appended ")))
                appended = text.mid(9);
            else if (!text.isEmpty())
                QFAIL(qPrintable(QStringLiteral("the other program came too late: ") + text));
        }
        QCOMPARE(written.size(), 5);
        QVERIFY(!appended.isEmpty());

        QCOMPARE(contents(dst + QStringLiteral("/tree")), before);
        QStringList stayed = written;
        stayed.append(appended);
        stayed.sort();
        QStringList left = test::folderEntries(tree);
        left.sort();
        QCOMPARE(left, stayed);
        for (const QString &name : std::as_const(written)) {
            QFile file(tree + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), name.toUtf8().repeated(1000));
        }
        QFile grown(tree + u'/' + appended);
        QVERIFY(grown.open(QIODevice::ReadOnly));
        QCOMPARE(grown.size(), size + 8);
        QVERIFY(grown.readAll().endsWith("appended"));

        QCOMPARE(itemField(result, "status"), QStringList { QStringLiteral("failed") });
        QCOMPARE(itemField(result, "destination"), QStringList { dst + QStringLiteral("/tree") });
        const QString error = itemField(result, "error").value(0);
        QVERIFY2(error.startsWith(QLatin1String("source_not_removed:6:")), qPrintable(error));
        QStringList named = error.mid(21).split(u'\n');
        named.sort();
        QStringList expected;
        for (const QString &name : std::as_const(stayed))
            expected.append(QStringLiteral("tree/") + name);
        QCOMPARE(named, expected);
    }

    // Another program replaces a subfolder by a link to a folder outside
    // while the subfolder moves to another file system, once the copy is
    // inside it, under the same names. The copy reads the folder it opened
    // and the removal takes only what the copy read: nothing outside is
    // read or removed, the user's files are whole on both sides, and the
    // item names the link and the folder moved aside, which stay.
    void linkSwappedInDuringAMove()
    {
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=128m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        // Large enough that the other program, woken by the copy's first
        // file in the folder, swaps long before the copy of the folder ends.
        const QMap<QString, QByteArray> user = namedFiles(fixture, QStringLiteral("src/tree/sub"), "user", 196608);
        fixture.writeFile(QStringLiteral("src/tree/a.txt"), "a");
        const QString outside = fixture.root() + QStringLiteral("/outside");
        const QMap<QString, QByteArray> outsideFiles = namedFiles(fixture, QStringLiteral("outside"), "outside", 4096);
        const QString tree = fixture.root() + QStringLiteral("/src/tree");

        HelperProgram swapper({ QStringLiteral("swap"), tree + QStringLiteral("/sub"),
            tree + QStringLiteral("/sub-away"), outside, dst + QStringLiteral("/tree/sub") });
        QVERIFY(swapper.ready());
        const QVariantMap result = copyMove({ tree }, dst, true);
        QCOMPARE(swapper.finish(), QStringList { QStringLiteral("swapped") });

        const QByteArray lost = lossReport(differentFiles(outsideFiles, outside),
            lostFiles(user, { tree + QStringLiteral("/sub-away") }, dst + QStringLiteral("/tree/sub")), result);
        QVERIFY2(lost.isEmpty(), lost.constData());
        QCOMPARE(differentFiles(user, dst + QStringLiteral("/tree/sub")), QStringList());
        QCOMPARE(differentFiles(user, tree + QStringLiteral("/sub-away")), QStringList());
        QVERIFY(QFileInfo(tree + QStringLiteral("/sub")).isSymLink());
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/a.txt")));
        QCOMPARE(itemField(result, "status"), QStringList { QStringLiteral("failed") });
        const QString error = itemField(result, "error").value(0);
        QVERIFY2(error.startsWith(QLatin1String("source_not_removed:2:")), qPrintable(error));
        QStringList named = error.mid(21).split(u'\n');
        named.sort();
        QCOMPARE(named, (QStringList { QStringLiteral("tree/sub"), QStringLiteral("tree/sub-away") }));
    }

    // Another program exchanges a subfolder and a link to a folder outside
    // again and again while the folder moves to another file system
    // (renameat2 RENAME_EXCHANGE, under the same names as the subfolder's
    // files), a few moves in a row: each time nothing outside is read or
    // removed, every file of the user's is in the source or the target with
    // its content, and a move that could not take everything names what
    // stayed (or the link it met, taking nothing).
    void foldersExchangedDuringAMove()
    {
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/other");
        const SmallVolume volume(dst, "size=128m");
        if (!volume.mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        const QString outside = fixture.root() + QStringLiteral("/outside");
        const QMap<QString, QByteArray> outsideFiles = namedFiles(fixture, QStringLiteral("outside"), "outside", 4096);
        QStringList outcomes;
        for (int round = 0; round < 4; ++round) {
            const QString relative = QStringLiteral("src%1").arg(round);
            const QMap<QString, QByteArray> user
                = namedFiles(fixture, relative + QStringLiteral("/tree/sub"), "user", 16384);
            fixture.writeFile(relative + QStringLiteral("/tree/a.txt"), "a");
            const QString source = fixture.root() + u'/' + relative;
            const QString tree = source + QStringLiteral("/tree");
            const QString link = fixture.makeFolder(relative + QStringLiteral("/elsewhere")) + QStringLiteral("/sub");
            QVERIFY(QFile::link(outside, link));
            const QString target = dst + QStringLiteral("/") + relative;
            QVERIFY(QDir().mkpath(target));

            HelperProgram exchanger({ QStringLiteral("exchange"), tree + QStringLiteral("/sub"), link });
            QVERIFY(exchanger.ready());
            const QVariantMap result = copyMove({ tree }, target, true);
            const QStringList said = exchanger.finish();
            QVERIFY2(said.size() == 2 && said.at(0).startsWith(QLatin1String("exchanged "))
                    && said.at(0) != QLatin1String("exchanged 0"),
                qPrintable(said.join(u' ')));
            QCOMPARE(said.at(1), QStringLiteral("restored"));
            QVERIFY(QFileInfo(link).isSymLink());

            const QByteArray lost = lossReport(differentFiles(outsideFiles, outside),
                lostFiles(user, { tree + QStringLiteral("/sub") }, target + QStringLiteral("/tree/sub")), result);
            QVERIFY2(lost.isEmpty(), lost.constData());
            const QString status = itemField(result, "status").value(0);
            const QString error = itemField(result, "error").value(0);
            if (status == QLatin1String("success")) {
                QVERIFY(!QFileInfo::exists(tree));
                QCOMPARE(differentFiles(user, target + QStringLiteral("/tree/sub")), QStringList());
            } else if (error == QLatin1String("source_unavailable_or_symlink:tree/sub")) {
                // The copy met the link: it took nothing.
                QCOMPARE(test::folderEntries(target), QStringList());
                QCOMPARE(differentFiles(user, tree + QStringLiteral("/sub")), QStringList());
            } else {
                QVERIFY2(error.startsWith(QLatin1String("source_not_removed:")), qPrintable(error));
                QCOMPARE(differentFiles(user, target + QStringLiteral("/tree/sub")), QStringList());
                const QStringList parts = error.split(u':');
                QVERIFY2(parts.size() >= 3, qPrintable(error));
                const QStringList named = error.section(u':', 2).split(u'\n');
                QVERIFY2(parts.at(1).toInt() >= named.size(), qPrintable(error));
                for (const QString &path : named)
                    QVERIFY2(QFileInfo(source + u'/' + path).exists() || QFileInfo(source + u'/' + path).isSymLink(),
                        qPrintable(path + QStringLiteral(" is named but did not stay")));
            }
            outcomes.append(status == QLatin1String("success") ? status : error.section(u':', 0, 0));
        }
        qInfo("outcomes: %s", qPrintable(outcomes.join(QStringLiteral(", "))));
    }

    // A disk that refuses a name inside a folder (exFAT, like FAT, takes no
    // ':' or '?'): the copy or move names the entry and the cause, takes
    // back what it made, and leaves the source whole.
    void nameTheTargetRefuses_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("error");
        QTest::newRow("file inside a folder, copied")
            << false << QStringLiteral("sub/a:b?.txt") << QStringLiteral("copy_failed:name_refused:tree/sub/a:b?.txt");
        QTest::newRow("file inside a folder, moved")
            << true << QStringLiteral("sub/a:b?.txt") << QStringLiteral("move_failed:name_refused:tree/sub/a:b?.txt");
        QTest::newRow("folder inside a folder, moved")
            << true << QStringLiteral("b?dir/c.txt") << QStringLiteral("move_failed:name_refused:tree/b?dir");
    }
    void nameTheTargetRefuses()
    {
        QFETCH(bool, move);
        QFETCH(QString, refused);
        QFETCH(QString, error);
        FilesHomeFixture fixture;
        const QString dst = fixture.root() + QStringLiteral("/exfat");
        const ExfatVolume volume(fixture.root() + QStringLiteral("/exfat.img"), dst);
        if (!volume.mounted())
            QSKIP(qPrintable(QStringLiteral("no exFAT volume could be mounted here: ") + volume.failure()));
        const QString tree = smallTree(fixture, QStringLiteral("sub"));
        fixture.writeFile(QStringLiteral("src/tree/") + refused, "refused");
        const QStringList before = contents(tree);
        QVERIFY(tag({ tree }, QStringLiteral("t")));
        const QVariantMap result = copyMove({ tree }, dst, move);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QCOMPARE(itemField(result, "error"), QStringList { error });
        QCOMPARE(contents(tree), before);
        QCOMPARE(recordOf(tree).value(QStringLiteral("tags")).toList().size(), 1);
        QCOMPARE(test::folderEntries(dst), QStringList());
    }

    // A copy or move whose every free name another program takes first
    // gives up after its tries: the code names the entry, so that the user
    // is not told to choose a name the user never chose. A second program
    // in which every new folder is refused as already there stands for
    // that, within one file system and across two.
    void everyNameTakenMeanwhile_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("folder copied") << false << false;
        QTest::newRow("folder moved to another file system") << true << true;
    }
    void everyNameTakenMeanwhile()
    {
        QFETCH(bool, move);
        QFETCH(bool, otherVolume);
        FilesHomeFixture fixture;
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        std::optional<SmallVolume> volume;
        if (otherVolume) {
            volume.emplace(dst, "size=4m");
            if (!volume->mounted())
                QSKIP("mounting a small tmpfs is not permitted here");
        }
        const QString tree = smallTree(fixture, QStringLiteral("sub"));
        const QStringList before = contents(tree);
        Racer racer(fixture.root() + QStringLiteral("/home-racer"), move, tree, dst, QStringLiteral("names-taken"));
        QVERIFY(racer.ready());
        racer.go();
        const QVariantMap item = racer.item();
        QCOMPARE(item.value(QStringLiteral("error")).toString(), QStringLiteral("name_conflict:tree"));
        QCOMPARE(contents(tree), before);
        QCOMPARE(test::folderEntries(dst), QStringList());
    }

    // A new folder that cannot be made names the cause: a folder that may
    // not be written (not even listed), a read-only volume, a full one.
    void newFolderWhereNoneMayBeMade_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("code");
        QTest::newRow("folder that cannot be listed")
            << QStringLiteral("unlistable") << QStringLiteral("directory_not_writable");
        QTest::newRow("read-only volume") << QStringLiteral("read-only") << QStringLiteral("directory_not_writable");
        QTest::newRow("volume without room") << QStringLiteral("full") << QStringLiteral("destination_full");
    }
    void newFolderWhereNoneMayBeMade()
    {
        QFETCH(QString, place);
        QFETCH(QString, code);
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("w"));
        std::optional<SmallVolume> volume;
        std::optional<test::UnreadableFolder> locked;
        if (place == QLatin1String("read-only"))
            volume.emplace(dir, "size=64k", MS_RDONLY);
        else if (place == QLatin1String("full"))
            volume.emplace(dir, "size=64k,nr_inodes=1");
        if (volume && !volume->mounted())
            QSKIP("mounting a small tmpfs is not permitted here");
        if (place == QLatin1String("unlistable")) {
            locked.emplace(dir);
            if (!locked->active())
                QSKIP("the folder stays readable here");
        }
        const QVariantMap result = fileCommand(QStringLiteral("files.folder.create"),
            { { QStringLiteral("directory"), dir }, { QStringLiteral("name"), QStringLiteral("新建文件夹") } }, -1,
            true);
        locked.reset();
        QCOMPARE(result.value(QStringLiteral("error")).toString(), code);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/新建文件夹")));
    }

    // Programs copy or move same-named entries into one folder at the same
    // moment, each having found the same name free. Each must make its own
    // entry under a name of its own: none writes into another's folder or
    // over its file, a failure takes back only what it made, and no file
    // ends up in neither place. Four racers and several rounds, since two
    // runs do not always meet.
    void sameNameAtTheSameMoment_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("otherVolume");
        QTest::addColumn<bool>("noReplaceRefused");
        QTest::newRow("folders moved to another file system") << true << true << true << false;
        QTest::newRow("files moved to another file system") << true << false << true << false;
        QTest::newRow("folders copied to another file system") << false << true << true << false;
        QTest::newRow("folders copied within one file system") << false << true << false << false;
        QTest::newRow("files copied within one file system") << false << false << false << false;
        // A file system that cannot be asked not to replace: the rename
        // must still never land on another's entry.
        QTest::newRow("files renamed where renames may replace") << true << false << false << true;
        QTest::newRow("folders renamed where renames may replace") << true << true << false << true;
    }
    void sameNameAtTheSameMoment()
    {
        QFETCH(bool, move);
        QFETCH(bool, folder);
        QFETCH(bool, otherVolume);
        QFETCH(bool, noReplaceRefused);
        FilesHomeFixture fixture;
        const QString dst = fixture.makeFolder(QStringLiteral("dst"));
        std::optional<SmallVolume> volume;
        if (otherVolume) {
            volume.emplace(dst, "size=32m");
            if (!volume->mounted())
                QSKIP("mounting a small tmpfs is not permitted here");
        }
        QCOMPARE(onOneFileSystem(fixture.root(), dst), !otherVolume);
        constexpr int racing = 4;
        const QString name = folder ? QStringLiteral("data") : QStringLiteral("data.bin");
        // A file leaves a narrower moment for the others than a folder.
        const int rounds = folder ? 5 : 10;
        for (int round = 0; round < rounds; ++round) {
            // Each racer's entry alone in a folder of its own, and what it
            // holds.
            QStringList sources;
            QList<QStringList> before;
            for (int racer = 0; racer < racing; ++racer) {
                const QString side = QStringLiteral("%1-%2").arg(round).arg(racer);
                if (folder) {
                    for (int i = 0; i < 200; ++i)
                        fixture.writeFile(side + u'/' + name + QStringLiteral("/%1.txt").arg(i),
                            (side + QString::number(i)).toUtf8().repeated(64));
                } else {
                    fixture.writeFile(side + u'/' + name, side.toUtf8().repeated(256 * 1024));
                }
                sources.append(fixture.root() + u'/' + side + u'/' + name);
                before.append(contents(fixture.root() + u'/' + side));
            }
            std::vector<std::unique_ptr<Racer>> racers;
            for (int i = 0; i < racing; ++i) {
                racers.push_back(std::make_unique<Racer>(fixture.root() + QStringLiteral("/home-%1").arg(i), move,
                    sources[i], dst, noReplaceRefused ? QStringLiteral("no-replace-refused") : QString()));
            }
            for (const auto &racer : racers)
                QVERIFY(racer->ready());
            for (const auto &racer : racers)
                racer->go();
            QStringList arrived;
            QStringList outcomes;
            for (int i = 0; i < racing; ++i) {
                const QVariantMap item = racers[size_t(i)]->item();
                QVERIFY2(!item.isEmpty(), "a racer broke off");
                const bool success = item.value(QStringLiteral("status")).toString() == QLatin1String("success");
                outcomes.append(item.value(QStringLiteral("status")).toString() + u' '
                    + item.value(QStringLiteral("error")).toString());
                // Whatever a racer says, its entry is whole in one place:
                // where it says it arrived, or where it was.
                const QFileInfo place(success ? item.value(QStringLiteral("destination")).toString() : sources[i]);
                const QString entry = place.fileName();
                QStringList expected;
                for (const QString &line : std::as_const(before[i]))
                    expected.append(entry + line.mid(name.size()));
                QStringList found;
                for (const QString &line : contents(place.absolutePath())) {
                    if (line.startsWith(entry + (folder ? u'/' : u'=')))
                        found.append(line);
                }
                qsizetype whole = 0;
                for (const QString &line : std::as_const(expected))
                    whole += found.contains(line) ? 1 : 0;
                QVERIFY2(found == expected,
                    qPrintable(QStringLiteral("round %1, racer %2 (%3): %4 of %5 files whole in %6, %7 others")
                                   .arg(round)
                                   .arg(i)
                                   .arg(outcomes.last())
                                   .arg(whole)
                                   .arg(expected.size())
                                   .arg(place.filePath())
                                   .arg(found.size() - whole)));
                if (success) {
                    arrived.append(entry);
                    QVERIFY2(!move || !QFileInfo::exists(sources[i]), "a moved entry is still where it was");
                }
            }
            // All arrive, each under a name of its own, and nothing else is
            // left in the folder.
            QVERIFY2(outcomes.count(QStringLiteral("success ")) == racing,
                qPrintable(QStringLiteral("round %1: ").arg(round) + outcomes.join(QStringLiteral(", "))));
            arrived.sort();
            QStringList left = test::folderEntries(dst);
            left.sort();
            QCOMPARE(left, arrived);
            for (const QString &entry : std::as_const(arrived)) {
                const QString path = dst + u'/' + entry;
                QVERIFY(folder ? QDir(path).removeRecursively() : QFile::remove(path));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFileVolumes)
#include "tst_filevolumes.moc"

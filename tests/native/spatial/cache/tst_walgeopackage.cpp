// A GeoPackage left in write-ahead-log mode by the program that wrote it (as
// desktop GIS programs leave them) and held by nobody: another reader's open
// may leave an empty log and its index beside it, which must not count as a
// change of the file; it loads, loads again from the cache and converts, as
// root and as another user, in a writable folder, a read-only folder and a
// read-only mount. Commits that a writer left in the log alone (it was
// killed) are read where SQLite can read them, and refused where it cannot
// (an index that may not be read), never answered with the values from
// before them. No road writes the file or the files beside it.

#include "sourcefixtures.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/vectorconversion.h"
#include "sqlite/sqlitewal.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessary::spatial;
using namespace tessary::test::cache;
using tessary::test::TempFolder;

namespace {

constexpr char kChildRun[] = "--read-wal-geopackage";

constexpr char16_t kRefusalCode[] = u"wal_commits_unreadable";
constexpr char16_t kRefusalSentence[] = u"此文件有尚未并入主文件的修改（保存在同名的 -wal 日志文件中），但同名的 -shm "
                                        u"索引文件无法读取，无法读取这些修改。"
                                        u"请把该文件连同同名的 -wal 文件复制到可写的文件夹后再打开。";

// The "NAME" of every feature as GDAL reads it, in its order.
QStringList ogrNames(const QString &path)
{
    QString error;
    const QByteArray csv = runTool(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), path, QStringLiteral("-select"),
            QStringLiteral("NAME") },
        &error);
    if (!error.isEmpty())
        return { error };
    QStringList lines = QString::fromUtf8(csv).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// What the program does with a source the user picks: loads it three times
// (the later ones from the cache), then reads its layers for 坐标转换 and
// converts it to a GeoPackage with the fingerprint of that reading, as the
// dialog does.
QJsonObject loadAndConvert(const QString &source, const QString &cacheRoot, const QString &destination)
{
    QJsonArray loads;
    for (int i = 0; i < 3; ++i) {
        // The third as a load of the file's chosen layers.
        const SourceLoadResult result = i < 2
            ? loadSource(source, QString(), QString(), cacheRoot, std::make_shared<SourceTaskControl>(), false,
                QStringLiteral("nc"))
            : loadSourceLayers(source, { QVariantMap { { QStringLiteral("layer"), QStringLiteral("nc") } } }, QString(),
                cacheRoot, std::make_shared<SourceTaskControl>(), false);
        QJsonObject load { { QStringLiteral("error"), result.error }, { QStringLiteral("cacheHit"), result.cacheHit } };
        if (result.error.isEmpty() && !result.sources.isEmpty())
            load.insert(QStringLiteral("names"),
                QJsonArray::fromStringList(loadedValues(*result.sources.first(), QStringLiteral("NAME"))));
        loads.append(load);
    }
    const auto control = std::make_shared<SourceTaskControl>();
    const QVariantMap inspected = inspectConversionSource(source, 0, 100, control);
    QVariantMap options { { QStringLiteral("path"), source }, { QStringLiteral("destination"), destination },
        { QStringLiteral("format"), QStringLiteral("gpkg") },
        { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4326") } };
    if (inspected.value(QStringLiteral("ok")).toBool())
        options.insert(QStringLiteral("fingerprint"), inspected.value(QStringLiteral("fingerprint")));
    const QVariantMap converted = convertVectorFile(options, std::make_shared<SourceTaskControl>(), QString());
    return { { QStringLiteral("loads"), loads },
        { QStringLiteral("inspection"),
            inspected.value(QStringLiteral("error")).toString()
                + inspected.value(QStringLiteral("message")).toString() },
        { QStringLiteral("conversion"),
            converted.value(QStringLiteral("error")).toString()
                + converted.value(QStringLiteral("message")).toString() } };
}

void setMode(const QString &path, QFileDevice::Permissions permissions)
{
    if (!QFile::setPermissions(path, permissions))
        qFatal("cannot change the mode of %s", qPrintable(path));
}

constexpr QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kEnterable
    = kReadOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kOpen
    = kEnterable | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// The same in a second process of another user: "nobody" when the test runs
// as root (the system's tests and CI do), else the test's own user.
QJsonObject loadAndConvertAsAnotherUser(
    const QString &source, const QString &cacheRoot, const QString &destination, QString *failure)
{
    QString program = QCoreApplication::applicationFilePath();
    QStringList arguments { QString::fromLatin1(kChildRun), source, cacheRoot, destination };
    // A copy of this executable that the other user may run, wherever the
    // build lies (a checkout in root's home is closed to others).
    TempFolder runner;
    if (::geteuid() == 0) {
        const QString copy = runner.filePath(QFileInfo(program).fileName());
        if (!QFile::copy(program, copy)) {
            *failure = QStringLiteral("cannot copy the test executable");
            return {};
        }
        setMode(copy, kEnterable);
        setMode(runner.path(), kEnterable);
        arguments = QStringList {
            QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), copy
        } + arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *failure = QStringLiteral("the second process failed: ") + QString::fromLocal8Bit(child.readAllStandardError());
        child.kill();
        child.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

// Empty when `read` loaded `names` three times, the later ones from the cache
// when `secondHit`, and converted; else what differed, each road's failure in
// turn.
QString readAsExpected(const QJsonObject &read, const QStringList &names, bool secondHit)
{
    const QJsonArray loads = read.value(QStringLiteral("loads")).toArray();
    if (loads.size() != 3)
        return QStringLiteral("no loads: ") + QString::fromUtf8(QJsonDocument(read).toJson());
    QStringList problems;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject load = loads.at(i).toObject();
        const QString error = load.value(QStringLiteral("error")).toString();
        QStringList loaded;
        for (const QJsonValue &name : load.value(QStringLiteral("names")).toArray())
            loaded.append(name.toString());
        if (!error.isEmpty()) {
            problems.append(QStringLiteral("load %1 failed: %2").arg(i + 1).arg(error));
        } else if (loaded != names) {
            problems.append(QStringLiteral("load %1 answered %2 rows (first %3), the file holds %4 (first %5)")
                                .arg(i + 1)
                                .arg(loaded.size())
                                .arg(loaded.value(0), QString::number(names.size()), names.value(0)));
        } else if (load.value(QStringLiteral("cacheHit")).toBool() ? i == 0 : i > 0 && secondHit) {
            problems.append(QStringLiteral("load %1 %2 the cache")
                                .arg(i + 1)
                                .arg(i > 0 ? QStringLiteral("missed") : QStringLiteral("came from")));
        }
    }
    if (!read.value(QStringLiteral("inspection")).toString().startsWith(QStringLiteral("已读取源文件坐标信息"))) {
        problems.append(
            QStringLiteral("the reading for 坐标转换 failed: ") + read.value(QStringLiteral("inspection")).toString());
    }
    if (!read.value(QStringLiteral("conversion")).toString().startsWith(QStringLiteral("转换完成")))
        problems.append(
            QStringLiteral("the conversion failed: ") + read.value(QStringLiteral("conversion")).toString());
    return problems.join(QStringLiteral("; "));
}

// Mounts `folder` read-only at `mountPoint` for as long as the object lives.
class ReadOnlyMount
{
public:
    ReadOnlyMount(const QString &folder, const QString &mountPoint)
        : m_mountPoint(mountPoint)
    {
        if (QProcess::execute(QStringLiteral("mount"), { QStringLiteral("--bind"), folder, mountPoint }) != 0) {
            m_failure = QStringLiteral("mount --bind is not permitted here");
            return;
        }
        m_mounted = true;
        if (QProcess::execute(
                QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), mountPoint })
            != 0)
            m_failure = QStringLiteral("a bind mount cannot be made read-only here");
    }
    ~ReadOnlyMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), { m_mountPoint });
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;
    QString failure() const { return m_failure; }

private:
    QString m_mountPoint;
    QString m_failure;
    bool m_mounted = false;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A writer (Python's sqlite3, in a second process) that runs `statements`
// with automatic checkpoints off, each committed on its own, reports it and
// is killed (SIGKILL) before it can copy the log into the file: the log and
// its index stay beside the file as the dead writer left them.
QString killWriterAfter(const QString &path, const QStringList &statements)
{
    QProcess writer;
    writer.start(QStringLiteral("python3"),
        QStringList { QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys, time\n"
                           "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                           "db.execute('PRAGMA wal_autocheckpoint=0')\n"
                           "for statement in sys.argv[2:]:\n"
                           "    db.execute(statement)\n"
                           "print('committed', flush=True)\n"
                           "time.sleep(600)\n"),
            path }
            + statements);
    QByteArray output;
    while (!output.contains("committed") && writer.waitForReadyRead(60000))
        output += writer.readAllStandardOutput();
    writer.kill();
    writer.waitForFinished();
    if (!output.contains("committed"))
        return QStringLiteral("the writer did not commit: ") + QString::fromLocal8Bit(writer.readAllStandardError());
    return QString();
}

// Each of the database's files (its log, index and journal beside it): its
// size, checksum and modification time to the nanosecond, or that it is
// missing; a link as a link, with what it leads to. Then every name in the
// folder.
QStringList fileStates(const QString &path)
{
    QStringList states;
    for (const QString &name :
        { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal") }) {
        const QFileInfo info(name);
        QString state = info.fileName() + QStringLiteral(": ");
        if (info.isSymLink())
            state += QStringLiteral("link to ") + info.symLinkTarget() + QStringLiteral(", ");
        if (!info.exists()) {
            states.append(state + QStringLiteral("missing"));
            continue;
        }
        QFile file(name);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        struct stat status;
        ::stat(QFile::encodeName(name).constData(), &status);
        states.append(state
            + QStringLiteral("%1 bytes, md5 %2, modified %3.%4")
                  .arg(bytes.size())
                  .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
                  .arg(qint64(status.st_mtim.tv_sec))
                  .arg(qint64(status.st_mtim.tv_nsec), 9, 10, QLatin1Char('0')));
    }
    states.append(QStringLiteral("folder: ") + tessary::test::folderEntries(QFileInfo(path).absolutePath()).join(u' '));
    return states;
}

// Empty when the files are as `before` says; else what changed, after `road`.
QString unchanged(const QString &path, const QStringList &before, const QString &road)
{
    const QStringList now = fileStates(path);
    if (now == before)
        return QString();
    return road + QStringLiteral(" changed the user's files:\n  before: ") + before.join(QStringLiteral("\n          "))
        + QStringLiteral("\n  after:  ") + now.join(QStringLiteral("\n          "));
}

// Every "NAME" in fid order as sqlite3 reads the database with the side
// files given, on a copy (the last connection's close checkpoints the log).
QStringList sqliteNames(const QString &path, const QStringList &sides)
{
    TempFolder oracle;
    const QString copy = oracle.filePath(QStringLiteral("oracle.gpkg"));
    QFile::copy(path, copy);
    for (const QString &side : sides)
        QFile::copy(path + side, copy + side);
    QString error;
    const QByteArray names
        = runTool(QStringLiteral("sqlite3"), { copy, QStringLiteral("SELECT NAME FROM nc ORDER BY fid;") }, &error);
    if (!error.isEmpty())
        return { error };
    return QString::fromUtf8(names).split(u'\n', Qt::SkipEmptyParts);
}

// The log's frames: the header's salts and byte order, and each frame's
// offset; and the running checksum SQLite writes into them.
struct LogFrames
{
    qint64 frameSize = 0;
    bool bigEndian = true;
    QList<qint64> offsets;
    QList<bool> commits;

    explicit LogFrames(const QByteArray &log)
    {
        if (log.size() < 32)
            return;
        bigEndian = qFromBigEndian<quint32>(log.constData()) & 1;
        frameSize = 24 + qFromBigEndian<quint32>(log.constData() + 8);
        for (qint64 offset = 32; offset + frameSize <= log.size(); offset += frameSize) {
            offsets.append(offset);
            commits.append(qFromBigEndian<quint32>(log.constData() + offset + 4) != 0);
        }
    }
    // Writes the checksums of frames `from` onwards as a writer would, each
    // running on from the one stored in the frame before.
    void rechain(QByteArray &log, int from) const
    {
        quint32 first = qFromBigEndian<quint32>(log.constData() + offsets.at(from - 1) + 16);
        quint32 second = qFromBigEndian<quint32>(log.constData() + offsets.at(from - 1) + 20);
        const auto add = [&](const char *data, qint64 size) {
            for (qint64 i = 0; i + 8 <= size; i += 8) {
                first
                    += (bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i)) + second;
                second += (bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4))
                    + first;
            }
        };
        for (int frame = from; frame < offsets.size(); ++frame) {
            char *header = log.data() + offsets.at(frame);
            add(header, 8);
            add(header + 24, frameSize - 24);
            qToBigEndian<quint32>(first, header + 16);
            qToBigEndian<quint32>(second, header + 20);
        }
    }
};

// 坐标转换 of `path` to a GeoPackage in EPSG:4326 at `destination`, with the
// fingerprint of a reading when one is given, as the dialog runs it.
QVariantMap convertToGeoPackage(const QString &path, const QString &destination, const QVariant &fingerprint = {})
{
    QVariantMap options { { QStringLiteral("path"), path }, { QStringLiteral("destination"), destination },
        { QStringLiteral("format"), QStringLiteral("gpkg") },
        { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4326") } };
    if (fingerprint.isValid())
        options.insert(QStringLiteral("fingerprint"), fingerprint);
    return convertVectorFile(options, std::make_shared<SourceTaskControl>(), QString());
}

} // namespace

class TestWalGeoPackage : public QObject
{
    Q_OBJECT
private:
    TempFolder m_data;
    // nc.gpkg of r-cran-sf (100 counties of North Carolina), switched to
    // write-ahead-log mode and closed; and the same with every county
    // renamed by a writer that died after its commit, leaving it in the log.
    QString m_clean;
    QString m_committed;
    QStringList m_names;
    // The same in write-ahead-log mode with nothing beside it and no spatial
    // index, for writers of this test to commit to.
    QString m_plain;

    // The file as ogr2ogr copies it (spatial index on or off), switched to
    // write-ahead-log mode by sqlite3 and closed: nothing is left beside it.
    QString makeWalGeoPackage(const QString &name, bool spatialIndex)
    {
        const QString path = m_data.filePath(name);
        QStringList arguments { QStringLiteral("-f"), QStringLiteral("GPKG"), path,
            tessary::test::rPackageFile(QStringLiteral("sf/gpkg/nc.gpkg")), QStringLiteral("-nln"),
            QStringLiteral("nc") };
        if (!spatialIndex)
            arguments << QStringLiteral("-lco") << QStringLiteral("SPATIAL_INDEX=NO");
        if (const QString error = ogr2ogr(arguments); !error.isEmpty())
            qFatal("%s", qPrintable(error));
        QString error;
        const QByteArray mode
            = runTool(QStringLiteral("sqlite3"), { path, QStringLiteral("PRAGMA journal_mode=WAL;") }, &error);
        if (mode.trimmed() != "wal" || QFileInfo::exists(path + QStringLiteral("-wal")))
            qFatal("sqlite3 did not leave %s in write-ahead-log mode: %s", qPrintable(path), qPrintable(error));
        return path;
    }

    // A writer (Python's sqlite3) that renames every county, commits into
    // the log and is killed before any checkpoint: the log and its index
    // stay beside the file.
    static QString commitAndDie(const QString &path)
    {
        QString error;
        runTool(QStringLiteral("python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import os, sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "db.execute('PRAGMA wal_autocheckpoint=0')\n"
                               "db.execute(\"UPDATE nc SET NAME='changed'\")\n"
                               "os._exit(0)\n"),
                path },
            &error);
        return error;
    }

    // Copies `source` and the side files given into `folder` as "nc.gpkg";
    // answers the copy's path.
    static QString copyInto(const QString &folder, const QString &source, const QStringList &sides)
    {
        const QString copy = QDir(folder).filePath(QStringLiteral("nc.gpkg"));
        if (!QFile::copy(source, copy))
            qFatal("cannot copy %s", qPrintable(source));
        for (const QString &side : sides) {
            if (!QFile::copy(source + side, copy + side))
                qFatal("cannot copy %s", qPrintable(source + side));
        }
        return copy;
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(tessary::test::rPackageFile(QStringLiteral("sf/gpkg/nc.gpkg"))))
            QSKIP("r-cran-sf (tools/packages/cache.txt) is not installed");
        m_clean = makeWalGeoPackage(QStringLiteral("clean.gpkg"), true);
        m_names = ogrNames(m_clean);
        QCOMPARE(m_names.size(), 100);
        QCOMPARE(m_names.first(), QStringLiteral("Ashe"));
        // GDAL's own read leaves nothing either.
        QVERIFY(!QFileInfo::exists(m_clean + QStringLiteral("-wal")));

        m_committed = makeWalGeoPackage(QStringLiteral("committed.gpkg"), false);
        QCOMPARE(commitAndDie(m_committed), QString());
        QVERIFY(QFileInfo(m_committed + QStringLiteral("-wal")).size() > 32);
        QVERIFY(QFileInfo::exists(m_committed + QStringLiteral("-shm")));
        m_plain = makeWalGeoPackage(QStringLiteral("plain.gpkg"), false);
    }

    // A copy of the plain file in `folder` that a killed writer left with
    // `statements` committed in its log, the three files dated back so that
    // any write shows in their times.
    QString killedWriterFile(const TempFolder &folder, const QStringList &statements)
    {
        const QString path = copyInto(folder.path(), m_plain, {});
        if (const QString error = killWriterAfter(path, statements); !error.isEmpty())
            qFatal("%s", qPrintable(error));
        QString error;
        runTool(QStringLiteral("touch"),
            { QStringLiteral("-d"), QStringLiteral("2020-01-02 03:04:05"), path, path + QStringLiteral("-wal"),
                path + QStringLiteral("-shm") },
            &error);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        return path;
    }

    // Every road that reads a GeoPackage (the reading for 坐标转换, its run
    // with that reading's fingerprint, the assistant card's check, a load and
    // its cache hit) leaves the killed writer's file, log and index exactly as
    // they were, and answers what sqlite3 reads.
    void readingLeavesTheFilesAsTheyWere_data()
    {
        QTest::addColumn<bool>("withIndex");
        // Rewrites of every row before the last commit: a log of over 8 MiB
        // is keyed by its file, not read through.
        QTest::addColumn<int>("rewrites");
        QTest::newRow("log and index") << true << 0;
        QTest::newRow("log alone") << false << 0;
        QTest::newRow("large log and index") << true << 200;
    }
    void readingLeavesTheFilesAsTheyWere()
    {
        QFETCH(bool, withIndex);
        QFETCH(int, rewrites);
        TempFolder folder;
        TempFolder cache;
        TempFolder output;
        QStringList statements { QStringLiteral("PRAGMA synchronous=OFF") };
        for (int i = 0; i < rewrites; ++i) {
            statements.append(i % 2 ? QStringLiteral("UPDATE nc SET NAME = substr(NAME, 1, length(NAME) - 1)")
                                    : QStringLiteral("UPDATE nc SET NAME = NAME || 'x'"));
        }
        statements.append(QStringLiteral("UPDATE nc SET NAME = NAME || ' 改'"));
        const QString path = killedWriterFile(folder, statements);
        if (rewrites > 0)
            QVERIFY2(QFileInfo(path + QStringLiteral("-wal")).size() > (qint64(8) << 20),
                qPrintable(QString::number(QFileInfo(path + QStringLiteral("-wal")).size())));
        if (!withIndex)
            QVERIFY(QFile::remove(path + QStringLiteral("-shm")));
        const QStringList expected = sqliteNames(path,
            withIndex ? QStringList { QStringLiteral("-wal"), QStringLiteral("-shm") }
                      : QStringList { QStringLiteral("-wal") });
        QCOMPARE(expected.size(), 100);
        QCOMPARE(expected.first(), QStringLiteral("Ashe 改"));
        const QStringList before = fileStates(path);

        const QVariantMap inspected = inspectConversionSource(path, 0, 100, std::make_shared<SourceTaskControl>());
        QVERIFY2(inspected.value(QStringLiteral("ok")).toBool(),
            qPrintable(inspected.value(QStringLiteral("message")).toString()));
        QString problem = unchanged(path, before, QStringLiteral("the reading for 坐标转换"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const QString destination = output.filePath(QStringLiteral("converted.gpkg"));
        const QVariantMap options { { QStringLiteral("path"), path }, { QStringLiteral("destination"), destination },
            { QStringLiteral("format"), QStringLiteral("gpkg") },
            { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4326") },
            { QStringLiteral("fingerprint"), inspected.value(QStringLiteral("fingerprint")) } };
        const QVariantMap converted = convertVectorFile(options, std::make_shared<SourceTaskControl>(), QString());
        QVERIFY2(converted.value(QStringLiteral("ok")).toBool(),
            qPrintable(converted.value(QStringLiteral("message")).toString()));
        problem = unchanged(path, before, QStringLiteral("the conversion"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(ogrNames(destination), expected);

        QCOMPARE(missingSourceCrs(options).code, QString());
        problem = unchanged(path, before, QStringLiteral("the assistant card's check"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        for (const bool hit : { false, true }) {
            const SourceLoadResult loaded = loadSource(path, QString(), QString(), cache.path(),
                std::make_shared<SourceTaskControl>(), false, QStringLiteral("nc"));
            QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
            QCOMPARE(loaded.cacheHit, hit);
            QCOMPARE(loadedValues(*loaded.sources.first(), QStringLiteral("NAME")), expected);
            problem
                = unchanged(path, before, hit ? QStringLiteral("the load from the cache") : QStringLiteral("the load"));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    // A log that is a symbolic link to a log elsewhere (no index): SQLite
    // opens no log through a link, so GDAL would read the file alone. Every
    // road refuses the file with the sentence, never the values from before
    // the log's commits, and nothing is written.
    void linkedLogIsRefused()
    {
        TempFolder folder;
        TempFolder elsewhere;
        TempFolder cache;
        TempFolder output;
        const QString path = killedWriterFile(folder, { QStringLiteral("UPDATE nc SET NAME = 'changed'") });
        QVERIFY(QFile::remove(path + QStringLiteral("-shm")));
        const QString target = elsewhere.filePath(QStringLiteral("nc.gpkg-wal"));
        QVERIFY(QFile::rename(path + QStringLiteral("-wal"), target));
        QVERIFY(QFile::link(target, path + QStringLiteral("-wal")));
        const QStringList before = fileStates(path) + fileStates(elsewhere.filePath(QStringLiteral("nc.gpkg")));
        const QString code = QStringLiteral("wal_log_unreadable");
        const QString sentence = QStringLiteral(
            "此文件同名的 -wal 日志文件是符号链接或无法读取，其中可能有尚未并入主文件的修改，不能只读取主文件。"
            "请把日志文件本身（而不是指向它的链接）放在该文件旁，并确保可以读取后再打开。");

        const SourceLoadResult loaded = loadSource(path, QString(), QString(), cache.path(),
            std::make_shared<SourceTaskControl>(), false, QStringLiteral("nc"));
        QCOMPARE(loaded.error.isEmpty() ? QStringLiteral("loaded, first NAME ")
                    + loadedValues(*loaded.sources.first(), QStringLiteral("NAME")).value(0)
                                        : loaded.error,
            code + u':' + sentence);
        const QVariantMap inspected = inspectConversionSource(path, 0, 100, std::make_shared<SourceTaskControl>());
        QCOMPARE(
            inspected.value(QStringLiteral("error")).toString() + inspected.value(QStringLiteral("message")).toString(),
            code + sentence);
        const QString destination = output.filePath(QStringLiteral("converted.gpkg"));
        const QVariantMap converted = convertToGeoPackage(path, destination);
        QCOMPARE(
            converted.value(QStringLiteral("error")).toString() + converted.value(QStringLiteral("message")).toString(),
            code + sentence);
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(tessary::test::folderEntries(cache.path()), QStringList());
        QCOMPARE(fileStates(path) + fileStates(elsewhere.filePath(QStringLiteral("nc.gpkg"))), before);
    }

    // A killed writer's index beside a log that SQLite's recovery ends
    // earlier than the index says (its last commit torn, of other salts, or
    // a bad frame followed by frames whose checksums run on from it), or an
    // index of another database's page size: SQLite rebuilds such an index,
    // which no process holds, from the log. The key is what SQLite reads, the
    // same as for the file without that index; the first load reads sqlite3's
    // values (it did not refuse the file as changed while it read), and the
    // conversion too.
    void staleIndexCountsForNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last commit torn") << QStringLiteral("torn") << QStringLiteral("first");
        QTest::newRow("other salts in the last commit") << QStringLiteral("salts") << QStringLiteral("first");
        QTest::newRow("bad frame followed by re-chained frames")
            << QStringLiteral("rechained") << QStringLiteral("first");
        QTest::newRow("index of another page size") << QStringLiteral("page size") << QStringLiteral("second");
    }
    void staleIndexCountsForNothing()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        TempFolder folder;
        TempFolder cache;
        TempFolder output;
        const QString path = killedWriterFile(folder,
            { QStringLiteral("UPDATE nc SET NAME = 'first'"), QStringLiteral("UPDATE nc SET NAME = 'second'") });
        const QString logPath = path + QStringLiteral("-wal");
        QByteArray log = readAll(logPath);
        const LogFrames frames(log);
        // The frames of the second transaction follow the first's commit.
        const int second = int(frames.commits.indexOf(true)) + 1;
        QVERIFY(second > 0 && second < frames.offsets.size() - 1);
        QVERIFY(frames.commits.last());
        if (damage == QLatin1String("torn")) {
            const qint64 at = frames.offsets.last() + 24 + 100;
            log[at] = char(log.at(at) ^ 0x5a);
        } else if (damage == QLatin1String("salts")) {
            for (int frame = second; frame < frames.offsets.size(); ++frame)
                log[frames.offsets.at(frame) + 8] = char(log.at(frames.offsets.at(frame) + 8) ^ 0x01);
        } else if (damage == QLatin1String("rechained")) {
            const qint64 at = frames.offsets.at(second) + 24 + 100;
            log[at] = char(log.at(at) ^ 0x5a);
            frames.rechain(log, second + 1);
        } else {
            TempFolder small;
            const QString other = small.filePath(QStringLiteral("small.sqlite"));
            QCOMPARE(killWriterAfter(other,
                         { QStringLiteral("PRAGMA page_size=1024"), QStringLiteral("PRAGMA journal_mode=WAL"),
                             QStringLiteral("CREATE TABLE t(x)"), QStringLiteral("INSERT INTO t VALUES(1)") }),
                QString());
            QFile::remove(path + QStringLiteral("-shm"));
            QVERIFY(QFile::copy(other + QStringLiteral("-shm"), path + QStringLiteral("-shm")));
        }
        folder.writeFile(QStringLiteral("nc.gpkg-wal"), log);
        const QStringList sides { QStringLiteral("-wal"), QStringLiteral("-shm") };
        QCOMPARE(sqliteNames(path, sides), QStringList(100, expected));

        const QString key = sourceCacheKey(path, QString(), QString(), false, QStringLiteral("nc"), QString());
        const QStringList before = fileStates(path);

        const SourceLoadResult loaded = loadSource(path, QString(), QString(), cache.path(),
            std::make_shared<SourceTaskControl>(), false, QStringLiteral("nc"));
        QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
        QCOMPARE(loadedValues(*loaded.sources.first(), QStringLiteral("NAME")), QStringList(100, expected));
        QCOMPARE(sourceCacheKey(path, QString(), QString(), false, QStringLiteral("nc"), QString()), key);
        const QVariantMap inspected = inspectConversionSource(path, 0, 100, std::make_shared<SourceTaskControl>());
        QVERIFY2(inspected.value(QStringLiteral("ok")).toBool(),
            qPrintable(inspected.value(QStringLiteral("message")).toString()));
        const QString destination = output.filePath(QStringLiteral("converted.gpkg"));
        const QVariantMap converted
            = convertToGeoPackage(path, destination, inspected.value(QStringLiteral("fingerprint")));
        QVERIFY2(converted.value(QStringLiteral("ok")).toBool(),
            qPrintable(converted.value(QStringLiteral("message")).toString()));
        QCOMPARE(ogrNames(destination), QStringList(100, expected));
        const QString problem = unchanged(path, before, QStringLiteral("the load and the conversion"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // What SQLite reads has the same key with the index and without.
        TempFolder bare;
        const QString withoutIndex = copyInto(bare.path(), path, { QStringLiteral("-wal") });
        QCOMPARE(tessary::sqliteWalCommitState(path), tessary::sqliteWalCommitState(withoutIndex));
    }

    // No log, an empty log, a log without a valid commit frame and the index
    // of an empty log are the same file: one cache key, one conversion
    // fingerprint, and sqlite3 reads the same rows. A valid commit is
    // another file.
    void oneStateWithoutCommits_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("same");
        QTest::newRow("empty log") << QStringLiteral("empty") << true;
        QTest::newRow("log header alone") << QStringLiteral("header") << true;
        QTest::newRow("log cut inside its first frame") << QStringLiteral("cut") << true;
        QTest::newRow("commit frame torn") << QStringLiteral("torn") << true;
        QTest::newRow("frames of an earlier run of the log") << QStringLiteral("salts") << true;
        QTest::newRow("empty log and index a reader left") << QStringLiteral("reader") << true;
        QTest::newRow("a committed transaction") << QStringLiteral("commit") << false;
    }
    void oneStateWithoutCommits()
    {
        QFETCH(QString, variant);
        QFETCH(bool, same);
        TempFolder folder;
        // The file, and a copy that a writer committed one transaction to:
        // its log is of this file's pages.
        // The committed fixture's file alone (its log not checkpointed) is
        // the file before the commit.
        const QString path = copyInto(folder.path(), m_committed, {});
        TempFolder other;
        const QString written = copyInto(other.path(), m_committed, {});
        QCOMPARE(commitAndDie(written), QString());
        const QByteArray log = readAll(written + QStringLiteral("-wal"));
        QVERIFY(log.size() > 32);

        const QString key = sourceCacheKey(path, QString(), QString(), false, QStringLiteral("nc"), QString());
        const QString fingerprint = conversionSourceFingerprint(path);
        const QString wal = path + QStringLiteral("-wal");
        const qint64 frameSize = 24 + qFromBigEndian<quint32>(log.constData() + 8);
        // One transaction of several pages: its last frame is its commit.
        QCOMPARE((log.size() - 32) % frameSize, 0);
        QVERIFY(log.size() > 32 + 2 * frameSize);
        if (variant == QLatin1String("empty")) {
            folder.writeFile(QStringLiteral("nc.gpkg-wal"), QByteArray());
        } else if (variant == QLatin1String("header")) {
            folder.writeFile(QStringLiteral("nc.gpkg-wal"), log.left(32));
        } else if (variant == QLatin1String("cut")) {
            folder.writeFile(QStringLiteral("nc.gpkg-wal"), log.left(32 + frameSize / 2));
        } else if (variant == QLatin1String("torn")) {
            QByteArray torn = log;
            torn[torn.size() - 100] = char(torn.at(torn.size() - 100) ^ 0x5a);
            folder.writeFile(QStringLiteral("nc.gpkg-wal"), torn);
        } else if (variant == QLatin1String("salts")) {
            QByteArray foreign = log;
            for (qint64 frame = 32; frame + frameSize <= foreign.size(); frame += frameSize)
                foreign[frame + 8] = char(foreign.at(frame + 8) ^ 0x01);
            folder.writeFile(QStringLiteral("nc.gpkg-wal"), foreign);
        } else if (variant == QLatin1String("reader")) {
            // A reader that may not write cannot checkpoint: it leaves its
            // empty log and the index of it behind.
            QString error;
            runTool(QStringLiteral("python3"),
                { QStringLiteral("-c"),
                    QStringLiteral("import sqlite3, sys\n"
                                   "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                                   "db.execute('SELECT count(*) FROM nc').fetchone()\n"
                                   "db.close()\n"),
                    path },
                &error);
            QCOMPARE(error, QString());
            QCOMPARE(QFileInfo(wal).size(), 0);
            QVERIFY(QFileInfo(path + QStringLiteral("-shm")).size() > 0);
        } else {
            folder.writeFile(QStringLiteral("nc.gpkg-wal"), log);
        }
        QCOMPARE(sourceCacheKey(path, QString(), QString(), false, QStringLiteral("nc"), QString()) == key, same);
        QCOMPARE(conversionSourceFingerprint(path) == fingerprint, same);

        // sqlite3 as the oracle, on a copy (its close checkpoints the log).
        TempFolder oracle;
        const QString copy = copyInto(oracle.path(), path, { QStringLiteral("-wal") });
        const QByteArray first
            = runTool(QStringLiteral("sqlite3"), { copy, QStringLiteral("SELECT NAME FROM nc ORDER BY fid LIMIT 1;") });
        QCOMPARE(first.trimmed(), same ? QByteArray("Ashe") : QByteArray("changed"));
    }

    // The program that writes the file holds it open, commits into the log,
    // and copies the log into the file (a checkpoint: the file gets a new
    // time) after 坐标转换 read it: nothing that is read changed, and the
    // conversion with that reading's fingerprint runs.
    void checkpointByTheWriterIsNoChange()
    {
        TempFolder folder;
        TempFolder output;
        const QString path = copyInto(folder.path(), m_plain, {});
        QProcess writer;
        writer.start(QStringLiteral("python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "db.execute('PRAGMA wal_autocheckpoint=0')\n"
                               "for line in sys.stdin:\n"
                               "    print(db.execute(line).fetchall(), flush=True)\n"),
                path });
        const auto stop = qScopeGuard([&] {
            writer.closeWriteChannel();
            if (!writer.waitForFinished(30000))
                writer.kill();
        });
        const auto run = [&](const QByteArray &sql) {
            writer.write(sql + '\n');
            while (!writer.canReadLine())
                if (!writer.waitForReadyRead(30000))
                    return QByteArray("no answer: ") + writer.readAllStandardError();
            return writer.readLine().trimmed();
        };
        QCOMPARE(run("UPDATE nc SET NAME = 'written'"), QByteArray("[]"));
        const QDateTime written = QFileInfo(path).lastModified();

        const QVariantMap inspected = inspectConversionSource(path, 0, 100, std::make_shared<SourceTaskControl>());
        QVERIFY2(inspected.value(QStringLiteral("ok")).toBool(),
            qPrintable(inspected.value(QStringLiteral("message")).toString()));
        // Not busy, every frame copied.
        const QByteArray checkpoint = run("PRAGMA wal_checkpoint(PASSIVE)");
        QVERIFY2(checkpoint.startsWith("[(0, "), checkpoint.constData());
        QVERIFY(QFileInfo(path).lastModified() != written);

        const QString destination = output.filePath(QStringLiteral("converted.gpkg"));
        const QVariantMap converted
            = convertToGeoPackage(path, destination, inspected.value(QStringLiteral("fingerprint")));
        QVERIFY2(converted.value(QStringLiteral("ok")).toBool(),
            qPrintable(converted.value(QStringLiteral("message")).toString()));
        QCOMPARE(ogrNames(destination), QStringList(100, QStringLiteral("written")));
    }

    // A clean file loads twice (the second time from the cache) and
    // converts, wherever it is and whoever reads it. Commits left in the log
    // are read, with an index in memory where none can be made, and refused
    // where the index is there and may not be read.
    void readWhereverItIs_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("sides");
        QTest::addColumn<QString>("place");
        // "hit": loaded twice, the second time from the cache; "refused".
        QTest::addColumn<QString>("expected");
        const QStringList none;
        const QStringList logAlone { QStringLiteral("-wal") };
        const QStringList logAndIndex { QStringLiteral("-wal"), QStringLiteral("-shm") };
        const QString hit = QStringLiteral("hit");
        const QString refused = QStringLiteral("refused");
        const QString clean = QStringLiteral("clean");
        const QString committed = QStringLiteral("committed");
        const QString writable = QStringLiteral("writable");
        const QString readOnlyFolder = QStringLiteral("read-only folder");
        const QString readOnlyMount = QStringLiteral("read-only mount");
        QTest::newRow("clean, writable folder") << clean << none << writable << hit;
        QTest::newRow("clean, read-only folder, another user") << clean << none << readOnlyFolder << hit;
        QTest::newRow("clean, read-only mount") << clean << none << readOnlyMount << hit;
        QTest::newRow("commits in the log, writable folder") << committed << logAlone << writable << hit;
        QTest::newRow("commits in the log with its index, read-only folder, another user")
            << committed << logAndIndex << readOnlyFolder << hit;
        // No index can be made there: the read builds one in its memory.
        QTest::newRow("commits in the log alone, read-only folder, another user")
            << committed << logAlone << readOnlyFolder << hit;
        QTest::newRow("commits in the log alone, read-only mount") << committed << logAlone << readOnlyMount << hit;
        QTest::newRow("commits in the log with an index it may not read, another user")
            << committed << logAndIndex << QStringLiteral("closed index") << refused;
    }
    void readWhereverItIs()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, sides);
        QFETCH(QString, place);
        QFETCH(QString, expected);
        const QString original = fixture == QLatin1String("clean") ? m_clean : m_committed;
        const QStringList names
            = fixture == QLatin1String("clean") ? m_names : QStringList(100, QStringLiteral("changed"));

        TempFolder files;
        TempFolder cache;
        TempFolder output;
        TempFolder mountPoint;
        QString source = copyInto(files.path(), original, sides);
        const QString destination = output.filePath(QStringLiteral("converted.gpkg"));

        QJsonObject read;
        std::optional<ReadOnlyMount> mount;
        const auto restore = qScopeGuard([&] {
            setMode(files.path(), kOpen);
            mount.reset();
        });
        if (place == QLatin1String("writable")) {
            read = loadAndConvert(source, cache.path(), destination);
        } else if (place == QLatin1String("read-only mount")) {
            mount.emplace(files.path(), mountPoint.path());
            if (!mount->failure().isEmpty())
                QSKIP(qPrintable(mount->failure()));
            source = mountPoint.filePath(QStringLiteral("nc.gpkg"));
            read = loadAndConvert(source, cache.path(), destination);
        } else {
            if (place == QLatin1String("closed index") && ::geteuid() != 0)
                QSKIP("an index that the other user may not read needs a run as root");
            for (const QString &name : QDir(files.path()).entryList(QDir::Files))
                setMode(files.filePath(name), kReadOnly);
            if (place == QLatin1String("closed index"))
                setMode(source + QStringLiteral("-shm"), QFileDevice::ReadOwner);
            setMode(files.path(), kEnterable);
            setMode(cache.path(), kOpen);
            setMode(output.path(), kOpen);
            QString failure;
            read = loadAndConvertAsAnotherUser(source, cache.path(), destination, &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }

        if (expected != QLatin1String("refused")) {
            const QString problems = readAsExpected(read, names, expected == QLatin1String("hit"));
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            QCOMPARE(ogrNames(destination), names);
            return;
        }
        // Refused, with the sentence, by every road: no old values.
        const QJsonArray loads = read.value(QStringLiteral("loads")).toArray();
        QCOMPARE(loads.size(), 3);
        for (const QJsonValue &value : loads) {
            // What a load answered: its error, or the first value it read.
            const QJsonObject load = value.toObject();
            const QString answer = load.value(QStringLiteral("error")).toString().isEmpty()
                ? QStringLiteral("loaded, first NAME ")
                    + load.value(QStringLiteral("names")).toArray().first().toString()
                : load.value(QStringLiteral("error")).toString();
            QCOMPARE(answer, QString::fromUtf16(kRefusalCode) + u':' + QString::fromUtf16(kRefusalSentence));
        }
        const QString refusal = QString::fromUtf16(kRefusalCode) + QString::fromUtf16(kRefusalSentence);
        QCOMPARE(read.value(QStringLiteral("inspection")).toString(), refusal);
        QCOMPARE(read.value(QStringLiteral("conversion")).toString(), refusal);
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(tessary::test::folderEntries(cache.path()), QStringList());
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], kChildRun) == 0) {
        QCoreApplication app(argc, argv);
        const QJsonObject read = loadAndConvert(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
        const QByteArray json = QJsonDocument(read).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestWalGeoPackage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_walgeopackage.moc"

// Taking a lock that only a dead holder loses, when the file left behind
// names no holder at all.
#include "common/lockfiles.h"
#include "nonregularfiles.h"
#include "testsupport.h"
#include "unwrittenlock.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QTest>
#include <stdexcept>

#include <sys/file.h>

using namespace tessary;
using tessary::test::TempFolder;

namespace {

void setAge(const QString &path, int seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

qint64 holderOf(const QString &path)
{
    QLockFile reader(path);
    qint64 pid = 0;
    QString host;
    QString application;
    return reader.getLockInfo(&pid, &host, &application) ? pid : -1;
}

} // namespace

class TestLockFiles : public QObject
{
    Q_OBJECT
private slots:
    void leftFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("taken");
        // Killed before it wrote anything, or half way through a line.
        QTest::newRow("empty, a minute old") << QByteArray() << 60 << true;
        QTest::newRow("no process id, a minute old") << QByteArray("tst\n") << 60 << true;
        // A live holder may be about to write.
        QTest::newRow("empty, just made") << QByteArray() << 0 << false;
        // A named live holder (this process) keeps its lock at any age.
        QTest::newRow("names a live holder, an hour old")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\n" + QCoreApplication::applicationName().toUtf8()
                + "\n" + QSysInfo::machineHostName().toUtf8() + "\n"
            << 3600 << false;
    }
    void leftFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, taken);
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("entry.lock"), content);
        setAge(path, ageSeconds);
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        QCOMPARE(tryLockFile(lock, 0), taken);
        if (taken) {
            QCOMPARE(holderOf(path), QCoreApplication::applicationPid());
            lock.unlock();
            QVERIFY(!QFile::exists(path));
        } else {
            QCOMPARE(lock.error(), QLockFile::LockFailedError);
            QFile left(path);
            QVERIFY(left.open(QIODevice::ReadOnly));
            QCOMPARE(left.readAll(), content);
        }
        QVERIFY(!QFile::exists(path + QStringLiteral(".rmlock")));
    }

    // The wait given is spent on the file before it is judged, and a free
    // lock is simply taken.
    void waitsThenTakes()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("entry.lock"));
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        QVERIFY(tryLockFile(lock, 0));
        lock.unlock();
        QVERIFY(test::leaveUnwrittenLockFile(path));
        QLockFile second(path);
        second.setStaleLockTime(0);
        QVERIFY(tryLockFile(second, 100));
    }

    // A holder that has made its file and taken the native lock on it, but
    // not yet written (or a stalled one), keeps it however old the file is.
    void nativeLockKeepsAnUnwrittenFile()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("entry.lock"));
        QVERIFY(test::leaveUnwrittenLockFile(path));
        QFile holder(path);
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        QVERIFY(!tryLockFile(lock, 0));
        QVERIFY(QFile::exists(path));
        ::flock(holder.handle(), LOCK_UN);
        QVERIFY(tryLockFile(lock, 0));
    }

    // A lock file, or the guard a taker makes to remove a stale one, that is
    // a named pipe or a device is never read: reading a pipe would wait for
    // a writer for good. The taker is refused at once, with the file named,
    // and the file stays.
    void irregularFilesAreRefused_data()
    {
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("kind");
        for (const QString &kind : test::nonRegularFileKinds()) {
            QTest::addRow("lock file, %s", qPrintable(kind)) << QStringLiteral("entry.lock") << kind;
            QTest::addRow("guard, %s", qPrintable(kind)) << QStringLiteral("entry.lock.rmlock") << kind;
        }
    }
    void irregularFilesAreRefused()
    {
        QFETCH(QString, special);
        QFETCH(QString, kind);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("entry.lock"));
        const QString specialPath = folder.filePath(special);
        // A guard is only looked at for a lock file that names no holder.
        if (specialPath != path)
            QVERIFY(test::leaveUnwrittenLockFile(path));
        if (!test::makeNonRegularFile(specialPath, kind))
            QSKIP("special files cannot be made here");
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        bool taken = true;
        QVERIFY2(test::endsWithoutPipeWriter([&] { taken = tryLockFile(lock, 0); }, specialPath), "lock taker stuck");
        QVERIFY(!taken);
        QCOMPARE(lock.error(), QLockFile::NoError);
        const QString error = irregularLockFileError(path);
        QVERIFY2(error.startsWith(QStringLiteral("not_regular_file:锁文件")), qPrintable(error));
        QVERIFY2(error.contains(specialPath), qPrintable(error));
        QVERIFY(test::isNonRegularFile(specialPath, kind));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, throwIfIrregularLockFile(lock));
        // A regular lock file and guard are no refusal.
        QVERIFY(irregularLockFileError(folder.filePath(QStringLiteral("other.lock"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLockFiles)
#include "tst_lockfiles.moc"

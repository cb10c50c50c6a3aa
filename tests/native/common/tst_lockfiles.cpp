// Taking a lock that only a dead holder loses, when the file left behind
// names no holder at all.
#include "common/lockfiles.h"
#include "testsupport.h"
#include "unwrittenlock.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestLockFiles)
#include "tst_lockfiles.moc"

#include "projectfixtures.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "testsupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace tessary::spatial;
using tessary::test::TempFolder;

// A writer killed with SIGKILL at random points of its saves never leaves a
// file that fails to open or holds half a save.
class TestProjectCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedWhileSaving()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("crash.tessary"));
        ProjectResult created
            = saveProjectStore(path, tessary::test::largeSnapshot(2, 1500), ProjectSnapshot(), nullptr, true);
        QCOMPARE(created.error, QString());
        created.lock.reset();

        qint64 lastSaved = created.revision;
        int killedMidSave = 0;
        QRandomGenerator random(20261213);
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(PROJECT_CRASHWRITER), { path });
            QVERIFY(writer.waitForStarted());
            // Killed once it has the project open, at a random point of its
            // saves (one save takes a few hundred milliseconds).
            QVERIFY(QTest::qWaitFor([&] { return writer.canReadLine(); }, 20000));
            QCOMPARE(writer.readLine(), QByteArray("ready\n"));
            QByteArray output;
            if (round == 7 && lastSaved == created.revision) {
                // On a loaded machine every random kill may have come before
                // the first save ended; the last round lets one save finish so
                // that the run always shows a completed save surviving a kill.
                QVERIFY(QTest::qWaitFor([&] {
                    output += writer.readAllStandardOutput();
                    return output.contains("saved ");
                }, 60000));
            } else {
                QTest::qWait(20 + int(random.bounded(600)));
            }
            writer.kill();
            QVERIFY(writer.waitForFinished(5000));
            QVERIFY2(writer.readAllStandardError().isEmpty(), "the writer failed on its own");
            output += writer.readAllStandardOutput();
            const QList<QByteArray> lines = output.split('\n');
            for (const QByteArray &line : lines)
                if (line.startsWith("saved "))
                    lastSaved = line.mid(6).toLongLong();

            ProjectResult opened = openProjectStore(path, nullptr);
            QCOMPARE(opened.error, QString());
            opened.lock.reset();
            // Old content or new content, nothing in between.
            QVERIFY(opened.revision == lastSaved || opened.revision == lastSaved + 1);
            if (opened.revision == lastSaved + 1)
                lastSaved = opened.revision;
            else
                ++killedMidSave;
            for (const SpatialNode &node : std::as_const(opened.nodes)) {
                if (node.kind == SpatialNode::Feature && opened.revision > created.revision)
                    QCOMPARE(node.attributes.value(QStringLiteral("rev")).toLongLong(), opened.revision);
            }
            SqliteDatabase db = openSqlite(path, true);
            SqliteStatement check = prepareStatement(db.get(), QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(stepStatement(check.get()));
            QCOMPARE(columnText(check.get(), 0), QStringLiteral("ok"));
        }
        QVERIFY(lastSaved > created.revision);
        qInfo("%d of 8 kills interrupted a save", killedMidSave);
    }
};

QTEST_GUILESS_MAIN(TestProjectCrash)
#include "tst_projectcrash.moc"

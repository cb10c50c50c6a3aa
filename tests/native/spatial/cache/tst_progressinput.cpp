/*
 * Reads files with GDAL's VSI functions through the path that registerProgressInput answers. The
 * control given at registration is the shared state: reading moves its byte count and progress,
 * and its canceled flag stops further access. An input is registered, opened, read, closed and
 * unregistered, though a handle already open outlives its registration. Without the wrapper the
 * plain path is handed back and progress does not move.
 */
#include "spatial/cache/progressinput.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "testsupport.h"

#include <QTest>
#include <cerrno>
#include <cpl_vsi.h>

using namespace tessary::spatial;
using tessary::test::TempFolder;

// The "/vsitessaryread/" file system between GDAL and a real file.
class TestProgressInput : public QObject
{
    Q_OBJECT
private slots:
    // A file read to its end stops one short of base + span: 0 + 20 - 1 = 19 and 30 + 50 - 1 = 79.
    // An empty file has no total to take a share of and stays at its base, 7.
    void progressFollowsTheBytesRead_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole file, span 20") << 10000 << 0 << 20 << 19;
        QTest::newRow("whole file, base 30 span 50") << 200000 << 30 << 50 << 79;
        QTest::newRow("empty file stays at its base") << 0 << 7 << 20 << 7;
    }

    void progressFollowsTheBytesRead()
    {
        QFETCH(int, size);
        QFETCH(int, base);
        QFETCH(int, span);
        QFETCH(int, expected);
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("input.geojson"), QByteArray(size, 'a'));
        auto control = std::make_shared<SourceTaskControl>();
        const ProgressInput input = registerProgressInput(path, control, true, base, span);
        QVERIFY(input.openPath.startsWith("/vsitessaryread/"));
        QVERIFY(input.key.endsWith("/input.geojson"));
        QCOMPARE(control->readTotal.load(), qint64(size));
        QVERIFY(control->fileReading.load());

        VSILFILE *file = VSIFOpenL(input.openPath.constData(), "rb");
        QVERIFY(file);
        // Ten bytes more than the file holds, so the read has to meet the end of the file and
        // answer the shorter count.
        QByteArray buffer(size + 10, 0);
        QCOMPARE(VSIFReadL(buffer.data(), 1, buffer.size(), file), size_t(size));
        QCOMPARE(control->readBytes.load(), qint64(size));
        QCOMPARE(control->progress.load(), expected);
        VSIFCloseL(file);

        // Deactivating clears fileReading; the lookup is expected to fail once the input is
        // unregistered as well.
        deactivateProgressInput(input);
        QVERIFY(!control->fileReading.load());
        unregisterProgressInput(input);
        QVERIFY(!findProgressInput(input.openPath.constData()));
    }

    void accessAndLifetime()
    {
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("input.geojson"), QByteArray(300000, 'b'));
        auto control = std::make_shared<SourceTaskControl>();
        const ProgressInput input = registerProgressInput(path, control, true, 0, 100);

        // Cleared first, so that an old value cannot pass for the one the refused open sets. The
        // mode "r+b" asks for writing, which is refused with EACCES.
        errno = 0;
        QVERIFY(!VSIFOpenL(input.openPath.constData(), "r+b"));
        QCOMPARE(errno, EACCES);

        VSILFILE *open = VSIFOpenL(input.openPath.constData(), "rb");
        QVERIFY(open);
        unregisterProgressInput(input);
        QVERIFY(!VSIFOpenL(input.openPath.constData(), "rb"));
        char chunk[1000];
        QCOMPARE(VSIFReadL(chunk, 1, sizeof chunk, open), sizeof chunk); // an open handle keeps reading

        // A cancelled job reads no further.
        auto other = std::make_shared<SourceTaskControl>();
        const ProgressInput second = registerProgressInput(path, other, true, 0, 100);
        VSILFILE *file = VSIFOpenL(second.openPath.constData(), "rb");
        QVERIFY(file);
        other->canceled.store(true);
        errno = 0;
        QByteArray buffer(200000, 0);
        // The file holds 300000 bytes, so a short answer to a request for 200000 comes from the
        // cancel and not from the end of the file. Seeking and opening again fail too, but the
        // handle must still be closed.
        QVERIFY(VSIFReadL(buffer.data(), 1, buffer.size(), file) < size_t(buffer.size()));
        QCOMPARE(errno, EINTR);
        QVERIFY(VSIFSeekL(file, 0, SEEK_SET) != 0);
        QVERIFY(!VSIFOpenL(second.openPath.constData(), "rb"));
        VSIFCloseL(file);
        VSIFCloseL(open);
        unregisterProgressInput(second);
    }

    void withoutTheWrapper()
    {
        auto control = std::make_shared<SourceTaskControl>();
        // The base of 5 is not applied here: progress stays at 0. The path is never opened, so no
        // such file is needed.
        const ProgressInput input = registerProgressInput(QStringLiteral("/data/道路.shp"), control, false, 5, 10);
        QCOMPARE(QString::fromUtf8(input.openPath), QStringLiteral("/data/道路.shp"));
        QVERIFY(input.key.isEmpty());
        QCOMPARE(control->progress.load(), 0);
        QVERIFY(!control->fileReading.load());
        unregisterProgressInput(input); // does nothing
    }
};

QTEST_GUILESS_MAIN(TestProgressInput)
#include "tst_progressinput.moc"

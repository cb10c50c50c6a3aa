#include "spatial/cache/batchpipe.h"

#include <QTest>
#include <stdexcept>

using namespace tessary::spatial;

// Items handed to a worker thread in batches, with and without a bound on
// their bytes.
class TestBatchWorker : public QObject
{
    Q_OBJECT
private slots:
    void itemsKeepTheirOrder_data()
    {
        QTest::addColumn<qsizetype>("batchBytes");
        QTest::addColumn<int>("largeEvery"); // every n-th item is larger than a batch; 0: none
        QTest::newRow("batches of items counted") << std::numeric_limits<qsizetype>::max() << 0;
        QTest::newRow("batches of bytes, small items") << qsizetype(10000) << 0;
        QTest::newRow("batches of bytes, some items larger than a batch") << qsizetype(10000) << 7;
    }

    void itemsKeepTheirOrder()
    {
        QFETCH(qsizetype, batchBytes);
        QFETCH(int, largeEvery);
        const int count = 20000;
        QList<int> consumed;
        {
            BatchWorker<int> worker([&consumed](const int &item) { consumed.append(item); }, batchBytes);
            for (int i = 0; i < count; ++i)
                worker.add(int(i), largeEvery && i % largeEvery == 0 ? 3 * batchBytes : 100);
            worker.finish();
        }
        QCOMPARE(consumed.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(consumed.at(i), i);
    }

    // The consumer fails while many batches are on their way: the producer
    // learns of it from add() or finish(), even when it waits for room, and
    // nothing after the failing item is consumed.
    void consumerFailureReachesProducer_data()
    {
        QTest::addColumn<qsizetype>("batchBytes");
        QTest::newRow("batches of items counted") << std::numeric_limits<qsizetype>::max();
        QTest::newRow("batches of bytes") << qsizetype(10000);
    }

    void consumerFailureReachesProducer()
    {
        QFETCH(qsizetype, batchBytes);
        QList<int> consumed;
        QString error;
        int added = 0;
        try {
            BatchWorker<int> worker(
                [&consumed](const int &item) {
                    if (item == 4000)
                        throw std::runtime_error("disk full");
                    consumed.append(item);
                },
                batchBytes);
            for (; added < 20000; ++added)
                worker.add(int(added), 1000);
            worker.finish();
        } catch (const std::runtime_error &failure) {
            error = QString::fromUtf8(failure.what());
        }
        QCOMPARE(error, QStringLiteral("disk full"));
        QVERIFY(added < 20000);
        QCOMPARE(consumed.size(), 4000);
        for (int i = 0; i < 4000; ++i)
            QCOMPARE(consumed.at(i), i);
    }
};

QTEST_GUILESS_MAIN(TestBatchWorker)
#include "tst_batchworker.moc"

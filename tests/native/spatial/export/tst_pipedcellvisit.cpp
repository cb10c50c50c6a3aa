// The hand-over of an export's rows from the reading thread to the writing
// one: every row arrives once, in order, with its cells and vertices, across
// many batches; a writer failure stops the reading thread's visit; a failed
// visit answers its error after the rows it delivered.

#include "spatial/core/sourcegeometry.h"
#include "spatial/export/pipedcellvisit.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

SourceGeometry lineOf(qint64 vertices, double x)
{
    SourceGeometry geometry;
    QList<QPointF> part;
    for (qint64 i = 0; i < vertices; ++i)
        part.append(QPointF(x, double(i)));
    geometry.parts.append(part);
    return geometry;
}

// A visit of `rows` rows whose every 100th row has 70,000 vertices (a batch
// of its own), ending with `error` when one is given.
CellVisit visitOf(qint64 rows, const QString &error, std::atomic<qint64> *visited = nullptr,
    Qt::HANDLE *thread = nullptr)
{
    return [=](const SourceCellVisitor &visitor) -> QVariantMap {
        if (thread)
            *thread = QThread::currentThreadId();
        try {
            for (qint64 row = 1; row <= rows; ++row) {
                QVariantMap cells { { u"attr:n"_s, row } };
                const SourceGeometry geometry = lineOf(row % 100 == 0 ? 70000 : 3, double(row));
                visitor(row, cells, geometry);
                if (visited)
                    ++*visited;
            }
        } catch (const std::exception &failure) {
            return { { u"ok"_s, false }, { u"error"_s, QString::fromUtf8(failure.what()) } };
        }
        if (!error.isEmpty())
            return { { u"ok"_s, false }, { u"error"_s, error } };
        return { { u"ok"_s, true } };
    };
}

} // namespace

class TestPipedCellVisit : public QObject
{
    Q_OBJECT

private slots:
    void deliversEveryRowInOrderOnTheCallingThread()
    {
        Qt::HANDLE readerThread = nullptr;
        qint64 expected = 1;
        bool intact = true;
        bool onCaller = true;
        const QVariantMap answer = visitCellsPiped(visitOf(5000, QString(), nullptr, &readerThread),
            [&](qint64 row, QVariantMap &cells, const SourceGeometry &geometry) {
                onCaller = onCaller && QThread::currentThreadId() != readerThread;
                const qint64 vertices = row % 100 == 0 ? 70000 : 3;
                intact = intact && row == expected && cells.value(u"attr:n"_s).toLongLong() == row
                    && geometry.pointCount() == vertices && geometry.parts.first().last() == QPointF(row, vertices - 1);
                ++expected;
            });
        QCOMPARE(answer.value(u"ok"_s).toBool(), true);
        QCOMPARE(expected, qint64(5001));
        QVERIFY(intact);
        QVERIFY(onCaller);
    }

    void aWriterFailureStopsTheVisit()
    {
        std::atomic<qint64> visited = 0;
        QString thrown;
        qint64 consumed = 0;
        try {
            visitCellsPiped(visitOf(1000000, QString(), &visited), [&](qint64 row, QVariantMap &, const SourceGeometry &) {
                ++consumed;
                if (row == 10)
                    throw std::runtime_error("export_record_failed");
            });
        } catch (const std::runtime_error &failure) {
            thrown = QString::fromUtf8(failure.what());
        }
        QCOMPARE(thrown, u"export_record_failed"_s);
        QCOMPARE(consumed, qint64(10));
        // The reader stopped within the few batches the pipe holds, far from
        // the million rows of the visit.
        QVERIFY2(visited.load() < 20000, qPrintable(QString::number(visited.load())));
    }

    void aFailedVisitAnswersAfterItsRows()
    {
        qint64 consumed = 0;
        const QVariantMap answer = visitCellsPiped(visitOf(300, u"invalid_source_geometry"_s),
            [&](qint64, QVariantMap &, const SourceGeometry &) { ++consumed; });
        QCOMPARE(consumed, qint64(300));
        QCOMPARE(answer.value(u"ok"_s).toBool(), false);
        QCOMPARE(answer.value(u"error"_s).toString(), u"invalid_source_geometry"_s);
    }

    void anExceptionOfTheVisitPassesToTheCaller()
    {
        QString thrown;
        try {
            visitCellsPiped([](const SourceCellVisitor &) -> QVariantMap { throw std::runtime_error("boom"); },
                [](qint64, QVariantMap &, const SourceGeometry &) {});
        } catch (const std::runtime_error &failure) {
            thrown = QString::fromUtf8(failure.what());
        }
        QCOMPARE(thrown, u"boom"_s);
    }
};

QTEST_GUILESS_MAIN(TestPipedCellVisit)
#include "tst_pipedcellvisit.moc"

#include "spatial/core/sourcetaskcontrol.h"

#include <QTest>
#include <memory>

using tessary::spatial::SourceTaskControl;

// The owner and the worker of an atomically publishing job settle with one
// exchange who may still cancel and who may publish.
class TestSourceTaskControl : public QObject
{
    Q_OBJECT
private slots:
    void settle_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("cancelAccepted");
        QTest::addColumn<bool>("publishAllowed");

        QTest::newRow("cancel before publishing") << QStringLiteral("cancel,publish") << true << false;
        QTest::newRow("cancel while publishing is refused") << QStringLiteral("publish,cancel") << false << true;
    }

    void settle()
    {
        QFETCH(QString, order);
        QFETCH(bool, cancelAccepted);
        QFETCH(bool, publishAllowed);

        auto control = std::make_shared<SourceTaskControl>();
        bool canceled = false;
        bool published = false;
        for (const QString &step : order.split(u',')) {
            if (step == QLatin1String("cancel"))
                canceled = control->claimCancel();
            else
                published = control->claimPublish();
        }
        QCOMPARE(canceled, cancelAccepted);
        QCOMPARE(published, publishAllowed);
        QCOMPARE(control->canceled.load(), cancelAccepted);
        QCOMPARE(control->phase.load(),
            publishAllowed ? SourceTaskControl::PhasePublishClaimed : SourceTaskControl::PhaseCancelClaimed);
    }

    void plainCancelStopsPublication()
    {
        // A job that never claimed the phase (the owner just raised the flag)
        // must still not publish.
        SourceTaskControl control;
        control.canceled.store(true);
        QVERIFY(!control.claimPublish());
        QCOMPARE(control.phase.load(), SourceTaskControl::PhaseRunning);
    }
};

QTEST_GUILESS_MAIN(TestSourceTaskControl)
#include "tst_sourcetaskcontrol.moc"

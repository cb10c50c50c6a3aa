// The program's start-up and the DeepSeek dialog's 保存 beside a Secret
// Service that owns its bus name but never answers (a hung keyring daemon,
// run by silent-session.sh): every call into it waits out its 3 s limit.
// The GUI thread is never the one that waits: the interface loads without
// sleeping on the bus, the window keeps answering while the assistant's key
// lookup waits, a real click on 保存 closes the dialog at once, and where the
// key went (the private file) is said on the page once the save has ended.

#include "../appwindow/programwindow.h"
#include "ai/keys/aikeystore.h"
#include "ai/keys/aikeytasks.h"
#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "testsupport.h"
#include "workspace/tabdragcontroller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using namespace Qt::StringLiterals;

namespace {

// A call that waited for the service would hold the thread for the whole
// 3 s limit; anything the GUI thread does of its own stays below these, also
// on a machine with every core busy. Loading the interface sleeps on its own
// too (the type loader's thread, pages of the libraries read back from disk
// under memory pressure): about 0.25 s on a quiet machine, up to 1 s beside
// stress-ng's CPU and memory workers, hence its own, wider bound, still
// clear of the 3 s a waiting call adds.
constexpr qint64 kLongestLoadingSleepMs = 2500;
constexpr qint64 kLongestSleepMs = 1000;
constexpr qint64 kLongestStallMs = 1500;

// The time the calling thread spent asleep (neither running nor waiting for
// a processor), from the kernel's accounts of the thread: a call waiting
// for a reply shows here, a busy machine does not.
class SleepMeter
{
public:
    SleepMeter() { restart(); }
    void restart()
    {
        m_clock.start();
        read(m_running, m_waiting);
    }
    qint64 asleepMs() const
    {
        const qint64 wall = m_clock.nsecsElapsed();
        qint64 running = 0;
        qint64 waiting = 0;
        read(running, waiting);
        return (wall - (running - m_running) - (waiting - m_waiting)) / 1000000;
    }

private:
    static void read(qint64 &running, qint64 &waiting)
    {
        QFile stats(u"/proc/thread-self/schedstat"_s);
        if (!stats.open(QIODevice::ReadOnly))
            qFatal("no scheduler accounts for this thread");
        const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
        running = fields.value(0).toLongLong();
        waiting = fields.value(1).toLongLong();
    }

    QElapsedTimer m_clock;
    qint64 m_running = 0;
    qint64 m_waiting = 0;
};

// The longest time the GUI thread stayed away from its event loop, seen by
// a timer that asks to tick every 10 ms.
class StallWatch
{
public:
    StallWatch()
    {
        m_tick.setInterval(10);
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        restart();
        m_tick.start();
    }
    void restart()
    {
        m_clock.start();
        m_longest = 0;
    }
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

QByteArray serviceLog()
{
    QFile log(qEnvironmentVariable("TESSARY_TEST_SILENT_SERVICE_LOG"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

} // namespace

class TestStartupKeyring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tessary::app::setApplicationIdentity(); }
    void keyringThatNeverAnswers();
};

void TestStartupKeyring::keyringThatNeverAnswers()
{
    if (qEnvironmentVariable("TESSARY_TEST_SECRET_SERVICE") != "silent"_L1)
        QSKIP("needs the silent Secret Service of silent-session.sh");
    QVERIFY(serviceLog().contains("ready"));
    TempFolder folder;
    std::vector<std::unique_ptr<EnvOverride>> homes;
    for (const auto &[variable, name] :
        std::initializer_list<std::pair<const char *, const char *>> { { "TESSARY_CONFIG_HOME", "config" },
            { "TESSARY_PROJECT_HOME", "projects" }, { "TESSARY_SOURCE_CACHE", "sources" },
            { "TESSARY_MAP_CACHE", "tiles" }, { "TESSARY_FILES_HOME", "files" }, { "TESSARY_AI_HOME", "ai" } })
        homes.push_back(std::make_unique<EnvOverride>(variable, folder.filePath(QLatin1String(name)).toUtf8()));
    // No map service answers; the base map stays empty.
    EnvOverride mapBase("TESSARY_MAP_BASE_URL", "http://127.0.0.1:9/");
    EnvOverride mapKey("TESSARY_TDT_KEY", "local-test-key");
    tessary::app::configureSettingsStore();
    tessary::app::registerQmlTypes();

    TabDragController controller;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(u"appBuildInfo"_s, tessary::app::appBuildInfo());
    engine.setInitialProperties({ { u"dragBridge"_s, QVariant::fromValue<QObject *>(&controller) } });
    SleepMeter sleep;
    engine.load(tessary::app::rootComponentUrl());
    const qint64 asleepLoading = sleep.asleepMs();
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(
        engine.rootObjects().constFirst()->property("windows").toList().value(0).value<QObject *>());
    QVERIFY(window);

    // The tab's assistant asked the service for its key; the interface did
    // not wait for the answer that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(serviceLog().contains("dropped"), 60000);
    qInfo("asleep while loading: %lld ms", asleepLoading);
    QVERIFY2(
        asleepLoading < kLongestLoadingSleepMs, qPrintable(u"the interface slept %1 ms while it loaded"_s.arg(asleepLoading)));
    // Nor does the window wait while the lookup gives up on the key store's
    // thread.
    StallWatch stalls;
    QTRY_VERIFY_WITH_TIMEOUT(tessary::ai::AiKeyTasks::waitForDone(0), 60000);
    qInfo("longest stall during the key lookup: %lld ms", stalls.longestMs());
    QVERIFY2(stalls.longestMs() < kLongestStallMs,
        qPrintable(u"the window stalled %1 ms during the key lookup"_s.arg(stalls.longestMs())));

    // 保存 in the DeepSeek dialog, clicked.
    QQuickItem *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = spatialMapPage(window)) != nullptr, 60000);
    QObject *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = page->findChild<QObject *>(u"deepseekConfigDialog"_s)) != nullptr, 60000);
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem *key = findItem(window->contentItem(), u"deepseekApiKeyInput"_s);
    QQuickItem *save = findItem(window->contentItem(), u"deepseekConfigSave"_s);
    QVERIFY(key && save);
    key->setProperty("text", u"sk-silent-keyring-0042"_s);
    QObject *assistant = page->property("assistant").value<QObject *>();
    QVERIFY(assistant);
    QQuickItem *notice = findItem(window->contentItem(), u"apiKeyNotice"_s);
    QVERIFY(notice);

    stalls.restart();
    sleep.restart();
    QTest::mouseClick(window, Qt::LeftButton, {}, save->mapToScene(save->boundingRect().center()).toPoint());
    const qint64 asleepClicking = sleep.asleepMs();
    qInfo("asleep in the click on 保存: %lld ms", asleepClicking);
    QVERIFY2(asleepClicking < kLongestSleepMs, qPrintable(u"the click on 保存 slept %1 ms"_s.arg(asleepClicking)));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(assistant->property("apiKey").toString(), u"sk-silent-keyring-0042"_s);
    QTRY_VERIFY_WITH_TIMEOUT(tessary::ai::AiKeyTasks::waitForDone(0), 60000);
    qInfo("longest stall while the key was saved: %lld ms", stalls.longestMs());
    QVERIFY2(stalls.longestMs() < kLongestStallMs,
        qPrintable(u"the window stalled %1 ms while the key was saved"_s.arg(stalls.longestMs())));
    // Once the save has ended, the page says where the key went: the
    // service never took it, so the private file did.
    QTRY_VERIFY2(notice->property("text").toString().contains(tessary::ai::AiKeyStore::fallbackPath()),
        qPrintable(notice->property("text").toString()));
    QVERIFY(notice->isVisible());
    QFile file(tessary::ai::AiKeyStore::fallbackPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("sk-silent-keyring-0042"));
}

QTEST_MAIN(TestStartupKeyring)
#include "tst_startupkeyring.moc"

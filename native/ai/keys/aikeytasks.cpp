#include "ai/keys/aikeytasks.h"

#include "common/backgroundpools.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace tessary::ai {

namespace {

// One thread, so the calls keep their order; never deleted, so a call still
// waiting for a keyring when the program ends holds nothing up there. The
// end of the application object waits for the calls (each gives a hanging
// keyring up after its own limit): the key the user saved last is stored.
QThreadPool *keyThreadPool()
{
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setObjectName(QStringLiteral("AiKeyTasks"));
        waitForPoolBeforeExit(created);
        return created;
    }();
    return pool;
}

// Runs `work` on the key store's thread and hands its answer to `deliver`
// on the GUI thread while `context` lives. The answer is posted to the
// application object, which outlives every context: posting to the context
// itself could race with its deletion on the GUI thread.
template <typename Work, typename Deliver> void run(QObject *context, Work work, Deliver deliver)
{
    keyThreadPool()->start(
        [guard = QPointer<QObject>(context), work = std::move(work), deliver = std::move(deliver)]() mutable {
            auto answer = work();
            QCoreApplication *application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [guard, deliver = std::move(deliver), answer = std::move(answer)] {
                    if (guard)
                        deliver(answer);
                },
                Qt::QueuedConnection);
        });
}

} // namespace

void AiKeyTasks::load(QObject *context, std::function<void(const QString &key)> done)
{
    run(
        context, [] { return AiKeyStore::load(); },
        [done = std::move(done)](const QString &key) {
            if (done)
                done(key);
        });
}

void AiKeyTasks::save(
    const QString &key, QObject *context, std::function<void(bool saved, AiKeyStore::Backend where)> done)
{
    run(
        context,
        [key] {
            AiKeyStore::Backend where = AiKeyStore::Backend::File;
            const bool saved = AiKeyStore::save(key, &where);
            return std::pair { saved, where };
        },
        [done = std::move(done)](const std::pair<bool, AiKeyStore::Backend> &answer) {
            if (done)
                done(answer.first, answer.second);
        });
}

bool AiKeyTasks::waitForDone(int msecs)
{
    return keyThreadPool()->waitForDone(msecs);
}

} // namespace tessary::ai

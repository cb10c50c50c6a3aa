#pragma once

#include "ai/store/aiconversationstoreport.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tessary::ai {

// The user's conversations in one SQLite file, "conversations.sqlite", in
// write-ahead mode. Every operation opens the file, waits at most 250 ms for
// a lock, runs one statement and closes it again, so several stores (tabs,
// windows) may share the file; the revision condition of the update and the
// delete keeps them from overwriting each other. Any SQLite failure answers
// one Chinese text; nothing is retried. Use from one thread at a time.
// saveLater() serialises and writes on the store's own worker thread, one
// save after another in the order queued; every other operation first waits
// for the queued saves, and destroying the store writes what is still queued.
class AiConversationStore : public AiConversationStorePort
{
public:
    static constexpr int kMaxMessages = 160;
    static constexpr qint64 kMaxJsonBytes = 32 * 1024 * 1024;

    // An empty folder means TESSARY_AI_HOME, else the application's local
    // data folder + "/ai". The folder is created here; a failure shows at
    // the first operation.
    explicit AiConversationStore(const QString &folder = {});
    ~AiConversationStore() override;
    AiConversationStore(const AiConversationStore &) = delete;
    AiConversationStore &operator=(const AiConversationStore &) = delete;

    QString path() const { return m_path; }

    QVariantMap query(const QString &search, int offset, int limit) override;
    QVariantMap load(const QString &id) override;
    QVariantMap save(const QString &id, const QVariantList &messages, qint64 expectedRevision) override;
    QVariantMap remove(const QString &id, qint64 revision) override;
    void saveLater(const QString &id, const QVariantList &messages, qint64 expectedRevision, QObject *context,
        std::function<void(const QVariantMap &)> done) override;
    void flush() override;

    // The title and search text that a save derives from the messages.
    static QString titleOf(const QVariantList &messages);

private:
    struct QueuedSave;
    QVariantMap write(const QString &id, const QVariantList &messages, qint64 expectedRevision);
    void drain();

    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::shared_ptr<QueuedSave>> m_queue;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace tessary::ai

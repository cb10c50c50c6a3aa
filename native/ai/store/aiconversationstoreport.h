#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QObject;

namespace tessary::ai {

// What the assistant needs of a conversation store. Every answer is a map
// with "ok"; a failure carries "error", a Chinese text for the user.
// Writes name the revision they read and are refused when the stored row
// moved on. Called on the assistant's thread; nothing is thrown.
class AiConversationStorePort
{
public:
    virtual ~AiConversationStorePort();

    // {"ok", "items": [{"id", "title", "revision"}], "hasMore"}
    virtual QVariantMap query(const QString &search, int offset, int limit) = 0;
    // {"ok", "title", "messages", "revision"}
    virtual QVariantMap load(const QString &id) = 0;
    // {"ok", "revision": expectedRevision + 1, "title"}; 0 inserts
    virtual QVariantMap save(const QString &id, const QVariantList &messages, qint64 expectedRevision) = 0;
    // {"ok"}
    virtual QVariantMap remove(const QString &id, qint64 revision) = 0;

    // Saves behind every earlier queued save, off the caller's thread where
    // the store can; `done` gets save()'s answer on `context`'s thread while
    // `context` lives. The default saves at once and answers at once.
    virtual void saveLater(const QString &id, const QVariantList &messages, qint64 expectedRevision,
        QObject *context, std::function<void(const QVariantMap &)> done);
    // Returns once every queued save is written (or refused).
    virtual void flush() { }
};

} // namespace tessary::ai

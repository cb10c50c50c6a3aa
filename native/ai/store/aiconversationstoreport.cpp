/*
 * Runs the default queued save on the calling thread, so `done` is called before saveLater()
 * returns and the context object is never consulted.
 */
#include "ai/store/aiconversationstoreport.h"

namespace tessary::ai {

AiConversationStorePort::~AiConversationStorePort() = default;

void AiConversationStorePort::saveLater(const QString &id, const QVariantList &messages, qint64 expectedRevision,
    QObject *, std::function<void(const QVariantMap &)> done)
{
    const QVariantMap answer = save(id, messages, expectedRevision);
    if (done)
        done(answer);
}

} // namespace tessary::ai

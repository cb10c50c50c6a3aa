// The conversation and its store: saving, starting anew, opening, listing,
// deleting, trimming old turns and repairing interrupted tool rounds.
#include "ai/assistant/aiassistant.h"
#include "ai/store/aiconversationstore.h"

#include <QUuid>

namespace tessary::ai {

namespace {

// The message list in memory is the working copy, and the store is asked to write it under an id
// together with the revision last known here. A refused or failed write leaves the conversation
// dirty, so a later save tries again. Starting anew or opening another conversation stops
// generation, then saves, and only then replaces the fields, so a failed save keeps the current
// conversation open. Tool rounds use the callback form of saving and go on after the write has
// been answered. History that is loaded or about to be extended first goes through a repair that
// gives each recorded tool call a result.
const QStringList kUnfinishedStates { QStringLiteral("pending"), QStringLiteral("awaiting_confirmation"),
    QStringLiteral("running") };

} // namespace

bool AiAssistant::saveConversation()
{
    // Nothing to write counts as success, so callers can treat false as a real failure. An empty
    // conversation gets no id, even when it is marked dirty.
    if (!m_conversationDirty || m_messages.isEmpty())
        return true;
    // The id is kept even if this save fails, so the next attempt writes to the same conversation
    // instead of making a second one.
    if (m_conversationId.isEmpty())
        m_conversationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QVariantMap answer = m_store->save(m_conversationId, m_messages, m_conversationRevision);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        setError(answer.value(QStringLiteral("error")).toString());
        return false;
    }
    m_conversationRevision = answer.value(QStringLiteral("revision")).toLongLong();
    m_conversationTitle = answer.value(QStringLiteral("title")).toString();
    m_conversationDirty = false;
    emit conversationChanged();
    emit historyChanged();
    return true;
}

// The result arrives through then, which may be empty. Revision and dirty flag move ahead before
// the store has answered, and the failure branch takes them back. With revision 4 the field reads
// 5 at once, so a further save queued before the answer expects 5.
void AiAssistant::saveConversationLater(std::function<void(bool saved)> then)
{
    // With nothing to save, then runs inside this call, so callers must have set up their own
    // state beforehand.
    if (!m_conversationDirty || m_messages.isEmpty()) {
        if (then)
            then(true);
        return;
    }
    if (m_conversationId.isEmpty())
        m_conversationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The store answers revision + 1 and this title on success; both are
    // taken now so that later saves queue behind this one in order.
    const QString id = m_conversationId;
    const qint64 expected = m_conversationRevision;
    m_conversationRevision = expected + 1;
    m_conversationTitle = AiConversationStore::titleOf(m_messages);
    // Cleared before the write ends, so a change made in the meantime marks the conversation dirty
    // again; the success branch leaves the flag alone for that reason.
    m_conversationDirty = false;
    emit conversationChanged();
    m_store->saveLater(id, m_messages, expected, this, [this, id, expected, then](const QVariantMap &answer) {
        if (answer.value(QStringLiteral("ok")).toBool()) {
            emit historyChanged();
            if (then)
                then(true);
            return;
        }
        // Refused or not written: unless another save moved on since, the
        // conversation is unsaved again at the revision it had.
        if (id == m_conversationId && m_conversationRevision == expected + 1) {
            // With expected 4 and the field still at 5, it goes back to 4. Had a later save moved
            // it to 6, or another conversation been opened, it would stay as it is.
            m_conversationRevision = expected;
            m_conversationDirty = true;
        }
        setError(answer.value(QStringLiteral("error")).toString());
        emit conversationChanged();
        if (then)
            then(false);
    });
}

// Runs next after a successful write and failed after an unsuccessful one, but neither when the
// run ended or went on to another round in between. The round id and a running number are captured
// here and compared when the answer comes.
void AiAssistant::saveRoundThen(std::function<void()> next, std::function<void()> failed)
{
    const QString round = m_toolRoundId;
    const quint64 save = ++m_roundSaves;
    // Must be set before the save is started: with nothing to write the callback runs at once, and
    // the comparison in it would reject its own number.
    m_awaitedRoundSave = save;
    saveConversationLater([this, round, save, next = std::move(next), failed = std::move(failed)](bool saved) {
        // If save 8 was started while 7 was still being written, the callback of 7 ends here and
        // only 8 can continue the run. Zero means that no round save is awaited.
        if (m_awaitedRoundSave != save)
            return;
        m_awaitedRoundSave = 0;
        if (!m_busy || m_toolRoundId != round)
            return; // stopped, or the conversation was left, while it was written
        if (saved)
            next();
        else
            failed();
    });
}

// Empties the state in memory only. It neither stops a run nor saves, so callers must have settled
// both before.
void AiAssistant::resetConversation()
{
    clearPendingReferences();
    if (!m_pendingConfirmation.isEmpty()) {
        m_pendingConfirmation.clear();
        emit toolConfirmationChanged();
    }
    m_streamedToolCalls.clear();
    m_toolRoundId.clear();
    setRunState(QStringLiteral("idle"));
    m_conversationId.clear();
    m_conversationTitle.clear();
    // Revision 0 with an empty id is the state of a conversation that was never stored; its first
    // save makes the id.
    m_conversationRevision = 0;
    m_conversationDirty = false;
    setError(QString());
    if (!m_messages.isEmpty()) {
        m_messages.clear();
        m_messageModel.reset(m_messages);
        emit messagesChanged();
    }
    clearPendingImage();
    emit conversationChanged();
}

// Takes the same steps as newConversation but does not report the outcome; after a failed save the
// messages stay and the error text tells why.
void AiAssistant::clearConversation()
{
    stopGenerating();
    if (saveConversation())
        resetConversation();
}

bool AiAssistant::newConversation()
{
    stopGenerating();
    if (!saveConversation())
        return false;
    resetConversation();
    return true;
}

bool AiAssistant::openConversation(const QString &id)
{
    // Reloading would replace the list that the current run is still adding to.
    if (id == m_conversationId && m_busy)
        return true;
    // Loaded before anything is stopped or saved, so an unreadable conversation leaves the current
    // one and its running reply untouched.
    const QVariantMap loaded = m_store->load(id);
    if (!loaded.value(QStringLiteral("ok")).toBool()) {
        setError(loaded.value(QStringLiteral("error")).toString());
        return false;
    }
    // Reopening the same idle conversation skips the save, and the stored copy replaces the one in
    // memory.
    if (id != m_conversationId) {
        stopGenerating();
        if (!saveConversation())
            return false;
    }
    m_conversationId = id;
    m_conversationTitle = loaded.value(QStringLiteral("title")).toString();
    m_conversationRevision = loaded.value(QStringLiteral("revision")).toLongLong();
    m_messages = loaded.value(QStringLiteral("messages")).toList();
    // Cleared before the repair, which may set it again; the other way round, repaired records
    // would never count as unsaved.
    m_conversationDirty = false;
    m_pendingConfirmation.clear();
    m_streamedToolCalls.clear();
    m_toolRoundId.clear();
    restoreInterruptedTools();
    setRunState(QStringLiteral("idle"));
    m_messageModel.reset(m_messages);
    clearPendingImage();
    clearPendingReferences();
    setError(QString());
    emit messagesChanged();
    emit conversationChanged();
    return true;
}

// The store's answer is handed on unchanged, on failure too, so the caller can inspect it besides
// the error text set here.
QVariantMap AiAssistant::queryConversations(const QString &search, int offset, int limit)
{
    const QVariantMap answer = m_store->query(search, offset, limit);
    if (!answer.value(QStringLiteral("ok")).toBool())
        setError(answer.value(QStringLiteral("error")).toString());
    return answer;
}

QVariantMap AiAssistant::queryConversations(const QString &search, int offset)
{
    return queryConversations(search, offset, 30);
}

QVariantMap AiAssistant::queryConversations(const QString &search)
{
    return queryConversations(search, 0, 30);
}

QVariantMap AiAssistant::queryConversations()
{
    return queryConversations(QString(), 0, 30);
}

bool AiAssistant::deleteConversation(const QString &id, qint64 revision)
{
    // A run still appends to and saves this conversation, so it has to end before the entry is
    // removed.
    if (id == m_conversationId && m_busy) {
        setError(QStringLiteral("请先停止生成，再删除当前会话"));
        return false;
    }
    // The history row of the open conversation can still name the revision
    // before this assistant's own queued saves; those changes are the ones
    // the user sees, so they are no conflict. A newer revision written
    // elsewhere still is.
    if (id == m_conversationId && revision < m_conversationRevision)
        revision = m_conversationRevision;
    // For the open conversation at revision 5, a row naming 3 is sent as 5, while a row naming 7
    // is sent as 7.
    const QVariantMap answer = m_store->remove(id, revision);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        setError(answer.value(QStringLiteral("error")).toString());
        return false;
    }
    // Dropping the id after the removal keeps a later save from writing the deleted conversation
    // again.
    if (id == m_conversationId)
        resetConversation();
    emit historyChanged();
    return true;
}

// Removes whole turns from the front. Each cut lands on a user message, so a tool result is not
// separated from the assistant message that called it.
void AiAssistant::trimHistory()
{
    // Only a trim that dropped messages renumbers the rows; a reset on every
    // send would throw away the panel's delegates and scroll position.
    bool dropped = false;
    while (m_messages.size() > kMaxHistoryMessages) {
        qsizetype next = -1;
        // Starts at 1 because a user message at 0 would give a cut of zero messages and an endless
        // loop. For user, assistant, tool, assistant, user the cut is 4 and only the last message
        // stays.
        for (qsizetype i = 1; i < m_messages.size(); ++i) {
            if (m_messages.at(i).toMap().value(QStringLiteral("role")).toString() == QLatin1String("user")) {
                next = i;
                break;
            }
        }
        // A single turn longer than the limit is kept whole, so the list can stay above
        // kMaxHistoryMessages.
        if (next < 0)
            break;
        m_messages.remove(0, next);
        m_conversationDirty = true;
        dropped = true;
    }
    if (dropped)
        m_messageModel.reset(m_messages);
}

// Builds a second list in which unfinished cards are marked interrupted and each tool call is
// followed by exactly one answer, then adopts it if it differs.
void AiAssistant::restoreInterruptedTools()
{
    QVariantList repaired;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        QVariantMap message = m_messages.at(i).toMap();
        // Answers are consumed by the inner loop right behind their calls; a tool record met here
        // follows no message with calls and is left out.
        if (message.value(QStringLiteral("role")).toString() == QLatin1String("tool"))
            continue;
        QVariantList cards = message.value(QStringLiteral("toolCards")).toList();
        for (QVariant &entry : cards) {
            QVariantMap card = entry.toMap();
            if (!kUnfinishedStates.contains(card.value(QStringLiteral("state")).toString()))
                continue;
            card.insert(QStringLiteral("state"), QStringLiteral("interrupted"));
            card.insert(QStringLiteral("resultSummary"), QStringLiteral("上次任务已中断；请查询核实实际状态"));
            card.remove(QStringLiteral("confirmationId"));
            entry = card;
        }
        if (!cards.isEmpty())
            message.insert(QStringLiteral("toolCards"), cards);
        repaired.append(message);
        const QVariantList calls = message.value(QStringLiteral("tool_calls")).toList();
        if (calls.isEmpty())
            continue;
        // Keyed by call id, so a repeated answer replaces the earlier one and an answer to no
        // listed call disappears.
        QHash<QString, QVariant> answers;
        while (i + 1 < m_messages.size()
            && m_messages.at(i + 1).toMap().value(QStringLiteral("role")).toString() == QLatin1String("tool")) {
            ++i;
            const QVariantMap tool = m_messages.at(i).toMap();
            answers.insert(tool.value(QStringLiteral("tool_call_id")).toString(), tool);
        }
        for (const QVariant &call : calls) {
            const QString id = call.toMap().value(QStringLiteral("id")).toString();
            if (answers.contains(id)) {
                repaired.append(answers.value(id));
            } else {
                // Chat-completions services expect an answer to each call id. With calls a and b
                // and only b recorded, this placeholder for a comes first, followed by b.
                repaired.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("tool") },
                    { QStringLiteral("tool_call_id"), id },
                    { QStringLiteral("content"),
                        compactJson(QVariantMap { { QStringLiteral("ok"), false },
                            { QStringLiteral("error"), QStringLiteral("interrupted") },
                            { QStringLiteral("message"),
                                QStringLiteral(
                                    "工具结果未记录，实际状态未知。先查询核实，不要自动重试写操作。") } }) } });
            }
        }
    }
    // Comparing first keeps an intact history from being marked dirty and saved again.
    if (repaired != m_messages) {
        m_messages = repaired;
        m_conversationDirty = true;
    }
}

} // namespace tessary::ai

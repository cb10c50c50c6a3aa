#pragma once

#include "chatcompletionsmock.h"
#include "wmtsserver.h"

#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

// The chat service for QML tests (Tessary.Test 1.0 ChatServiceMock): a
// loopback server speaking the chat-completions API with scripted streamed
// answers. `start()` listens and points TESSARY_AI_BASE_URL at it, so an
// assistant created afterwards talks to it. Every request to the server is
// counted, not only chat calls, so a test can show that nothing else was
// fetched. GUI thread only.
class ChatServiceMock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
    Q_PROPERTY(int chatCount READ chatCount NOTIFY requestsChanged)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestsChanged)

public:
    explicit ChatServiceMock(QObject *parent = nullptr);
    ~ChatServiceMock() override;

    QString baseUrl() const;
    int chatCount() const;
    int requestCount() const;

    Q_INVOKABLE bool start();
    // A streamed text answer (with reasoning before it).
    Q_INVOKABLE void enqueueText(const QString &text, const QString &reasoning = QString());
    // A streamed text answer in deltas of `chunk` characters whose bytes
    // arrive `trickleBytes` at a time every `intervalMs`.
    Q_INVOKABLE void enqueueTrickledText(const QString &text, int chunk, int trickleBytes, int intervalMs);
    // Tool calls ({id, name, arguments}) after an optional text.
    Q_INVOKABLE void enqueueToolCalls(const QVariantList &calls, const QString &text = QString());
    // An answer held until releaseHeld(), so the run stays busy.
    Q_INVOKABLE void enqueueHeldText(const QString &text);
    Q_INVOKABLE void releaseHeld();
    // Drops the answers not yet taken and releases the held ones.
    Q_INVOKABLE void reset();
    Q_INVOKABLE QVariantMap lastChatBody() const;
    // Paths of every request the server got, in order.
    Q_INVOKABLE QStringList requestPaths() const;
    // Points TESSARY_AI_HOME at a new empty folder (removed with the mock),
    // so the next assistant starts with no stored conversations.
    Q_INVOKABLE QString useFreshAiHome();

    static void registerQmlType();

signals:
    void requestsChanged();

private:
    std::unique_ptr<tessary::test::WmtsServer> m_server;
    std::unique_ptr<tessary::test::ChatCompletionsMock> m_mock;
    QList<std::shared_ptr<QTemporaryDir>> m_homes;
};

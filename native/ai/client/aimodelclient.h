#pragma once

#include "ai/client/aimodelclientport.h"

#include <QByteArray>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessary::ai {

// The chat-completions client over Qt Network: one POST per request, the
// reply read as it arrives, server-sent events split into "data:" payloads
// (each one JSON object), a plain JSON body taken as a single chunk. What is
// buffered at any read is capped at 8 MiB, every request is aborted after
// 90 s, and nothing is retried. Redirects are followed only to the same
// origin, so the key never goes to another host. Lives on the thread that
// creates it; a cancelled or replaced request reports nothing.
class AiModelClient : public AiModelClientPort
{
    Q_OBJECT
public:
    static constexpr qint64 kBufferLimit = 8 * 1024 * 1024;
    static constexpr int kAbortMs = 90000;

    explicit AiModelClient(QObject *parent = nullptr);
    ~AiModelClient() override;

    void send(const QUrl &endpoint, const QString &apiKey, const QJsonObject &body) override;
    void cancel() override;
    bool isActive() const override;

    // For tests only: while alive, requests started are aborted after
    // `milliseconds` instead of 90 s.
    class ScopedAbortOverride
    {
    public:
        explicit ScopedAbortOverride(int milliseconds);
        ~ScopedAbortOverride();
        ScopedAbortOverride(const ScopedAbortOverride &) = delete;
        ScopedAbortOverride &operator=(const ScopedAbortOverride &) = delete;

    private:
        int m_previous;
    };

private slots:
    void onReadyRead();
    void onReplyFinished();

private:
    void dropReply();
    void readAvailable();
    void parseEventStream(bool final);

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_eventBuffer;
    QByteArray m_bodyBuffer;
    bool m_eventStream = false;
    bool m_doneSeen = false;
    bool m_finishedHandled = false;
    QString m_limitError;
    QString m_protocolError;
};

} // namespace tessary::ai

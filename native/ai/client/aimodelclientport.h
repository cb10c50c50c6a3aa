#pragma once

#include "ai/client/aimodelresponse.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>

namespace tessary::ai {

// What the assistant needs of a chat-completions transport: post one body
// and hear the reply as parsed events, then exactly one end record. A
// cancelled or replaced request never reports. Lives on the assistant's
// thread; the signals come synchronously from that thread.
class AiModelClientPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AiModelClientPort() override;

    virtual void send(const QUrl &endpoint, const QString &apiKey, const QJsonObject &body) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;

signals:
    void completionChunk(QJsonObject object);
    void finished(tessary::ai::AiModelResponse response);
};

} // namespace tessary::ai

#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace tessary::ai {

// The end record of one chat-completions request: how the transport ended
// and what the client noticed while reading. A plain value; any thread.
struct AiModelResponse
{
    int httpStatus = 0; // 0 when no HTTP status arrived
    int networkError = 0; // QNetworkReply::NetworkError; 5 = operation canceled
    QString errorString;
    bool eventStream = false; // the content type said text/event-stream
    bool doneSeen = false; // a "data: [DONE]" line was read
    QString protocolError; // Chinese text: an unusable event or body
    QString limitError; // Chinese text: the reply outgrew the buffer limit
    QJsonObject body; // a plain (not streamed) JSON object body
};

} // namespace tessary::ai

Q_DECLARE_METATYPE(tessary::ai::AiModelResponse)

#pragma once

#include <QString>
#include <QUrl>

namespace tessary::ai {

// The chat-completions URL of the model service. TESSARY_AI_BASE_URL moves
// it to a server on this machine (the tests' mock): the API key goes with
// every request, so any other host named there is ignored.
QString chatCompletionsEndpoint();

// The base URL of TESSARY_AI_BASE_URL when it names an http(s) server on
// the loopback interface without user information, else an empty URL.
QUrl localAiBaseUrlOverride();

// `text` with every occurrence of `key` replaced by "[已隐藏]", then cut to
// `limit` characters (no cut when negative). Masking the whole text first
// keeps a key that straddles the cut from leaving a visible prefix.
QString maskedText(const QString &text, const QString &key, qsizetype limit = -1);

} // namespace tessary::ai

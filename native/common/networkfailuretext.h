#pragma once

#include <QNetworkReply>
#include <QString>

namespace tessary {

// Chinese words for why a request to a web service failed, for messages a
// user reads in place of Qt's English error texts (which also quote the
// request's address). Stateless; any thread.

// What a failed connection means: refused, host not found, time-out, …;
// "网络错误 <n>" for the rest.
QString networkFailureText(QNetworkReply::NetworkError error);

// What an HTTP error status that came without a message of the service's own
// means: 429 too many requests or quota, 502/503/504 the service unreachable
// for a while, 401/403 refused, …; "服务返回错误" for the rest.
QString httpStatusText(int status);

} // namespace tessary

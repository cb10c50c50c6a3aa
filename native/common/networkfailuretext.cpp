/*
 * Maps failure codes to short Chinese phrases with two independent switches, one over Qt's network
 * errors and one over HTTP status numbers. Codes that call for the same words share a branch, and
 * each switch ends in a default, so no input comes back as an empty text.
 */
#include "common/networkfailuretext.h"

namespace tessary {

QString networkFailureText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器提前关闭了连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接超时");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接失败，服务器证书不受信任或无效");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("网络暂不可用");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("重定向过多或不安全");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器连接失败");
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("服务器应答不符合 HTTP 协议");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("请求被中止");
    default:
        // The number stays in the text so that errors without a phrase can still be told apart:
        // UnknownNetworkError, which is 99, reads "网络错误 99".
        return QStringLiteral("网络错误 %1").arg(int(error));
    }
}

QString httpStatusText(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求无效");
    case 401:
        return QStringLiteral("身份验证失败，请检查 API Key");
    case 402:
        return QStringLiteral("账户余额不足");
    case 403:
        return QStringLiteral("没有访问权限");
    case 404:
        return QStringLiteral("服务地址不存在，请检查接口地址");
    case 408:
        return QStringLiteral("请求超时");
    case 413:
        return QStringLiteral("请求内容过大");
    case 429:
        return QStringLiteral("请求过于频繁或额度已用完，请稍后再试");
    case 500:
        return QStringLiteral("服务内部错误，请稍后再试");
    case 502:
        return QStringLiteral("网关错误，服务暂时不可用，请稍后再试");
    case 503:
        return QStringLiteral("服务繁忙或正在维护，暂时不可用，请稍后再试");
    case 504:
        return QStringLiteral("网关超时，服务暂时没有应答，请稍后再试");
    default:
        // Only codes without a case of their own get here, so 302 is worded as a redirect that was
        // not followed.
        if (status >= 300 && status < 400)
            return QStringLiteral("服务要求转到其他地址，已拒绝");
        // The rest splits at 500: 501 is reported as a service that is unavailable for now, while
        // 418, or a number that is no error at all, gets the general phrase.
        return status >= 500 ? QStringLiteral("服务暂时不可用，请稍后再试") : QStringLiteral("服务返回错误");
    }
}

} // namespace tessary

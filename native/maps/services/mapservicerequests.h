#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

// The blocking requests to the map service's web API. Each call looks the
// key up again, reads the header variables (TESSARY_TDT_USER_AGENT,
// TESSARY_TDT_REFERER, TESSARY_TDT_ORIGIN) again and uses a network access
// manager of its own, without disk cache or cookies.
//
// The calls run on their caller's thread and wait in a local event loop, so
// that thread's other work (input, timers, another request) goes on during a
// request. Every outcome is answered as a result map ("ok", and on failure
// "error" and a Chinese "message"); nothing is thrown, retried or logged. The
// key travels only in the request URL: failure messages are scrubbed of it,
// since an error page may echo the URL.
namespace tessary::spatial {

// Answers true once the caller has given the request up; may be empty, and
// then the request cannot be cancelled. Polled every 25 ms during a request.
using MapServiceCancelTest = std::function<bool()>;

// Largest reply body accepted: 16 MiB; a longer one is cut off as it streams.
inline constexpr qint64 kMapServiceMaxReplyBytes = 16 * 1024 * 1024;
// How often a waiting request asks its cancel test.
inline constexpr int kMapServiceCancelPollMs = 25;

// One GET of `url`, appending the body to `body`. {"ok": true} on success;
// failures: "tianditu_key_missing" (a URL without a query, nothing sent),
// "cancelled", "tianditu_response_too_large", "tianditu_network_error"
// (HTTP status or transport failure, then the start of the page),
// "tianditu_timeout".
QVariantMap tiandituGet(const QUrl &url, QByteArray &body, int timeoutMs, const MapServiceCancelTest &cancel);

// GET root + `path` with "postStr" (the request as compact JSON), "type" and
// "tk"; answers {"ok": true, "xml": the reply text}.
QVariantMap tiandituApiCall(
    const QString &path, const QJsonObject &request, const QString &type, const MapServiceCancelTest &cancel);
// The same request; the reply must be a JSON object whose "status", when
// present, has "infocode" 1000. Answers {"ok": true, "data": the object}.
QVariantMap tiandituSearchCall(
    const QString &path, const QJsonObject &request, const QString &type, const MapServiceCancelTest &cancel);
// GET root + "v2/administrative" for `keyword` with the child level clamped
// to 0..3; the reply's "status" must be 200. Answers {"ok": true, "data": the
// reply's "data" object}.
QVariantMap tiandituAdministrativeCall(
    const QString &keyword, int childLevel, int timeoutMs, const MapServiceCancelTest &cancel = {});

// The failure map {"ok": false, "error": code, "message": message}.
QVariantMap mapServiceFailure(const QString &code, const QString &message);
// The cancellation answer of a request.
QVariantMap mapServiceCancelled();
// `text` with every occurrence of `key` (any letter case) blotted out.
QString scrubMapServiceKey(QString text, const QString &key);

} // namespace tessary::spatial

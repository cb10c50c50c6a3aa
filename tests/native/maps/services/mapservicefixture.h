#pragma once

// The loopback set-up every map-service suite shares: the tests' HTTP server
// with the web API mock on it, the request root pointed at it, a known key,
// and a message handler that keeps every log line so that each test can
// prove the key went nowhere but the request URL.

#include "maps/services/mapserviceendpoint.h"
#include "testsupport.h"
#include "tianditumock.h"
#include "wmtsserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>

namespace tessary::test {

inline QString error(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("error")).toString();
}

inline QString message(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("message")).toString();
}

inline const QByteArray kKnownKey = QByteArrayLiteral("5eedc0ffee5eedc0ffee5eedc0ffee01");

class KeyWatch
{
public:
    KeyWatch() { s_previous = qInstallMessageHandler(&KeyWatch::handle); }
    ~KeyWatch() { qInstallMessageHandler(s_previous); }

    static QStringList lines()
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

    // Fails the test when the key is in `text`.
    static bool clean(const QString &text)
    {
        return !text.contains(QString::fromLatin1(kKnownKey), Qt::CaseInsensitive);
    }
    static QString asJson(const QVariantMap &map)
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

#define TESSARY_VERIFY_NO_KEY(map)                                                                                     \
    QVERIFY2(tessary::test::KeyWatch::clean(tessary::test::KeyWatch::asJson(map)),                                     \
        qPrintable(u"the key leaked into "_qs + tessary::test::KeyWatch::asJson(map)))

struct MapServiceFixture
{
    // Without arguments the request deadline and the batch budget stay the
    // real ones (15 s, 60 s): a loaded machine must not let them end a test
    // about something else, such as a held answer or a cancel. A test of a
    // limit shortens that limit alone.
    explicit MapServiceFixture(int requestDeadlineMs = 0, int batchBudgetMs = 0)
        : key("TESSARY_TDT_KEY", kKnownKey)
        , userAgent("TESSARY_TDT_USER_AGENT", std::nullopt)
        , referer("TESSARY_TDT_REFERER", std::nullopt)
        , origin("TESSARY_TDT_ORIGIN", std::nullopt)
    {
        if (!server.listen())
            qFatal("the loopback server does not listen");
        mock = std::make_unique<TiandituMock>(server);
        endpoint = std::make_unique<tessary::spatial::MapServiceTestEndpoint>(
            server.baseUrl(), requestDeadlineMs, batchBudgetMs);
    }

    // Every log line so far is free of the key.
    static bool logClean()
    {
        for (const QString &line : KeyWatch::lines()) {
            if (!KeyWatch::clean(line))
                return false;
        }
        return true;
    }

    EnvOverride key;
    EnvOverride userAgent;
    EnvOverride referer;
    EnvOverride origin;
    WmtsServer server;
    std::unique_ptr<TiandituMock> mock;
    std::unique_ptr<tessary::spatial::MapServiceTestEndpoint> endpoint;
};

} // namespace tessary::test

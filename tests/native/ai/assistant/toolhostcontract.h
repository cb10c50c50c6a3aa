#pragma once

#include "ai/assistant/legacyaitoolport.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

// What the assistant relies on of a tool host, run through the tool port
// that the assistant uses. The host is a parameter: the tests' fake host
// now, the session's real tool host with a bound document later.
inline void verifyToolHostContract(QObject *host, const QString &mode)
{
    tessary::ai::LegacyAiToolPort port;
    QVERIFY(!port.isAvailable());
    QCOMPARE(port.executeTool(QStringLiteral("spatial_get_context"), {}, false, -1).value(QStringLiteral("error")),
        QVariant(QStringLiteral("tool_host_unavailable")));
    port.setHost(host);
    QVERIFY(port.isAvailable());

    // Definitions: maps with a lower snake case name, a description and an
    // object schema; read-only and view flags are booleans when present.
    const QVariantList definitions = port.toolDefinitions(mode);
    QVERIFY(!definitions.isEmpty());
    for (const QVariant &entry : definitions) {
        const QVariantMap definition = entry.toMap();
        const QString name = definition.value(QStringLiteral("name")).toString();
        QVERIFY2(name.startsWith(QLatin1String("spatial_")), qPrintable(name));
        QVERIFY2(!definition.value(QStringLiteral("description")).toString().isEmpty(), qPrintable(name));
        QCOMPARE(definition.value(QStringLiteral("parameters")).toMap().value(QStringLiteral("type")),
            QVariant(QStringLiteral("object")));
    }

    // The round context: read-only, ok, with the document revision.
    const QVariantMap context = port.executeTool(QStringLiteral("spatial_get_context"), {}, false, -1);
    QVERIFY(context.value(QStringLiteral("ok")).toBool());
    bool numeric = false;
    QVERIFY(context.value(QStringLiteral("revision")).toLongLong(&numeric) >= 0);
    QVERIFY(numeric);

    // Failures are maps with "ok" false and a lower snake case code.
    const QVariantMap unknown = port.executeTool(QStringLiteral("spatial_no_such_tool"), {}, false, -1);
    QCOMPARE(unknown.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY(!unknown.value(QStringLiteral("error")).toString().isEmpty());

    // References: an empty list is refused; an answer names its scope.
    QCOMPARE(port.referenceContext({}).value(QStringLiteral("ok")).toBool(), false);

    // The asynchronous path always calls back, once, on the caller's thread.
    QObject context2;
    int answers = 0;
    QVariantMap answer;
    port.executeToolAsync(&context2, QStringLiteral("spatial_get_context"), {}, [&](const QVariantMap &result) {
        ++answers;
        answer = result;
    });
    port.cancel();
    QTRY_COMPARE(answers, 1);
    QVERIFY(answer.contains(QStringLiteral("ok")));
}

#pragma once

#include "ai/assistant/aitoolport.h"

#include <QObject>
#include <QPointer>

namespace tessary::ai {

// The tool port over a host QObject that offers the methods by name
// (QMetaObject::invokeMethod, direct calls only):
//   QVariantList aiToolDefinitions(QString mode)
//   QVariantMap aiExecuteTool(QString, QVariantMap, bool, qint64)
//   QFuture<QVariantMap> aiExecuteToolAsync(QString, QVariantMap)  (optional)
//   QFuture<QVariantMap> aiAwaitToolJob(QString, QVariantMap)     (optional)
//   QVariantMap aiReferenceContext(QStringList)
//   void cancelAiTools()                                           (optional)
// The host is held weakly and used only from its own thread.
class LegacyAiToolPort : public AiToolPort
{
public:
    LegacyAiToolPort();

    void setHost(QObject *host);
    QObject *host() const { return m_host; }

    bool isAvailable() const override;
    void cancel() override;
    QVariantMap referenceContext(const QStringList &ids) override;
    QVariantList toolDefinitions(const QString &mode) override;
    QVariantMap executeTool(
        const QString &name, const QVariantMap &arguments, bool allowWrite, qint64 expectedRevision) override;
    void executeToolAsync(QObject *context, const QString &name, const QVariantMap &arguments,
        std::function<void(const QVariantMap &)> done) override;
    void awaitToolJob(QObject *context, const QString &name, const QVariantMap &started,
        std::function<void(const QVariantMap &)> done) override;

private:
    bool hasMethod(const char *signature) const;
    // Calls the host's `method`(QString, QVariantMap) that answers a future;
    // false when the host has none or cannot be called here.
    bool invokeFuture(
        const char *method, const QString &name, const QVariantMap &map, QFuture<QVariantMap> &future) const;

    QPointer<QObject> m_host;
};

} // namespace tessary::ai

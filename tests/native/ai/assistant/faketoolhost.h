#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

// A tool host with the methods the assistant calls by name, for the tests:
// a small catalogue (read-only, view and changing tools), a document
// revision that a confirmed change raises, confirmation cards for changes
// called without permission, and scripted answers per tool. Every call is
// logged.
class FakeToolHost : public QObject
{
    Q_OBJECT
public:
    struct Call
    {
        QString name;
        QVariantMap arguments;
        bool allowWrite = false;
        qint64 expectedRevision = -1;
    };
    using Script = std::function<QVariantMap(const Call &)>;

    explicit FakeToolHost(QObject *parent = nullptr);

    qint64 revision = 7;
    QString scope = QStringLiteral("project-a");
    QStringList missingIds; // names no object
    bool offerUiIntent = false; // confirmation cards carry a "uiIntent"
    bool startsJob = false; // a confirmed change answers a started job ("pending", "jobId")
    int cancelCount = 0;
    QVariantList extraDefinitions; // appended to every mode's list
    QList<Call> calls;
    QList<std::shared_ptr<QPromise<QVariantMap>>> asyncCalls; // answered by the test
    QList<std::shared_ptr<QPromise<QVariantMap>>> jobWaits; // the ends of started jobs, answered by the test
    // A script for one tool name answers instead of the defaults.
    QHash<QString, Script> scripts;
    // Runs inside the next aiExecuteTool call (for re-entrancy tests).
    std::function<void()> duringCall;

    QStringList callNames() const;

    Q_INVOKABLE QVariantList aiToolDefinitions(const QString &mode);
    Q_INVOKABLE QVariantMap aiExecuteTool(
        const QString &name, const QVariantMap &arguments, bool allowWrite, qint64 expectedRevision);
    Q_INVOKABLE QFuture<QVariantMap> aiExecuteToolAsync(const QString &name, const QVariantMap &arguments);
    Q_INVOKABLE QFuture<QVariantMap> aiAwaitToolJob(const QString &name, const QVariantMap &started);
    Q_INVOKABLE QVariantMap aiReferenceContext(const QStringList &ids);
    Q_INVOKABLE void cancelAiTools();

signals:
    // A card's summary finished later (its cards carry "summaryToken"
    // "summary-<id>"); emitted by the tests.
    void aiToolCardSummaryChanged(const QString &token, const QString &summary);
};

// The same host without the optional asynchronous method.
class SyncOnlyToolHost : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QVariantList aiToolDefinitions(const QString &) { return {}; }
    Q_INVOKABLE QVariantMap aiExecuteTool(const QString &, const QVariantMap &, bool, qint64)
    {
        return { { QStringLiteral("ok"), true }, { QStringLiteral("revision"), 1 } };
    }
    Q_INVOKABLE QVariantMap aiReferenceContext(const QStringList &) { return {}; }
};

// An object that is no tool host at all (the page's locator, say).
class NotAToolHost : public QObject
{
    Q_OBJECT
};

#pragma once

// Shared pieces of the file workspace suites: waiting for listings and
// commands, the recorder that stands in for the desktop, and access to the
// workspace's private bookkeeping.

#include "files/workspace/desktopaccess.h"
#include "files/workspace/fileworkspace.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTest>

namespace tessary::files {

class FileWorkspaceTestAccess
{
public:
    explicit FileWorkspaceTestAccess(FileWorkspace &workspace)
        : w(workspace)
    {
    }
    quint64 generation() const { return w.listingGeneration; }
    const QList<int> &thumbnailRows() const { return w.thumbnailRows; }
    qint64 thumbnailBytes() const { return w.thumbnailBytes; }
    bool thumbnailLoading() const { return w.thumbnailLoading; }
    QVariantMap &context() { return w.context; }
    QVariantMap &preferences() { return w.preferences; }
    QStringList watched() const { return w.watcher->files() + w.watcher->directories(); }
    void reload(bool preserve) { w.reloadEntries(preserve); }
    bool entityValid() const { return w.entityValid(); }
    // Hands the workspace a preference load's answer as if a job ended now.
    void deliverPreferences(const QVariantMap &answer)
    {
        auto *job = new QFutureWatcher<QVariantMap>(&w);
        job->setFuture(QtFuture::makeReadyFuture(answer));
        w.applyPreferences(job);
    }

private:
    FileWorkspace &w;
};

} // namespace tessary::files

namespace tessary::test {

inline bool waitListed(files::FileWorkspace &workspace, int timeout = 20000)
{
    return QTest::qWaitFor([&] { return !workspace.state().value(QStringLiteral("busy")).toBool(); }, timeout);
}

// Waits for the next commandFinished and answers its result.
inline QVariantMap waitCommand(files::FileWorkspace &workspace, QSignalSpy &finished, int timeout = 30000)
{
    if (finished.isEmpty() && !finished.wait(timeout))
        return {};
    const QVariantMap result = finished.takeFirst().at(0).toMap();
    waitListed(workspace);
    return result;
}

inline QStringList rowNames(const files::FileWorkspace &workspace)
{
    QStringList names;
    for (int i = 0; i < workspace.rowCount(); ++i)
        names.append(workspace.item(i).value(QStringLiteral("name")).toString());
    return names;
}

inline int rowOf(const files::FileWorkspace &workspace, const QString &name)
{
    for (int i = 0; i < workspace.rowCount(); ++i) {
        if (workspace.item(i).value(QStringLiteral("name")).toString() == name)
            return i;
    }
    return -1;
}

// Records what the workspace would open or copy instead of reaching the
// desktop; restores the real services when it goes.
struct DesktopRecorder
{
    QList<QUrl> opened;
    QStringList copied;
    DesktopRecorder()
    {
        files::setDesktopAccess(
            { [this](const QUrl &url) { opened.append(url); }, [this](const QString &text) { copied.append(text); } });
    }
    ~DesktopRecorder() { files::setDesktopAccess({}); }
};

} // namespace tessary::test

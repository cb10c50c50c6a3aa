/*
 * Holds three process-wide callbacks through which project code reaches a catalogue, an attachment
 * archiver and a line builder without depending on them. The setters store a callback, and the
 * calling methods fetch a copy and run it, or report its absence by doing nothing, an empty string
 * or NoLineBuilder.
 */
#include "spatial/project/projectservices.h"

#include <QMutex>

namespace tessary::spatial {

namespace {

struct Services
{
    // Guards the three callbacks below; hold it only to copy or replace one.
    QMutex mutex;
    ProjectServices::CatalogRecorder catalog;
    ProjectServices::AttachmentArchiver archiver;
    ProjectServices::LineBuilder lineBuilder;
};

Services &services()
{
    static Services instance;
    return instance;
}

// Returns a copy so that the callback runs after the lock is released. It may therefore call back
// into this class without a deadlock, but a replaced callback can still be running after its
// setter returns.
template <typename Function> Function current(Function Services::*member)
{
    Services &s = services();
    QMutexLocker locker(&s.mutex);
    return s.*member;
}

template <typename Function> void install(Function Services::*member, Function function)
{
    Services &s = services();
    QMutexLocker locker(&s.mutex);
    s.*member = std::move(function);
}

} // namespace

void ProjectServices::setCatalogRecorder(CatalogRecorder recorder)
{
    install(&Services::catalog, std::move(recorder));
}

void ProjectServices::setAttachmentArchiver(AttachmentArchiver archiver)
{
    install(&Services::archiver, std::move(archiver));
}

void ProjectServices::setLineBuilder(LineBuilder builder)
{
    install(&Services::lineBuilder, std::move(builder));
}

void ProjectServices::recordCatalogProject(const QString &path, const QString &id, const QString &name)
{
    const CatalogRecorder recorder = current(&Services::catalog);
    if (!recorder)
        return;
    try {
        recorder(path, id, name);
    } catch (...) {
        // The catalogue is a convenience; a failure there never fails a project.
    }
}

// Without an archiver, `renamed` stays untouched. Unlike in recordCatalogProject, an exception
// from the callback reaches the caller.
QString ProjectServices::archiveProjectFiles(const QString &projectPath, const QString &projectId, bool restore,
    const QString &databasePath, const std::function<bool()> &canceled, QVariantList *renamed)
{
    const AttachmentArchiver archiver = current(&Services::archiver);
    return archiver ? archiver(projectPath, projectId, restore, databasePath, canceled, renamed) : QString();
}

ProjectServices::LineResult ProjectServices::constructLine(const QString &tool, const QList<QPointF> &controls,
    const QVariantMap &options, QList<QPointF> &points, QVariantMap &construction, QString &error, double tolerance)
{
    const LineBuilder builder = current(&Services::lineBuilder);
    if (!builder)
        return NoLineBuilder;
    // False from the builder means refused, which callers can tell from no builder at all; in that
    // case the output arguments are unchanged.
    return builder(tool, controls, options, points, construction, error, tolerance) ? LineBuilt : LineRefused;
}

} // namespace tessary::spatial

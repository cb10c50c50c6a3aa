#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tessary::spatial {

// The services of other subsystems that the project store calls: the file
// workspace's project catalogue and attachment archive, and the line builder
// of the drawing code. Those subsystems install their functions once at
// start-up; until then the store runs without them (no catalogue entry, no
// attachments, constructed lines kept as stored).
//
// Calls come from the project thread, so every access is serialised.
class ProjectServices
{
public:
    using CatalogRecorder = std::function<void(const QString &path, const QString &id, const QString &name)>;
    // Returns an error text, empty on success. `canceled` answers true once
    // the task was cancelled. A restore lists in `renamed` (when given) the
    // attachments it had to restore under another name.
    using AttachmentArchiver = std::function<QString(const QString &projectPath, const QString &projectId, bool restore,
        const QString &databasePath, const std::function<bool()> &canceled, QVariantList *renamed)>;
    using LineBuilder
        = std::function<bool(const QString &tool, const QList<QPointF> &controls, const QVariantMap &options,
            QList<QPointF> &points, QVariantMap &construction, QString &error, double tolerance)>;

    static void setCatalogRecorder(CatalogRecorder recorder);
    static void setAttachmentArchiver(AttachmentArchiver archiver);
    static void setLineBuilder(LineBuilder builder);

    // Failures of the catalogue are swallowed.
    static void recordCatalogProject(const QString &path, const QString &id, const QString &name);
    // Empty when no archiver is installed.
    static QString archiveProjectFiles(const QString &projectPath, const QString &projectId, bool restore,
        const QString &databasePath, const std::function<bool()> &canceled, QVariantList *renamed = nullptr);

    enum LineResult { LineBuilt, LineRefused, NoLineBuilder };
    static LineResult constructLine(const QString &tool, const QList<QPointF> &controls, const QVariantMap &options,
        QList<QPointF> &points, QVariantMap &construction, QString &error, double tolerance);
};

} // namespace tessary::spatial

#include "spatial/export/snapshotexport.h"

#include "common/localpathcheck.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/csvdialect.h"
#include "spatial/export/exportformats.h"
#include "spatial/export/snapshotrows.h"
#include "spatial/export/vectorsnapshotexport.h"

#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// A DBF text column holds at most 254 bytes; the Shapefile writer refuses
// longer values rather than cutting them.
constexpr int kMaxShapefileTextLength = 254;
// DBF column names hold at most ten bytes.
constexpr int kShapefileNameBytes = 10;

[[noreturn]] void fail(const QString &error)
{
    throw std::runtime_error(error.toStdString());
}

bool isCanceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->isCanceled();
}

QVariantMap failure(const QString &error, const std::shared_ptr<SourceTaskControl> &control, quint64 revision)
{
    return { { QStringLiteral("ok"), false },
        { QStringLiteral("error"), isCanceled(control) ? QStringLiteral("canceled") : error },
        { QStringLiteral("revision"), revision } };
}

// A Shapefile name unique among `taken` regardless of case: the cut name, or
// a shorter cut followed by "_1", "_2", ... until one is free.
QString uniqueShapefileName(const QString &name, QSet<QString> &taken)
{
    QString exportName = shapefileFieldName(name, kShapefileNameBytes);
    for (qint64 n = 1; taken.contains(exportName.toCaseFolded()); ++n) {
        const QString suffix = u'_' + QString::number(n);
        exportName = shapefileFieldName(name, kShapefileNameBytes - int(suffix.size())) + suffix;
    }
    taken.insert(exportName.toCaseFolded());
    return exportName;
}

// The description the Shapefile writer creates its group from: the export
// columns under their Shapefile names, each still reading its value by the
// column's key. Also lists how every column was named in `fieldNames`.
SpatialSource shapefileSource(const AttributeExportSnapshot &snapshot,
    const std::shared_ptr<SourceTaskControl> &control, QVariantList &fieldNames)
{
    SpatialSource target;
    target.crs = snapshot.source ? snapshot.source->crs : QStringLiteral("EPSG:4326");
    target.encoding = QStringLiteral("UTF-8");
    // Text features are written as their anchor points, curves as lines.
    target.type = snapshot.geometryType == 2 ? 1 : snapshot.geometryType == 4 ? 3 : snapshot.geometryType;
    target.multiPoint = snapshot.source && snapshot.source->multiPoint;
    target.count = !snapshot.source || snapshot.singleFeature ? qint64(snapshot.nodes.size()) : snapshot.source->count;

    QSet<QString> taken;
    QList<qsizetype> unknownWidths;
    for (const QVariant &entry : snapshot.fields) {
        QVariantMap field = entry.toMap();
        const QString key = field.value(QStringLiteral("key")).toString();
        const QString name = field.value(QStringLiteral("name")).toString();
        const QString exportName = uniqueShapefileName(name, taken);
        fieldNames.append(QVariantMap { { QStringLiteral("key"), key }, { QStringLiteral("name"), name },
            { QStringLiteral("exportName"), exportName } });
        field.insert(QStringLiteral("name"), exportName);
        field.insert(QStringLiteral("exportKey"), key);
        const QString type = field.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("String") || type == QLatin1String("Mixed")) {
            const QVariant length = field.value(QStringLiteral("length"));
            const int wanted = length.isValid() && !length.isNull() ? length.toInt() : kMaxShapefileTextLength;
            // A width of 0 is a source's way of saying that it has none
            // (GeoPackage, GeoJSON and PostgreSQL text).
            if (wanted <= 0)
                unknownWidths.append(target.fields.size());
            field.insert(QStringLiteral("length"), std::clamp(wanted, 1, kMaxShapefileTextLength));
        }
        target.fields.append(field);
    }
    if (!unknownWidths.isEmpty()) {
        // One pass over the rows, without their shapes and reading only the
        // columns measured; the rows are counted again as they are written.
        QStringList measuredKeys;
        for (const qsizetype column : std::as_const(unknownWidths))
            measuredKeys.append(target.fields.at(column).toMap().value(QStringLiteral("exportKey")).toString());
        qint64 measured = 0;
        sizeTextFieldsFromRecords(target.fields, unknownWidths, [&](const ExportRecordSink &sink) {
            visitSnapshotRows(snapshot, control, false, measured, sink, false, measuredKeys);
        });
        if (control)
            control->processed.store(0);
    }
    return target;
}

void writeCsv(const AttributeExportSnapshot &snapshot, const QString &destination,
    const std::shared_ptr<SourceTaskControl> &control, qint64 &count)
{
    // The save file replaces an existing destination only on commit, so a
    // failed or cancelled export leaves the old file as it was; a named pipe
    // or a device there would be replaced by a regular file.
    if (!isRegularFileTarget(destination))
        fail(invalidExportDestination());
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    QTextStream stream(&file);
    CsvRecordWriter writer(stream);
    if (!writer.writeHeader(snapshot.fields))
        fail(QStringLiteral("export_write_failed"));

    QStringList keys;
    for (const QVariant &field : snapshot.fields)
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    visitSnapshotRows(snapshot, control, false, count, [&](const SourceGeometry &, const QVariantMap &row) {
        QVariantList values;
        values.reserve(keys.size());
        for (const QString &key : std::as_const(keys))
            values.append(row.value(key));
        if (!writer.writeValues(values))
            throw std::runtime_error("export_write_failed");
    });

    stream.flush();
    throwIfCanceled(control);
    if (stream.status() != QTextStream::Ok || !file.commit())
        fail(QStringLiteral("export_write_failed"));
}

} // namespace

QVariantMap exportAttributeSnapshot(const AttributeExportSnapshot &snapshot, const QString &destination,
    const QString &format, const std::shared_ptr<SourceTaskControl> &control)
{
    try {
        const QVariantMap formatRow = exportFormat(format);
        if (formatRow.isEmpty())
            fail(QStringLiteral("invalid_export_format"));
        const bool withGeometry = formatRow.value(QStringLiteral("geometry")).toBool();
        qint64 count = 0;
        throwIfCanceled(control);
        // FlatGeobuf's writer takes little per feature, so reading the rows
        // and converting their shapes is most of the export of a line or
        // polygon layer: those rows are read ahead beside the writer. The
        // other writers (and point layers, whose rows are mostly values)
        // take longer per row than the reading saves.
        const bool readAhead = format == QLatin1String("fgb") && snapshot.geometryType >= 3;
        const ExportRecordProducer rows = [&](const ExportRecordSink &sink) {
            visitSnapshotRows(snapshot, control, withGeometry, count, sink, readAhead);
        };

        QVariantList fieldNames;
        QStringList warnings;
        if (format == QLatin1String("shp")) {
            const QString error = exportSource(
                shapefileSource(snapshot, control, fieldNames), SourceEdits(), destination, control, rows, &warnings);
            if (!error.isEmpty())
                fail(error);
        } else if (format == QLatin1String("csv")) {
            writeCsv(snapshot, destination, control, count);
        } else {
            QVariantMap result = exportVectorSnapshotRows(snapshot, destination, format, control, rows);
            if (!result.value(QStringLiteral("ok")).toBool()) {
                // The writer's Chinese sentence goes with its code to the dialog.
                QVariantMap failed = failure(result.value(QStringLiteral("error")).toString(), control, snapshot.revision);
                if (result.contains(QStringLiteral("message")) && failed.value(QStringLiteral("error")).toString() != u"canceled")
                    failed.insert(QStringLiteral("message"), result.value(QStringLiteral("message")));
                return failed;
            }
            result.insert(QStringLiteral("revision"), snapshot.revision);
            return result;
        }

        if (control)
            control->progress.store(100);
        QVariantMap result { { QStringLiteral("ok"), true }, { QStringLiteral("count"), count },
            { QStringLiteral("revision"), snapshot.revision }, { QStringLiteral("fieldNames"), fieldNames } };
        if (!warnings.isEmpty())
            result.insert(QStringLiteral("warnings"), warnings);
        return result;
    } catch (const std::exception &error) {
        return failure(QString::fromUtf8(error.what()), control, snapshot.revision);
    }
}

QString shapefileFieldName(const QString &name, int limit)
{
    // Work in whole code points so that a character outside the basic plane
    // is replaced or cut as one, never split into half a surrogate pair.
    QStringList characters;
    qsizetype bytes = 0;
    const QList<uint> codePoints = name.toUcs4();
    for (const uint codePoint : codePoints) {
        const bool kept = QChar::isLetter(codePoint) || QChar::isDigit(codePoint) || codePoint == u'_';
        const char32_t character = kept ? char32_t(codePoint) : U'_';
        characters.append(QString::fromUcs4(&character, 1));
        bytes += characters.last().toUtf8().size();
    }
    while (bytes > limit && !characters.isEmpty()) {
        bytes -= characters.last().toUtf8().size();
        characters.removeLast();
    }
    return characters.isEmpty() ? QStringLiteral("field") : characters.join(QString());
}

} // namespace tessary::spatial

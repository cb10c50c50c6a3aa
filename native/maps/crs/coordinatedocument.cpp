/*
 * Guards the coordinate tools with a thread check and turns a converted position into display
 * text. The three public functions first compare the calling thread with the document's, then pass
 * the work to the shared tools or the catalogue; the document itself is used for nothing else.
 */
#include "maps/crs/coordinatedocument.h"

#include "maps/crs/coordinatetools.h"
#include "maps/crs/crscatalogue.h"

#include <QObject>
#include <QThread>

namespace tessary::spatial {

namespace {

// A null document counts as the wrong thread, so callers get the refusal instead of a crash.
bool onDocumentThread(const QObject *document)
{
    return document && document->thread() == QThread::currentThread();
}

} // namespace

QVariantMap calculateCoordinate(const QObject *document, const QString &operation, const QVariantMap &arguments)
{
    if (!onDocumentThread(document))
        return coordinateError(QStringLiteral("wrong_thread"), QStringLiteral("请在文档所属线程调用。"));
    return coordinateTool(operation, arguments);
}

QVariantList coordinateCatalog(const QObject *document)
{
    if (!onDocumentThread(document))
        return {};
    return crsCatalogue();
}

QString coordinateText(const QObject *document, const QVariantList &coordinate, const QString &displayCrs,
    bool allowApproximate, const QString &format)
{
    if (!onDocumentThread(document) || coordinate.size() != 2)
        return {};
    // Longitude goes in as x and latitude as y, and the result is printed in that order too.
    const QVariantMap result = coordinateTool(QStringLiteral("transform"),
        {
            { QStringLiteral("source"), QStringLiteral("EPSG:4326") },
            { QStringLiteral("target"), displayCrs },
            { QStringLiteral("x"), coordinate.at(0) },
            { QStringLiteral("y"), coordinate.at(1) },
            { QStringLiteral("allowApproximate"), allowApproximate },
        });
    if (!result.value(QStringLiteral("ok")).toBool())
        return QStringLiteral("不可转换");
    const double x = result.value(QStringLiteral("x")).toDouble();
    const double y = result.value(QStringLiteral("y")).toDouble();
    QString text;
    // The target system decides the units: 116.5 and 39.25 become "116.500000°, 39.250000°" in a
    // geographic one, while projected values get two decimals and metres.
    if (crsDefinition(displayCrs).value(QStringLiteral("geographic")).toBool()) {
        if (format == QLatin1String("dms"))
            text = formatDms(x) + QStringLiteral(", ") + formatDms(y);
        else
            text
                = QString::number(x, 'f', 6) + QStringLiteral("°, ") + QString::number(y, 'f', 6) + QStringLiteral("°");
    } else {
        text = QString::number(x, 'f', 2) + QStringLiteral(", ") + QString::number(y, 'f', 2) + QStringLiteral(" m");
    }
    // Added last, so it marks either text form, but not the failure text, which has already been
    // returned.
    if (result.value(QStringLiteral("approximate")).toBool())
        text.prepend(QStringLiteral("≈ "));
    return text;
}

} // namespace tessary::spatial

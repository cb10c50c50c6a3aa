#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QObject;

namespace tessary::spatial {

// The coordinate entry points of a spatial document, as free functions that
// the document's invokable methods forward to. `document` is the document
// object: each function works only on the thread that object lives in.

// coordinateTool(operation, arguments) on the document's thread; elsewhere
// the refusal "wrong_thread".
QVariantMap calculateCoordinate(const QObject *document, const QString &operation, const QVariantMap &arguments);

// The calling thread's CRS catalogue; an empty list off the document's thread.
QVariantList coordinateCatalog(const QObject *document);

// Text of `coordinate` ([longitude, latitude] in WGS 84 degrees) in the
// document's display CRS `displayCrs` (its coordinateDisplay), converted with
// the document's approximation setting: "12.345678°, 1.000000°" or, with the
// "dms" format, degree-minute-second text for a geographic CRS; "1234.56,
// 7890.12 m" for a projected one; prefixed by "≈ " when the conversion is
// approximate; "不可转换" when it fails. Empty off the document's thread or when
// the list does not hold exactly two values.
QString coordinateText(const QObject *document, const QVariantList &coordinate, const QString &displayCrs,
    bool allowApproximate, const QString &format);

} // namespace tessary::spatial

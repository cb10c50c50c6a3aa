#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QVariantMap>

namespace tessary::spatial {

class SourceGeometry;

// Small conversions between the stored columns of a cache row and the values
// that readers and rewrites hand out. Free, stateless and thread-safe.

// The `search` column of a row: the text of every attribute value, in key
// order, joined with U+001F.
QString sourceSearchText(const QVariantMap &attributes);

// The `attrs` blob of a row decoded as an attribute map, each key after
// `keyPrefix`; throws "invalid_source_cache" when the blob cannot be read.
QVariantMap decodeAttributeBlob(const QByteArray &blob, QStringView keyPrefix = {});

// The normalised rectangle in degrees spanned by the world points
// (minx, miny) and (maxx, maxy) of a row's stored box.
QRectF worldBoxToDegrees(double minx, double maxx, double miny, double maxy);
// The normalised world rectangle spanned by the corners of a box in degrees.
QRectF degreesToWorldBox(const QRectF &bounds);

// Every point converted from world coordinates to degrees.
void convertWorldToDegrees(SourceGeometry &geometry);

// The number a user sees as a row's ID: row + firstId - 1 for a cache row,
// -row for a row that editing added (negative row id).
qint64 displayedRowId(qint64 row, qint64 firstId);

} // namespace tessary::spatial

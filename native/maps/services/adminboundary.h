#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <QVariantList>

// The outline of an administrative region as the service sends it: rings of
// "longitude latitude" pairs separated by commas inside parentheses, nested
// as in a WKT polygon or multipolygon. Every polygon and ring is read, so a
// bad pair anywhere (no number, off the globe, not exactly two numbers) makes
// the whole outline unusable instead of passing unseen.
namespace tessary::spatial {

struct AdminBoundary
{
    // Polygons in text order; in each, the outer ring first, then its holes.
    QList<QList<QList<QPointF>>> polygons;
    bool valid = false;

    // Index of the polygon whose outer ring encloses the largest area, or -1.
    qsizetype largestPolygon() const;
    qsizetype vertexCount() const;
};

// Reads every ring of `text`. Not valid when a pair is bad, a ring holds
// anything but numbers, commas and white space, or the parentheses do not
// pair up; valid with no polygons when the text holds no ring.
AdminBoundary readAdminBoundary(QStringView text);

// The outer ring of the largest polygon as [longitude, latitude] pairs;
// empty when the outline is not valid or holds no ring.
QVariantList parseAdminBoundary(const QString &text);

} // namespace tessary::spatial

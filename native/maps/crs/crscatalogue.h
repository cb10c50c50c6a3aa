#pragma once

#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The catalogue of the 317 coordinate reference systems a user can choose:
// the common geographic systems and Web Mercator, the Gauss-Kruger zones of
// CGCS2000, Xian 1980 and Beijing 1954, and the WGS 84 UTM zones.
//
// Each entry is a QVariantMap of plain values read once per thread from PROJ's
// database: "id" ("EPSG:<code>"), "name" (Chinese display name), "label"
// (name · id), "family", "datum", "baseCrs" (id of the geodetic CRS),
// "parameters" ({"centralMeridian", "falseEasting", "falseNorthing"} of a
// projected system), "geographic", "unit" ("°" or "m"), "area" and the area of
// use "west", "south", "east", "north" in degrees.
//
// Every thread builds its own catalogue on first use through its own PROJ
// context; entries handed out are copies and may travel to other threads.
// A system that PROJ cannot create is left out without a message; when none
// can be created the list stays empty and the next lookup tries again.

// The entry with exactly this id (case-sensitive), or an empty map.
QVariantMap crsDefinition(const QString &id);

// The calling thread's whole catalogue, in catalogue order.
QVariantList crsCatalogue();

// `point` of the entry's system as longitude/latitude in degrees of its base
// geographic system ("baseCrs"): the point itself for a geographic entry, the
// inverse map projection (same datum, exact, no grids) for a projected one.
// A pair of NaNs when the entry is not usable or the point cannot be converted,
// also when the result does not project back onto `point` within 1 mm.
QPointF toBaseGeographic(const QVariantMap &entry, const QPointF &point);

} // namespace tessary::spatial

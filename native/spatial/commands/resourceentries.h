#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The first map of a resource list whose "id" equals `id` (case-sensitive; an
// element that is not a map, or a map without "id", has the empty id), or the
// empty map when none matches.
QVariantMap entryById(const QVariantList &list, const QString &id);

} // namespace tessary::spatial

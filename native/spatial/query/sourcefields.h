#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

class SpatialSource;

// Views of a cached source's field list for attribute queries, rewrites and
// exports. Columns are addressed by keys: "id" for the row ID, "attr:" and the
// field name for an attribute.

// {"key": "id", "name": "ID", "type": "Integer64", "editable": false}, then
// every field of the source marked editable, with "displayName" ("名称" for
// the reserved name field KVR_NAME, else the field's name).
QVariantList sourceFieldDescriptors(const SpatialSource &source);

// The descriptor of an "attr:" key: the source field whose "key" is the key or
// whose "name" is the key without "attr:"; otherwise a map holding only the
// "type" guessed from the value `attributes` holds for it; otherwise (also for
// keys without the "attr:" prefix) an empty map.
QVariantMap fieldDescriptorForKey(const SpatialSource &source, const QString &key, const QVariantMap &attributes);

// The first descriptor of [first, last) whose "key" is exactly `key`, or last.
template <typename Iterator> Iterator findFieldByKey(Iterator first, Iterator last, const QString &key)
{
    for (; first != last; ++first) {
        if (first->toMap().value(QStringLiteral("key")).toString() == key)
            return first;
    }
    return last;
}

} // namespace tessary::spatial

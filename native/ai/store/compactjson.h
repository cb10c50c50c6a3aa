#pragma once

#include <QByteArray>
#include <QVariantList>

namespace tessary::ai {

// The compact JSON text of a list, byte for byte what
// QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact)
// gives, written straight from the variants: maps (keys in their sorted
// order, as JSON objects keep them), lists, string lists, strings, booleans,
// 32- and 64-bit integers and nulls are written here; any other value (a
// double, a byte array, a date...) goes through Qt's own conversion, so the
// two never differ. Saving a conversation of several MiB spent most of its
// time building the intermediate JSON array and serialising it.
QByteArray compactJson(const QVariantList &list);

} // namespace tessary::ai

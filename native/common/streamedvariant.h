#pragma once

#include <QByteArray>
#include <QVariant>

namespace tessary {

// Appends to `out` the bytes a QDataStream prepared with prepareDataStream()
// writes for `value` (`stream << value`), without a stream: attribute rows
// are written by the hundred thousand, and the stream's device calls cost
// more than the bytes themselves. Knows the values rows hold (none, bool,
// the integers, double, QString, QByteArray, QStringList and lists and maps
// of these); for any other value anywhere inside it answers false and
// leaves `out` as it was, and the caller streams the value itself.
bool appendStreamedVariant(QByteArray &out, const QVariant &value);

} // namespace tessary

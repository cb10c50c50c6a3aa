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

// The other way: reads into `value` the value a QDataStream prepared with
// prepareDataStream() wrote as the whole of `bytes` (`stream >> value`),
// where it holds only the values appendStreamedVariant() writes, each with
// a value or none at all. For anything else (another value, a value typed
// but marked without one, bytes cut short or left over, a text of an odd
// byte count) it answers false, `value` unset, and the caller streams the
// bytes itself, refusals and all.
bool readStreamedVariant(const QByteArray &bytes, QVariant &value);

} // namespace tessary

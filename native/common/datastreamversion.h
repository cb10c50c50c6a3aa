#pragma once

#include <QDataStream>

namespace tessary {

// Every serialised blob (attribute values, metadata, geometry, styles) is
// written and read with this QDataStream format. It is the number of Qt 6.7's
// format; Qt 6.4 has no enumerator for it, but the format is unchanged since
// 6.0, so the number alone keeps stored files readable across Qt versions.
inline constexpr int kDataStreamVersion = 22;

inline void prepareDataStream(QDataStream &stream)
{
    stream.setVersion(kDataStreamVersion);
}

} // namespace tessary

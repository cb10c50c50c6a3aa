#pragma once

#include <QByteArray>
#include <QString>

// Process-wide constants shared by the field schemas, the attribute code, the
// exporters, the source cache and the web tile requests. They are created by
// static initialisation before main() and never change.
namespace tessary {

// The field every vector layer carries for its feature names.
extern const QString reservedNameField;
// How label settings and label field lists refer to the reserved name field.
extern const QString reservedNameAttributeKey;
// Key inside the reserved name field's definition naming the field feature
// names are taken from.
extern const QString nameSourceFieldKey;
// "User-Agent" header of every web base-map tile request.
extern const QByteArray webTileUserAgent;

} // namespace tessary

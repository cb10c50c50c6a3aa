#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Small builders of the JSON-schema nodes of the tool catalogue; each call
// answers a new map.
namespace tessary::spatial::schemanodes {

QVariantMap object(const QVariantMap &properties, const QStringList &required);
QVariantMap text(int minLength = -1, int maxLength = -1, const QString &description = {});
QVariantMap textEnum(const QStringList &values);
QVariantMap integer(qint64 minimum, qint64 maximum);
QVariantMap boolean();

} // namespace tessary::spatial::schemanodes

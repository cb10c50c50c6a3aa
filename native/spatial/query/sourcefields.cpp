/*
 * Presents a source's field list as descriptor maps. One function builds the whole column list
 * with the row ID in front; the other resolves a single "attr:" key, first against the source's
 * fields and then by the type of a sample value. Neither keeps state, and the maps they return are
 * copies, so changing one leaves the source as it was.
 */
#include "spatial/query/sourcefields.h"

#include "spatial/core/spatialsource.h"

namespace tessary::spatial {

QVariantList sourceFieldDescriptors(const SpatialSource &source)
{
    QVariantList descriptors { QVariantMap { { QStringLiteral("key"), QStringLiteral("id") },
        { QStringLiteral("name"), QStringLiteral("ID") }, { QStringLiteral("type"), QStringLiteral("Integer64") },
        { QStringLiteral("editable"), false } } };
    for (const QVariant &entry : source.fields) {
        QVariantMap field = entry.toMap();
        const QString name = field.value(QStringLiteral("name")).toString();
        field.insert(QStringLiteral("editable"), true);
        field.insert(QStringLiteral("displayName"), name == QLatin1String("KVR_NAME") ? QStringLiteral("名称") : name);
        descriptors.append(field);
    }
    return descriptors;
}

QVariantMap fieldDescriptorForKey(const SpatialSource &source, const QString &key, const QVariantMap &attributes)
{
    if (!key.startsWith(QLatin1String("attr:")))
        return {};
    // Cuts the five characters of "attr:", so "attr:height" looks for a field named "height".
    const QString name = key.mid(5);
    for (const QVariant &entry : source.fields) {
        const QVariantMap field = entry.toMap();
        if (field.value(QStringLiteral("key")).toString() == key
            || field.value(QStringLiteral("name")).toString() == name)
            return field;
    }
    // No field matched, so the sample value's type decides; a name absent from `attributes` gives
    // an invalid QVariant and ends at the empty map.
    QString type;
    switch (attributes.value(name).metaType().id()) {
    case QMetaType::Bool:
        type = QStringLiteral("Boolean");
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        type = QStringLiteral("Integer64");
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        type = QStringLiteral("Double");
        break;
    case QMetaType::QString:
        type = QStringLiteral("String");
        break;
    default:
        return {};
    }
    return QVariantMap { { QStringLiteral("type"), type } };
}

} // namespace tessary::spatial

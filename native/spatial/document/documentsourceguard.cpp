// The guard of source-backed layers. Their features live in a source cache
// and reach it as pending edits, one feature at a time; commands that would
// rewrite a whole layer or apply a whole template at once, or draw text the
// cache cannot store, are refused before any handler runs. The guard only
// answers; it changes nothing.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QString SpatialDocument::checkSourceLayerCommand(const QString &name, const QVariantMap &arguments) const
{
    if (name == QLatin1String("spatial.feature.batchStyle"))
        return {};

    const QString key
        = arguments.contains(QStringLiteral("layerId")) ? QStringLiteral("layerId") : QStringLiteral("id");
    const QString target = arguments.value(key).toString();
    const SpatialNode *layer = owningLayer(lookupNode(target) ? target : selectedNodeId);
    if (!layer || !layer->source)
        return {};

    // Field schema changes and template replacement rewrite the cache
    // through their own jobs.
    if (name == QLatin1String("spatial.attributes.fields.apply")
        || name == QLatin1String("spatial.attributes.field.save")
        || name == QLatin1String("spatial.attributes.field.remove")
        || name == QLatin1String("spatial.attributes.template.replace"))
        return {};

    const QString unsupported = QStringLiteral("source_operation_not_supported");
    if (name == QLatin1String("spatial.template.use"))
        return unsupported;
    if (name == QLatin1String("spatial.style.apply")
        && !arguments.value(QStringLiteral("templateId")).toString().isEmpty())
        return unsupported;
    if (name == QLatin1String("spatial.attributes.replace") && !arguments.value(QStringLiteral("selectedOnly")).toBool()
        && arguments.value(QStringLiteral("featureId")).toString().isEmpty())
        return unsupported;
    if (name == QLatin1String("spatial.attributes.selection")
        && arguments.value(QStringLiteral("mode")).toString() != QLatin1String("clear"))
        return unsupported;
    if (name == QLatin1String("spatial.feature.create")
        && arguments.value(QStringLiteral("tool")).toString() == QLatin1String("text"))
        return QStringLiteral("incompatible_geometry");
    return {};
}

} // namespace tessary::spatial

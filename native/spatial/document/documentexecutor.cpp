// The executor: routes an accepted command by its name to the handler of its
// domain, or carries it out here. Runs inside the dispatcher, which has done
// every check and keeps the books; a failure writes its code into `error` and
// returns an invalid value. Domains whose handlers are not built into the
// document yet answer "command_not_available:<name>".

#include "spatial/document/spatialdisplaysettings.h"
#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

namespace {

bool startsWith(const QString &name, const char *prefix)
{
    return name.startsWith(QLatin1String(prefix));
}

QVariant notAvailable(const QString &name, QString &error)
{
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace

QVariant SpatialDocument::applyCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    if (name == QLatin1String("spatial.display.setThreshold"))
        return applyDisplayThreshold(arguments, error);
    // History, projects, sources, region selection and translation: their
    // handlers are not part of the document yet.
    if (startsWith(name, "spatial.history.") || startsWith(name, "spatial.project.")
        || startsWith(name, "spatial.source.") || name == QLatin1String("spatial.attributes.export")
        || name == QLatin1String("spatial.feature.export"))
        return notAvailable(name, error);
    if ((name == QLatin1String("spatial.selection.set") || name == QLatin1String("spatial.selection.region"))
        && arguments.value(QStringLiteral("append")).toBool() && arguments.value(QStringLiteral("toggle")).toBool()) {
        error = QStringLiteral("conflicting_selection_modes");
        return {};
    }
    if (startsWith(name, "spatial.selection.region") || startsWith(name, "spatial.feature.translate"))
        return notAvailable(name, error);
    // Styles, layers, business records, attributes, symbols and attribute
    // templates go to their domain handlers, after the guard of source-backed
    // layers; neither is part of the document yet.
    if (name == QLatin1String("spatial.node.style") || name == QLatin1String("spatial.layer.style")
        || name == QLatin1String("spatial.features.style") || name == QLatin1String("spatial.feature.batchStyle")
        || name == QLatin1String("spatial.layer.randomizeColors") || name == QLatin1String("spatial.feature.context")
        || name == QLatin1String("spatial.feature.order"))
        return notAvailable(name, error);
    if ((startsWith(name, "spatial.layer.") && name != QLatin1String("spatial.layer.create"))
        || name == QLatin1String("spatial.feature.labels") || name == QLatin1String("spatial.feature.batchLabels")
        || startsWith(name, "spatial.business.") || startsWith(name, "spatial.attributes.")
        || startsWith(name, "spatial.symbol.") || startsWith(name, "spatial.attributeTemplate."))
        return notAvailable(name, error);
    if (name == QLatin1String("spatial.group.create"))
        return applyGroupCreate(arguments, error);
    // Imports, group deletion, layer and feature creation, and the editing,
    // selection, view and resource commands the document carries out itself.
    return notAvailable(name, error);
}

QVariant SpatialDocument::applyDisplayThreshold(const QVariantMap &arguments, QString &error)
{
    // The value map is answered even when the threshold was refused; the
    // dispatcher reports the failure from the error.
    const bool stored
        = SpatialDisplaySettings::instance()->setThreshold(arguments.value(QStringLiteral("threshold")), error);
    return QVariantMap { { QStringLiteral("threshold"), displayThreshold() },
        { QStringLiteral("unchanged"), !stored } };
}

QVariant SpatialDocument::applyGroupCreate(const QVariantMap &arguments, QString &error)
{
    const QString name = arguments.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        error = QStringLiteral("invalid_name");
        return {};
    }
    SpatialNode group;
    group.id = nextId(QStringLiteral("group"));
    group.creationId = idCounter;
    group.name = name;
    groupIds.append(group.id);
    nodes.insert(group.id, group);
    setSelectedId(group.id);
    return group.id;
}

} // namespace tessary::spatial

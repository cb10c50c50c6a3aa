// The executor: routes an accepted command by its name to the handler of its
// domain, or carries it out here. Runs inside the dispatcher, which has done
// every check and keeps the books; a failure writes its code into `error` and
// returns an invalid value.
//
// The order of the steps matters: the history, project, source, region and
// translation commands are routed before the guard of source-backed layers;
// everything after the guard has passed it.

#include "spatial/document/spatialdisplaysettings.h"
#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

namespace {

bool startsWith(const QString &name, const char *prefix)
{
    return name.startsWith(QLatin1String(prefix));
}

bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

} // namespace

QVariant SpatialDocument::applyCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    if (name == QLatin1String("spatial.display.setThreshold"))
        return applyDisplayThreshold(arguments, error);
    if (startsWith(name, "spatial.history."))
        return applyHistoryStep(name, arguments, error);
    if (startsWith(name, "spatial.project."))
        return applyProjectCommand(name, arguments, error);
    if (startsWith(name, "spatial.source.") || name == QLatin1String("spatial.attributes.export")
        || name == QLatin1String("spatial.feature.export"))
        return applySourceCommand(name, arguments, error);
    if (isOneOf(name, { "spatial.selection.set", "spatial.selection.region" })
        && arguments.value(QStringLiteral("append")).toBool() && arguments.value(QStringLiteral("toggle")).toBool()) {
        error = QStringLiteral("conflicting_selection_modes");
        return {};
    }
    if (startsWith(name, "spatial.selection.region"))
        return applyRegionSelectionCommand(name, arguments, error);
    if (startsWith(name, "spatial.feature.translate"))
        return applyTranslationCommand(name, arguments, error);

    error = checkSourceLayerCommand(name, arguments);
    if (!error.isEmpty())
        return {};

    if (isOneOf(name,
            { "spatial.node.style", "spatial.layer.style", "spatial.features.style", "spatial.feature.batchStyle",
                "spatial.layer.randomizeColors", "spatial.feature.context", "spatial.feature.order" }))
        return applyStyleCommand(name, arguments, error);
    if (startsWith(name, "spatial.symbol."))
        return applySymbolCommand(name, arguments, error);
    if ((startsWith(name, "spatial.layer.") && name != QLatin1String("spatial.layer.create"))
        || isOneOf(name, { "spatial.feature.labels", "spatial.feature.batchLabels" }))
        return applyLayerCommand(name, arguments, error);
    if (startsWith(name, "spatial.attributes."))
        return applyAttributeCommand(name, arguments, error);
    if (startsWith(name, "spatial.business."))
        return applyBusinessCommand(name, arguments, error, false);
    if (startsWith(name, "spatial.attributeTemplate."))
        return applyCatalogCommand(name, arguments, error, false);

    const QString id = arguments.value(QStringLiteral("id")).toString();
    if (name == QLatin1String("spatial.external.import"))
        return applyExternalImport(arguments, error);
    if (name == QLatin1String("spatial.group.create"))
        return applyGroupCreate(arguments, error);
    if (name == QLatin1String("spatial.group.delete"))
        return applyGroupDelete(id, error);
    if (name == QLatin1String("spatial.layer.create"))
        return applyLayerCreate(arguments, error);
    if (name == QLatin1String("spatial.feature.create"))
        return applyFeatureCreate(arguments, error);
    if (name == QLatin1String("spatial.feature.batchCreate"))
        return applyFeatureBatchCreate(arguments, error);

    if (isOneOf(name, { "spatial.feature.updateGeometry", "spatial.feature.updateCurve", "spatial.feature.move" }))
        return applyGeometryCommand(name, id, arguments, error);
    bool handled = false;
    QVariant value = applyEditingCommand(name, id, arguments, error, handled);
    if (handled)
        return value;
    if (isOneOf(name,
            { "spatial.selection.copy", "spatial.selection.cut", "spatial.selection.paste",
                "spatial.selection.delete" }))
        return applyClipboardCommand(name, arguments, error);
    if (startsWith(name, "spatial.quickTemplate.category."))
        return applyQuickTemplateCategoryCommand(name, arguments, error);
    if (isOneOf(name,
            { "spatial.resource.save", "spatial.resource.remove", "spatial.style.apply", "spatial.template.use" }))
        return applyResourceCommand(name, id, arguments, error);

    error = QStringLiteral("unknown_command");
    return {};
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

} // namespace tessary::spatial

// Copy, cut, paste and delete of the selected features. Copy and cut only
// fill the feature clipboard (a cut marks its features; the paste that uses
// it removes them), so neither enters the undo history; delete and paste do.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyClipboardCommand(const QString &name, const QVariantMap &, QString &error)
{
    // Filling and pasting the feature clipboard belong to the feature editing
    // code, which is not part of the document yet.
    if (name == QLatin1String("spatial.selection.paste")) {
        error = QStringLiteral("command_not_available:") + name;
        return {};
    }
    if (selectedFeatureList.isEmpty()) {
        error = QStringLiteral("empty_selection");
        return {};
    }
    if (name == QLatin1String("spatial.selection.delete")) {
        removeSelectedFeatures();
        return true;
    }
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial

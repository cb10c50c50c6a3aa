#pragma once

#include "spatial/core/spatialnode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>

// The feature clipboard's checks and the planning of a paste. The document
// holds the clipboard; these functions read it and the document through the
// lookups they are handed and answer updated copies of the target layers and
// the pasted features, without changing anything. The document commits them.
namespace tessary::spatial {

// Whether `layer` can take `features`: a vector layer (not a raster source)
// whose geometry kind accepts each feature's, and, when it is source-backed,
// no text feature among them. An empty list passes every vector layer.
bool layerAcceptsPaste(const SpatialNode *layer, const QList<SpatialNode> &features);

// The definition of a field a paste adds under `name`, made from the source
// field's descriptor: its type ("String" when none), label, unit, default,
// the text length (255 when none, 65535 for 0) and a real number's
// precision.
QVariantMap pastedFieldDefinition(const QVariantMap &descriptor, const QString &name);

// Whether the document's node `current` of a cut feature is still what the
// clipboard copied: place, creation number, geometry (fuzzy), every source
// part, construction, attributes, name, text, look, visibility, labels and
// business records. Children, layer members and check states do not count.
bool unchangedSinceCopy(const SpatialNode &current, const SpatialNode &copy);

// What a paste reads.
struct PasteInput
{
    const QList<SpatialNode> &features;
    // One snapshot per source layer: its "fields" hold the field descriptors
    // by name, "style" the symbol it was drawn with.
    const QHash<QString, SpatialNode> &layers;
    bool cut = false;
    quint64 clipboardRevision = 0;
    quint64 documentRevision = 0;
    std::function<const SpatialNode *(const QString &)> lookup;
    // The layer's field descriptors, or an empty list with the code.
    std::function<QVariantList(const QString &, QString &)> descriptors;
};

// What a successful paste would write: the updated target layers and the new
// features (without ids), in clipboard order.
struct PastePlan
{
    QList<SpatialNode> features;
    QHash<QString, SpatialNode> layers;
};

// Plans a paste with the arguments "layerId", "clipboardRevision",
// "mappings", "preserveStyle" and "includeBusiness". `summary` is filled as
// far as the checks got, also on failure. False with the first failing code
// in `error`.
bool planPaste(
    const PasteInput &input, const QVariantMap &arguments, PastePlan &plan, QVariantMap &summary, QString &error);

} // namespace tessary::spatial

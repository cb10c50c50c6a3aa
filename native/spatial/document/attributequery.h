#pragma once

#include <QString>
#include <QVariantList>

namespace tessary {
class EventBreather;
}

namespace tessary::spatial {

class SpatialDocument;

// The schema view of a layer's attribute fields, for the attribute schema
// commands and editors, the clipboard, the command protocol and the
// assistant: one map per field in field order with "name", "oldName",
// "type", "label", "defaultValue" and, by type, "length", "precision" and
// "unit". Types come from the layer's defaults, the values of the features
// it holds in the document (never those of a source cache) and the field
// definitions, which win.
//
// Pass `error` empty. On failure the list is empty and `error` holds
// "wrong_thread" (not on the document's thread), "layer_not_found" or
// "invalid_layer_field_count" (more than 256 field names). A command that
// keeps the interface painting passes its `breather`, stepped once a feature.
QVariantList attributeFieldDescriptors(
    const SpatialDocument &document, const QString &layerId, QString &error, EventBreather *breather = nullptr);

} // namespace tessary::spatial

// The content side of SpatialSymbolEditor: the draft's layer list and active
// layer, the style-field catalogue, shape choices and presets, the input of
// style values with their checks, and pictures loaded from files.

#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/editors/symbolstylecatalog.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"
#include "spatial/symbols/symbolsources.h"

#include <QRegularExpression>
#include <cmath>

namespace tessary::spatial {

namespace {

// Enforced by addLayer, whose message spells out the number, so both have to change together.
constexpr int kMaxLayers = 16;

// The keys setValue accepts while the draft has a target. Name, groupId, tags and geometry are
// absent, so such a draft cannot change them through setValue.
const QStringList &targetKeys()
{
    static const QStringList keys { QStringLiteral("fill"), QStringLiteral("stroke"), QStringLiteral("width"),
        QStringLiteral("size"), QStringLiteral("rotation"), QStringLiteral("opacity"), QStringLiteral("spacing"),
        QStringLiteral("shape"), QStringLiteral("shown"), QStringLiteral("outlineStyle"), QStringLiteral("fillOpacity"),
        QStringLiteral("strokeOpacity"), QStringLiteral("offsetX"), QStringLiteral("offsetY"),
        QStringLiteral("sourceKind") };
    return keys;
}

// Splits at the ASCII and the full-width comma. Empty parts are dropped, but spaces and duplicates
// stay: "road, river，，lake" gives "road", " river" and "lake".
QStringList splitTags(const QString &text)
{
    QStringList tags;
    for (const QString &part : text.split(QRegularExpression(QStringLiteral("[,，]")), Qt::SkipEmptyParts))
        tags.append(part);
    return tags;
}

} // namespace

// Gives the active layer the form of a symbol without layers: the entry's own keys plus that
// layer's source and style. The catalogue functions can then read any draft alike. The result is a
// copy, so edits reach the draft only through writeBack. An index out of range leaves source and
// style invalid.
QVariantMap SpatialSymbolEditor::activeLayer() const
{
    if (m_entry.isEmpty())
        return {};
    QVariantMap view = m_entry;
    view.remove(QStringLiteral("layers"));
    const QVariantList list = symbolLayers(m_entry);
    const QVariantMap layer
        = m_activeLayer >= 0 && m_activeLayer < list.size() ? list.at(m_activeLayer).toMap() : QVariantMap();
    view.insert(QStringLiteral("source"), layer.value(QStringLiteral("source")));
    view.insert(QStringLiteral("style"), layer.value(QStringLiteral("style")));
    return view;
}

QString SpatialSymbolEditor::activeShape() const
{
    return symbolLayerShape(activeLayer());
}

QVariantList SpatialSymbolEditor::layers() const
{
    if (m_entry.isEmpty())
        return {};
    const QString geometry = m_entry.value(QStringLiteral("geometry")).toString();
    const QVariantList options = symbolShapeOptions(geometry);
    const QVariantList list = symbolLayers(m_entry);
    QVariantList rows;
    // Rows run from the last stored layer to the first, while index keeps the stored position:
    // three layers give 2, 1, 0. Callers must pass that index, not the row number, to selectLayer,
    // moveLayer and setLayerEnabled.
    for (qsizetype index = list.size() - 1; index >= 0; --index) {
        const QVariantMap layer = list.at(index).toMap();
        // The geometry is included because symbolLayerShape recognises built-in markers only on
        // points.
        const QVariantMap symbol { { QStringLiteral("geometry"), geometry },
            { QStringLiteral("source"), layer.value(QStringLiteral("source")) },
            { QStringLiteral("style"), layer.value(QStringLiteral("style")) } };
        const QString shape = symbolLayerShape(symbol);
        QString name;
        for (const QVariant &option : options) {
            if (!shape.isEmpty() && option.toMap().value(QStringLiteral("id")).toString() == shape)
                name = option.toMap().value(QStringLiteral("name")).toString();
        }
        // A layer whose shape has no option is named after its source kind; every kind other than
        // image gets the SVG name.
        if (name.isEmpty())
            name = layer.value(QStringLiteral("source")).toMap().value(QStringLiteral("kind")).toString() == u"image"
                ? QStringLiteral("图片符号")
                : QStringLiteral("SVG 符号");
        rows.append(QVariantMap { { QStringLiteral("index"), int(index) }, { QStringLiteral("name"), name },
            { QStringLiteral("enabled"), layer.value(QStringLiteral("enabled"), true).toBool() },
            { QStringLiteral("symbol"), symbol } });
    }
    return rows;
}

// While the draft is mixed, the active layer's catalogue is cut down to m_commonKeys, matching the
// keys setValue lets through in that state.
QVariantList SpatialSymbolEditor::styleFields() const
{
    const QVariantList catalogue = styleFieldCatalogue(activeLayer());
    if (!mixed())
        return catalogue;
    QVariantList fields;
    for (const QVariant &field : catalogue) {
        if (m_commonKeys.contains(field.toMap().value(QStringLiteral("key")).toString()))
            fields.append(field);
    }
    return fields;
}

// Empty while mixed, as are the presets. setValue compares this list before and after an edit to
// see whether the controls changed.
QVariantList SpatialSymbolEditor::shapeOptions() const
{
    if (mixed() || m_entry.isEmpty())
        return {};
    return symbolShapeOptions(m_entry.value(QStringLiteral("geometry")).toString());
}

QVariantList SpatialSymbolEditor::presets() const
{
    if (mixed() || m_entry.isEmpty())
        return {};
    return symbolPresets(m_entry.value(QStringLiteral("geometry")).toString());
}

QStringList SpatialSymbolEditor::availableStyleKeys() const
{
    if (mixed())
        return m_commonKeys;
    if (m_entry.isEmpty())
        return {};
    return layerStyleKeys(activeLayer());
}

// The counterpart of activeLayer. Only source and style are taken from the view, so a changed
// name, tags or geometry in it would be lost; setValue writes those straight into m_entry.
void SpatialSymbolEditor::writeBack(const QVariantMap &view)
{
    // The presence of the layers key decides where the values live: in the active list element or
    // at the top level of the entry.
    if (m_entry.contains(QStringLiteral("layers"))) {
        QVariantList list = symbolLayers(m_entry);
        if (m_activeLayer >= 0 && m_activeLayer < list.size()) {
            QVariantMap layer = list.at(m_activeLayer).toMap();
            layer.insert(QStringLiteral("source"), view.value(QStringLiteral("source")));
            layer.insert(QStringLiteral("style"), view.value(QStringLiteral("style")));
            list[m_activeLayer] = layer;
            setSymbolLayers(m_entry, list);
        }
    } else {
        m_entry.insert(QStringLiteral("source"), view.value(QStringLiteral("source")));
        m_entry.insert(QStringLiteral("style"), view.value(QStringLiteral("style")));
    }
    emit layerListChanged();
}

// With endEdit false the list is only stored, and the caller must clear inheritance and emit the
// signals itself, as setLayerEnabled does.
void SpatialSymbolEditor::storeLayers(const QVariantList &list, bool endEdit)
{
    setSymbolLayers(m_entry, list);
    if (!endEdit)
        return;
    m_inherited = false;
    m_feedback.clear();
    emit layerListChanged();
    emit controlsChanged();
    emit changed();
}

// Each accepted key edits either m_entry or the local view and style, and the shared tail then
// writes the view back and emits the signals. A refused colour or number returns before the tail,
// so the stored style keeps its last good value while m_invalidKeys holds the key. That mark
// blocks selecting, adding, removing and moving layers.
void SpatialSymbolEditor::setValue(const QString &key, const QVariant &value)
{
    if (m_entry.isEmpty() || !onOwnThread())
        return;
    if (mixed() && !m_commonKeys.contains(key))
        return;
    const QString geometry = m_entry.value(QStringLiteral("geometry")).toString();
    const QString text = value.toString();
    // A marker id is not among the basic shapes, so it has to be recognised before the shape check
    // below would turn it away.
    const bool markerChoice = key == u"shape" && geometry == u"point" && builtinMarkerIds().contains(text);
    if (key == u"shape" && !markerChoice && !symbolShapes(geometry).contains(text))
        return;
    if (!m_target.isEmpty()) {
        if (!targetKeys().contains(key))
            return;
        m_inherited = false;
    }
    m_touchedKeys.remove(QStringLiteral("inherit"));
    // Visibility is kept in m_shown, outside the symbol, so it needs no write-back and no
    // comparison of the controls.
    if (key == u"shown") {
        m_shown = value.toBool();
        if (selectionDraft())
            m_touchedKeys.insert(key);
        emit changed();
        return;
    }

    m_feedback.clear();
    // Taken before the edit so that the tail emits controlsChanged only when the offered controls
    // differ. Turning a polygon from solid to hatch adds spacing and emits it; a new width does
    // not.
    const QVariantList fieldsBefore = styleFields();
    const QVariantList shapesBefore = shapeOptions();
    // The new input replaces the refused one; the checks below set the mark again if it is refused
    // too.
    m_invalidKeys.remove(key);
    QVariantMap view = activeLayer();
    QVariantMap style = view.value(QStringLiteral("style")).toMap();
    double minimum = 0;
    double maximum = 0;
    if (key == u"outlineStyle" && (text == u"solid" || text == u"dash" || text == u"dot")) {
        style.insert(key, text);
    } else if (key == u"name" || key == u"groupId") {
        m_entry.insert(key, text);
    } else if (key == u"tags") {
        m_entry.insert(key, splitTags(text));
    } else if (key == u"geometry" && !symbolShapes(text).isEmpty()) {
        // Shapes belong to a geometry, so each basic layer falls back to the first shape of the
        // new one. Layers with an SVG or picture source keep it.
        const QString firstShape = symbolShapes(text).constFirst();
        m_entry.insert(key, text);
        QVariantList list = symbolLayers(m_entry);
        for (QVariant &entry : list) {
            QVariantMap layer = entry.toMap();
            QVariantMap source = layer.value(QStringLiteral("source")).toMap();
            if (source.value(QStringLiteral("kind")).toString() == u"basic") {
                source.insert(QStringLiteral("shape"), firstShape);
                layer.insert(QStringLiteral("source"), source);
                entry = layer;
            }
        }
        if (m_entry.contains(QStringLiteral("layers")))
            setSymbolLayers(m_entry, list);
        else
            m_entry.insert(QStringLiteral("source"), list.constFirst().toMap().value(QStringLiteral("source")));
        // The view was read before the change and still holds the old source; writing it back
        // without this second read would undo the new shape.
        view = activeLayer();
        style = view.value(QStringLiteral("style")).toMap();
    } else if (key == u"sourceKind" && text == u"basic") {
        const QStringList shapes = symbolShapes(geometry);
        view.insert(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), text },
                { QStringLiteral("shape"), shapes.isEmpty() ? QString() : shapes.first() } });
    } else if (key == u"sourceKind" && (text == u"svg" || text == u"image")) {
        view.insert(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), text }, { QStringLiteral("name"), QString() } });
    } else if (markerChoice) {
        // A marker brings its whole style along. No earlier value survives, so every refused input
        // is settled and all marks are cleared, not just the one for shape.
        const QVariantMap marker = builtinMarker(text);
        view.insert(QStringLiteral("source"), marker.value(QStringLiteral("source")));
        style = marker.value(QStringLiteral("style")).toMap();
        m_invalidKeys.clear();
    } else if (key == u"shape") {
        // Offsets taken over with a marker's style are not carried to a basic shape. The other
        // style values stay.
        if (builtinMarkerIds().contains(symbolLayerShape(view))) {
            style.insert(QStringLiteral("offsetX"), 0.0);
            style.insert(QStringLiteral("offsetY"), 0.0);
        }
        view.insert(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), QStringLiteral("basic") }, { QStringLiteral("shape"), text } });
    } else if (key == u"fill" || key == u"stroke") {
        if (!isStyleColour(text)) {
            m_invalidKeys.insert(key);
            setFeedback(QStringLiteral("请输入六位十六进制颜色，例如 #9298e5。"));
            return;
        }
        style.insert(key, text);
    } else if (styleNumberRange(key, minimum, maximum)) {
        bool ok = false;
        // Qt can parse "nan" as a number, and NaN passes both range comparisons, so finiteness is
        // tested separately. The limits themselves are allowed: width accepts 20 and refuses 20.5.
        const double number = value.toDouble(&ok);
        if (!ok || !std::isfinite(number) || number < minimum || number > maximum) {
            m_invalidKeys.insert(key);
            setFeedback(QStringLiteral("样式参数超出允许范围。"));
            return;
        }
        style.insert(key, number);
    } else {
        // Reached by unknown keys and by known ones with unusable text, such as an outlineStyle
        // outside solid, dash and dot. Nothing is written to the symbol.
        emit changed();
        return;
    }
    view.insert(QStringLiteral("style"), style);
    writeBack(view);
    if (selectionDraft())
        m_touchedKeys.insert(key);
    if (styleFields() != fieldsBefore || shapeOptions() != shapesBefore)
        emit controlsChanged();
    emit changed();
}

bool SpatialSymbolEditor::loadFile(const QUrl &file)
{
    if (m_entry.isEmpty() || !onOwnThread())
        return false;
    QVariantMap source;
    QString error;
    // The import runs before the draft is touched, so a failed file leaves the present source in
    // place. On success only the source is replaced and the layer keeps its style.
    if (!importSymbolFile(file, source, error)) {
        setFeedback(errorText(error));
        return false;
    }
    QVariantMap view = activeLayer();
    view.insert(QStringLiteral("source"), source);
    writeBack(view);
    m_inherited = false;
    m_feedback.clear();
    emit controlsChanged();
    emit changed();
    return true;
}

// Both names lead to the same import, which receives only the file; calling this one does not
// restrict the file to SVG.
bool SpatialSymbolEditor::loadSvg(const QUrl &file)
{
    return loadFile(file);
}

bool SpatialSymbolEditor::loadImage(const QUrl &file)
{
    return loadFile(file);
}

void SpatialSymbolEditor::selectLayer(int index)
{
    // A refused value belongs to the active layer's fields: switching layers
    // would show another layer's values under the user's unfinished input.
    if (!onOwnThread() || !m_invalidKeys.isEmpty() || index < 0 || index >= symbolLayers(m_entry).size()
        || index == m_activeLayer)
        return;
    m_activeLayer = index;
    emit controlsChanged();
    emit changed();
}

// The new layer goes to the end of the list, which layers() shows first, even when it duplicates a
// lower one: with three layers and layer 0 active, the copy becomes layer 3.
bool SpatialSymbolEditor::addLayer(bool duplicate)
{
    if (!onOwnThread() || !m_invalidKeys.isEmpty() || m_entry.isEmpty())
        return false;
    QVariantList list = symbolLayers(m_entry);
    if (list.size() >= kMaxLayers) {
        setFeedback(QStringLiteral("每个符号最多包含 16 个图层。"));
        return false;
    }
    QVariantMap layer;
    if (duplicate && m_activeLayer >= 0 && m_activeLayer < list.size()) {
        layer = list.at(m_activeLayer).toMap();
    } else {
        layer
            = symbolLayers(defaultGeometryStyle(m_entry.value(QStringLiteral("geometry")).toString())).value(0).toMap();
    }
    list.append(layer);
    // Set before storeLayers, whose signals let listeners read the active layer at once.
    m_activeLayer = int(list.size() - 1);
    storeLayers(list, true);
    return true;
}

bool SpatialSymbolEditor::removeLayer()
{
    if (!onOwnThread() || !m_invalidKeys.isEmpty() || m_entry.isEmpty())
        return false;
    QVariantList list = symbolLayers(m_entry);
    if (list.size() <= 1 || m_activeLayer < 0 || m_activeLayer >= list.size())
        return false;
    list.removeAt(m_activeLayer);
    // The index stays put, so the next layer moves into it; only removing the last one steps back.
    // Of three layers, removing index 2 activates 1, and removing index 0 leaves 0 active.
    m_activeLayer = std::min(m_activeLayer, int(list.size() - 1));
    storeLayers(list, true);
    return true;
}

bool SpatialSymbolEditor::moveLayer(int from, int to)
{
    if (!onOwnThread() || !m_invalidKeys.isEmpty() || m_entry.isEmpty())
        return false;
    QVariantList list = symbolLayers(m_entry);
    if (from < 0 || to < 0 || from >= list.size() || to >= list.size() || from == to)
        return false;
    list.move(from, to);
    // Keeps the same layer active although positions shift. Moving 0 to 2 with layer 1 active
    // makes it 0; moving 3 to 1 with layer 1 active makes it 2.
    if (m_activeLayer == from)
        m_activeLayer = to;
    else if (from < m_activeLayer && m_activeLayer <= to)
        --m_activeLayer;
    else if (to <= m_activeLayer && m_activeLayer < from)
        ++m_activeLayer;
    storeLayers(list, true);
    return true;
}

// Allowed while a refused value is pending, because neither the active layer nor its fields
// change. For the same reason the feedback stays and controlsChanged is not emitted.
void SpatialSymbolEditor::setLayerEnabled(int index, bool enabled)
{
    if (!onOwnThread() || m_entry.isEmpty())
        return;
    QVariantList list = symbolLayers(m_entry);
    if (index < 0 || index >= list.size())
        return;
    QVariantMap layer = list.at(index).toMap();
    layer.insert(QStringLiteral("enabled"), enabled);
    list[index] = layer;
    storeLayers(list, false);
    m_inherited = false;
    emit layerListChanged();
    emit changed();
}

} // namespace tessary::spatial

// The style dialog's input plan: which controls the UI-intent player must
// operate so that the dialog's confirm button commits exactly the requested
// style through applyTarget. The plan is proven on a temporary editor before
// it is answered; this editor is never changed.

#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/editors/symbolstylecatalog.h"
#include "spatial/editors/uiinputplan.h"
#include "spatial/symbols/symbolmodel.h"

namespace tessary::spatial {

namespace {

// A style's position in this list is the index styleStep sends to the styleOutline control, so the
// order carries meaning: dash is sent as 1. Text outside the list would give -1.
const QStringList &outlineStyles()
{
    static const QStringList styles { QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("dot") };
    return styles;
}

// Works on a copy and keeps the source kind, so swapping a basic shape for an SVG or picture still
// shows up as a structural difference. Sources of other kinds are left whole, since only a basic
// shape can be picked by index.
QVariantMap withoutShape(QVariantMap layer)
{
    layer.remove(QStringLiteral("style"));
    QVariantMap source = layer.value(QStringLiteral("source")).toMap();
    if (source.value(QStringLiteral("kind")).toString() == u"basic") {
        source.remove(QStringLiteral("shape"));
        layer.insert(QStringLiteral("source"), source);
    }
    return layer;
}

// What the dialog's controls cannot change: everything but the style values
// and the basic shape of the first layer.
QVariantMap structureOf(const QVariantMap &symbol)
{
    // The top level is stripped as well as the first layer, because a symbol without a layers list
    // keeps its source and style there. Everything else, an id included, stays in the comparison,
    // so two symbols that differ only in id count as different.
    QVariantMap structure = withoutShape(symbol);
    if (structure.contains(QStringLiteral("layers"))) {
        QVariantList layers = structure.value(QStringLiteral("layers")).toList();
        if (!layers.isEmpty())
            layers[0] = withoutShape(layers.first().toMap());
        structure.insert(QStringLiteral("layers"), layers);
    }
    return structure;
}

// The same rules as layerStyleKeys, but without shown, which the plan answers separately, and with
// outlineStyle for polygons. A line of shape dash gets stroke but no fill; a casing line gets
// both.
QStringList plannableKeys(const QVariantMap &symbol)
{
    const QString geometry = symbol.value(QStringLiteral("geometry")).toString();
    const QVariantMap source = symbol.value(QStringLiteral("source")).toMap();
    QStringList keys;
    for (const QVariant &field : styleFieldCatalogue(symbol))
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    if (geometry != u"point" || source.value(QStringLiteral("kind")).toString() == u"basic") {
        keys.append(QStringLiteral("stroke"));
        if (geometry != u"line" || source.value(QStringLiteral("shape")).toString() == u"casing")
            keys.append(QStringLiteral("fill"));
    }
    if (geometry == u"polygon")
        keys.append(QStringLiteral("outlineStyle"));
    return keys;
}

// Control names are built from the key, so width becomes styleNumber-width and fill becomes
// styleColor-fill. Only the outline is sent as an index instead of a value.
QVariantMap styleStep(const QString &key, const QVariant &value)
{
    if (key == u"outlineStyle")
        return uiInputStep(
            QStringLiteral("choose"), QStringLiteral("styleOutline"), int(outlineStyles().indexOf(value.toString())));
    if (key == u"fill" || key == u"stroke")
        return uiInputStep(QStringLiteral("fill"), QStringLiteral("styleColor-") + key, value);
    return uiInputStep(QStringLiteral("fill"), QStringLiteral("styleNumber-") + key, value);
}

} // namespace

QVariantMap SpatialSymbolEditor::styleInputPlan(const QVariantMap &prepared) const
{
    const QVariantMap refused = errorResult(QStringLiteral("ui_style_not_editable"));
    // A plan holds only for the revision the draft was started from. The active layer must be the
    // first, because structureOf releases only that layer's style and shape. bound() is tested
    // before m_bound is dereferenced.
    if (!bound() || !onOwnThread() || m_baseRevision != qint64(m_bound->revision()) || m_target.isEmpty()
        || m_activeLayer != 0)
        return refused;
    // Inheriting needs no symbol, so this is answered before the symbol is read and normalized.
    if (prepared.value(QStringLiteral("inherit")).toBool())
        return { { QStringLiteral("ok"), true }, { QStringLiteral("inherit"), true } };

    QVariantMap requested;
    QVariantMap reference;
    QString error;
    if (!normalizeSymbol(prepared.value(QStringLiteral("symbol")).toMap(), requested, error)
        || !normalizeSymbol(m_entry, reference, error))
        return refused;
    const bool shown = prepared.value(QStringLiteral("shown"), true).toBool();
    QVariantMap answer { { QStringLiteral("ok"), true }, { QStringLiteral("inherit"), false },
        { QStringLiteral("shown"), shown } };

    const QString symbolId = prepared.value(QStringLiteral("symbolId")).toString();
    const QString requestedId = requested.value(QStringLiteral("id")).toString();
    // The controls cannot change the structure, so such a request must start from a library
    // symbol. That symbol has to match the requested structure, and a given symbolId must equal
    // the id inside the requested symbol.
    if (!symbolId.isEmpty() || structureOf(requested) != structureOf(reference)) {
        if (!symbolId.isEmpty() && symbolId != requestedId)
            return refused;
        QVariantMap library;
        if (!normalizeSymbol(m_bound->symbolDetails(requestedId), library, error)
            || structureOf(library) != structureOf(requested))
            return refused;
        // From here on differences are measured against the library symbol, because the proof
        // chooses it before any value is set.
        reference = library;
        const QString name = library.value(QStringLiteral("name")).toString();
        answer.insert(QStringLiteral("symbolId"), library.value(QStringLiteral("id")).toString());
        answer.insert(QStringLiteral("symbolName"),
            name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')) ? QString() : name);
    }

    const QVariantMap requestedSource = requested.value(QStringLiteral("source")).toMap();
    if (requestedSource != reference.value(QStringLiteral("source")).toMap()) {
        if (requestedSource.value(QStringLiteral("kind")).toString() != u"basic")
            return refused;
        answer.insert(QStringLiteral("shapeIndex"),
            int(symbolShapes(requested.value(QStringLiteral("geometry")).toString())
                    .indexOf(requestedSource.value(QStringLiteral("shape")).toString())));
    }

    const QStringList allowed = plannableKeys(requested);
    const QVariantMap requestedStyle = requested.value(QStringLiteral("style")).toMap();
    const QVariantMap referenceStyle = reference.value(QStringLiteral("style")).toMap();
    QVariantList values;
    QStringList changedKeys;
    // Only values that differ from the reference become steps; a key the reference lacks counts as
    // different. Keys that only the reference has are not visited here, but they make the final
    // comparison fail.
    for (auto it = requestedStyle.constBegin(); it != requestedStyle.constEnd(); ++it) {
        if (referenceStyle.contains(it.key()) && referenceStyle.value(it.key()) == it.value())
            continue;
        if (!allowed.contains(it.key()))
            return refused;
        values.append(styleStep(it.key(), it.value()));
        changedKeys.append(it.key());
    }

    // The proof: the same inputs on a fresh draft of the same node.
    SpatialSymbolEditor proof;
    proof.setDocument(m_bound);
    if (!proof.beginTarget(m_target.value(QStringLiteral("id")).toString()))
        return refused;
    // The symbol comes first, then the shape, then the values: shape and values were worked out as
    // differences from the chosen symbol and would mean something else on another starting point.
    if (answer.contains(QStringLiteral("symbolId"))) {
        if (!proof.chooseSymbol(answer.value(QStringLiteral("symbolId")).toString()))
            return refused;
    } else if (proof.inherited()) {
        proof.resetStyle();
    }
    if (answer.contains(QStringLiteral("shapeIndex")))
        proof.setValue(QStringLiteral("shape"), requestedSource.value(QStringLiteral("shape")));
    for (const QString &key : std::as_const(changedKeys))
        proof.setValue(key, requestedStyle.value(key));
    proof.setValue(QStringLiteral("shown"), shown);
    QVariantMap reached;
    // setValue reports nothing to its caller, so a refused value is found through m_invalidKeys
    // and an ignored one through the comparison of whole normalized symbols. The shown flag is not
    // part of that comparison.
    if (!proof.m_invalidKeys.isEmpty() || !normalizeSymbol(proof.m_entry, reached, error) || reached != requested)
        return refused;
    answer.insert(QStringLiteral("values"), values);
    return answer;
}

} // namespace tessary::spatial

// The label dialog's input plan: the clicks, texts, choices and toggles on
// the dialog's named controls that turn the editor's settings into the
// requested ones. Every step is simulated on a scratch editor, and the plan
// is answered only when the scratch editor ends exactly at the request.

#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/editors/uiinputplan.h"
#include "spatial/labels/labelsettings.h"

namespace tessary::spatial {

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Numbers are compared by value whatever their types, so an integer 12 equals a double 12.0
    // and needs no input step.
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    return a == b;
}

// How many regions can be typed into for a fixed layout; any name other than the first two gives
// 3. The list layout is planned row by row and does not use this.
int editableRegions(const QString &layout)
{
    if (layout == u"single")
        return 1;
    if (layout == u"two")
        return 2;
    return 3;
}

} // namespace

// Takes over the settings and the context they belong to, but not the tracked document or the
// samples, so a scratch editor works on values alone.
void SpatialLabelEditor::copyStateFrom(const SpatialLabelEditor &other)
{
    m_details = other.m_details;
    m_live = other.m_live;
    m_saved = other.m_saved;
    m_contextId = other.m_contextId;
    m_featureMode = other.m_featureMode;
}

QVariantMap SpatialLabelEditor::labelInputPlan(const QVariantMap &arguments) const
{
    const QVariantMap refused = errorResult(QStringLiteral("ui_label_not_editable"));
    // A plan is valid only from a known starting point: no unsaved changes, no open expression
    // page, the same layer, and a document that has not moved on since the details were read.
    if (!tracked() || !onOwnThread() || dirty() || m_expressionEditing
        || arguments.value(QStringLiteral("layerId")).toString() != m_contextId
        || qint64(m_tracked->revision()) != m_detailsRevision)
        return refused;
    const QVariantMap requested = arguments.value(QStringLiteral("settings")).toMap();
    if (!validateLabelSettings(requested, fieldKeys()).isEmpty())
        return refused;
    // Settings that differ only in form need no input, so the answer is a success with an empty
    // list.
    if (normalizeLabelSettings(requested) == normalizeLabelSettings(m_live))
        return { { QStringLiteral("ok"), true }, { QStringLiteral("inputs"), QVariantList() } };

    SpatialLabelEditor scratch;
    scratch.copyStateFrom(*this);
    QVariantList steps;
    bool failed = false;
    // Reads the scratch editor, not this one, so each decision below takes the effects of the
    // earlier steps into account.
    auto now = [&scratch](const QString &key) { return scratch.currentSettings().value(key); };
    auto click = [&steps](const QString &target) { steps.append(uiInputStep(QStringLiteral("click"), target)); };
    // Like `fill` and `choose`, this records a step and applies it to the scratch editor together.
    // Doing only one of the two would let the plan drift from the state it is checked against.
    auto checked = [&](const QString &key, bool wanted) {
        if (now(key).toBool() == wanted)
            return;
        steps.append(uiInputStep(QStringLiteral("checked"), QStringLiteral("label-") + key, wanted));
        scratch.setValue(key, wanted);
    };
    auto fill = [&](const QString &key) {
        const QVariant value = requested.value(key);
        if (sameValue(now(key), value))
            return;
        steps.append(uiInputStep(QStringLiteral("fill"), QStringLiteral("label-") + key, value));
        scratch.setValue(key, value);
    };
    auto choose = [&](const QString &key, const QStringList &choices) {
        const QVariant value = requested.value(key);
        // Tested before the lookup, so a present value that is not among the choices is accepted
        // as long as it stays.
        if (now(key) == value)
            return;
        // The step carries the position in the list, not the text, so `choices` must be in the
        // order of the control's entries. A missing choice only sets `failed`; the refusal comes
        // at the end.
        const qsizetype index = choices.indexOf(value.toString());
        if (index < 0) {
            failed = true;
            return;
        }
        steps.append(uiInputStep(QStringLiteral("choose"), QStringLiteral("label-") + key, int(index)));
        scratch.setValue(key, value);
    };

    // Switched on for the duration and set to the requested state by the last step. If it is off
    // and should stay off, the plan turns it on here and off again there; if it is on and should
    // go off, only the last step is recorded.
    checked(QStringLiteral("enabled"), true);
    // Done before the expression test, which reads the source that this leaves behind.
    if (now(QStringLiteral("field")) != requested.value(QStringLiteral("field"))) {
        click(QStringLiteral("labelSourceField"));
        scratch.setValue(QStringLiteral("source"), QStringLiteral("field"));
        QStringList keys;
        for (const QVariant &field : m_details.value(QStringLiteral("fields")).toList())
            keys.append(field.toMap().value(QStringLiteral("key")).toString());
        choose(QStringLiteral("field"), keys);
    }

    const QString layout = requested.value(QStringLiteral("layout")).toString();
    const QStringList regions = requested.value(QStringLiteral("regions")).toStringList();
    // The expression page is needed for another layout, for other region texts, or to move the
    // source to an expression even when the texts are the same.
    const bool expressionPage = layout != now(QStringLiteral("layout")).toString()
        || regions != now(QStringLiteral("regions")).toStringList()
        || (requested.value(QStringLiteral("source")).toString() == u"expression"
            && now(QStringLiteral("source")).toString() != u"expression");
    if (expressionPage) {
        click(QStringLiteral("labelExpressionOpen"));
        scratch.beginExpression();
        // The layout comes first, and the regions are read again afterwards, because the steps
        // below must start from whatever regions the new layout leaves.
        if (layout != now(QStringLiteral("layout")).toString()) {
            static const QStringList layouts { QStringLiteral("single"), QStringLiteral("two"), QStringLiteral("three"),
                QStringLiteral("vertical"), QStringLiteral("list") };
            if (!layouts.contains(layout))
                return refused;
            steps.append(uiInputStep(QStringLiteral("layout"), QString(), layout));
            scratch.setValue(QStringLiteral("layout"), layout);
        }
        if (layout == u"list") {
            // Going from two rows to four takes two clicks on the add button. Each one is
            // simulated, so a row the editor will not add refuses the plan.
            while (now(QStringLiteral("regions")).toStringList().size() < regions.size()) {
                click(QStringLiteral("labelAddRow"));
                if (scratch.addRow() < 0)
                    return refused;
            }
            while (now(QStringLiteral("regions")).toStringList().size() > regions.size()) {
                // Rows leave from the end, so the numbers of the remaining ones stay valid: four
                // rows cut to two removes row 3, then row 2.
                const int last = int(now(QStringLiteral("regions")).toStringList().size()) - 1;
                click(QStringLiteral("labelRemoveRow-") + QString::number(last));
                if (scratch.removeRow(last) < 0)
                    return refused;
            }
            // This second editor receives no steps; it only lends `rowParts` the requested
            // settings, so that a region is split into name and value by the editor's own rule.
            SpatialLabelEditor wanted;
            wanted.m_live = requested;
            for (int row = 0; row < regions.size(); ++row) {
                if (now(QStringLiteral("regions")).toStringList().value(row) == regions.at(row))
                    continue;
                const QVariantMap parts = wanted.rowParts(row);
                const QString name = parts.value(QStringLiteral("name")).toString();
                const QString value = parts.value(QStringLiteral("value")).toString();
                for (const QString &text : { name, value }) {
                    // A line break in either text refuses the whole request.
                    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                        return refused;
                }
                steps.append(
                    uiInputStep(QStringLiteral("fill"), QStringLiteral("labelListName-") + QString::number(row), name));
                steps.append(
                    uiInputStep(QStringLiteral("fill"), QStringLiteral("labelListRow-") + QString::number(row), value));
                scratch.setRow(row, name, value);
            }
        } else {
            const QStringList current = now(QStringLiteral("regions")).toStringList();
            // A fixed layout has no steps for adding or removing regions, so the count must
            // already match.
            if (current.size() != regions.size())
                return refused;
            for (int region = 0; region < regions.size(); ++region) {
                if (current.at(region) == regions.at(region))
                    continue;
                // A region without an input may stay as it is but cannot be altered. With the
                // layout "two", a difference in a third region refuses the plan.
                if (region >= editableRegions(layout))
                    return refused;
                // The same input serves each region, so the region has to be selected before the
                // text is filled in.
                click(QStringLiteral("labelRegion-") + QString::number(region));
                steps.append(
                    uiInputStep(QStringLiteral("fill"), QStringLiteral("labelExpressionInput"), regions.at(region)));
                scratch.setRegion(region, regions.at(region));
            }
        }
        // The scratch editor has to accept the expressions before the click on save is recorded.
        if (!scratch.endExpression(true))
            return refused;
        click(QStringLiteral("labelSave"));
    }
    // Covers a return from an expression to the field when the field itself is unchanged; a
    // changed field has already switched the source above.
    if (requested.value(QStringLiteral("source")).toString() == u"field"
        && now(QStringLiteral("source")).toString() != u"field") {
        click(QStringLiteral("labelSourceField"));
        scratch.setValue(QStringLiteral("source"), QStringLiteral("field"));
    }

    choose(QStringLiteral("font"),
        { QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"), QStringLiteral("SimHei"),
            QStringLiteral("Arial") });
    fill(QStringLiteral("size"));
    fill(QStringLiteral("color"));
    fill(QStringLiteral("opacity"));
    for (const char *key : { "bold", "italic", "underline", "strike" })
        checked(QString::fromLatin1(key), requested.value(QString::fromLatin1(key)).toBool());

    const QStringList outlineKeys { QStringLiteral("outlineColor"), QStringLiteral("outlineWidth"),
        QStringLiteral("outlineOpacity") };
    bool outlineDiffers = false;
    // `fill` cannot decide this alone: the outline has to be on before the first field is filled,
    // so the differences are looked for beforehand.
    for (const QString &key : outlineKeys)
        outlineDiffers = outlineDiffers || !sameValue(now(key), requested.value(key));
    if (outlineDiffers) {
        // The outline fields are enabled only while the outline is on.
        checked(QStringLiteral("outline"), true);
        for (const QString &key : outlineKeys)
            fill(key);
    }
    // Restores the requested state: an outline that is off and stays off, but gets a new width, is
    // turned on, filled and turned off again.
    checked(QStringLiteral("outline"), requested.value(QStringLiteral("outline")).toBool());

    // The page is opened even if nothing on it changes, and the click has no effect on the scratch
    // editor.
    click(QStringLiteral("labelPage-1"));
    choose(QStringLiteral("position"),
        { QStringLiteral("top-right"), QStringLiteral("top"), QStringLiteral("right"), QStringLiteral("bottom"),
            QStringLiteral("left"), QStringLiteral("center") });
    choose(QStringLiteral("direction"), { QStringLiteral("horizontal"), QStringLiteral("vertical") });
    fill(QStringLiteral("rotation"));
    fill(QStringLiteral("offsetX"));
    fill(QStringLiteral("offsetY"));
    const QVariant anchor = requested.value(QStringLiteral("anchor"));
    if (!sameValue(now(QStringLiteral("anchor")), anchor)) {
        // The control numbers run opposite to the anchor values: anchor 0 is control 8, 4 is 4,
        // and 8 is 0.
        click(QStringLiteral("label-anchorDirection-") + QString::number(8 - anchor.toInt()));
        // Written straight into the scratch settings, not through `setValue`.
        scratch.current().insert(QStringLiteral("anchor"), anchor);
    }
    if (!sameValue(now(QStringLiteral("scaleMin")), requested.value(QStringLiteral("scaleMin")))
        || !sameValue(now(QStringLiteral("scaleMax")), requested.value(QStringLiteral("scaleMax")))) {
        // The range fields are enabled only while the range is on.
        checked(QStringLiteral("scaleEnabled"), true);
        // One differing bound is enough to get here; `fill` leaves out the one that already
        // matches.
        fill(QStringLiteral("scaleMin"));
        fill(QStringLiteral("scaleMax"));
    }
    checked(QStringLiteral("scaleEnabled"), requested.value(QStringLiteral("scaleEnabled")).toBool());
    // Comes last because the first step may have switched the label on only for the time of the
    // plan.
    checked(QStringLiteral("enabled"), requested.value(QStringLiteral("enabled")).toBool());

    // The proof of the plan: a value that the scratch editor adjusted or did not take shows up as
    // a difference, and the whole plan is refused instead of being answered in part.
    if (failed || normalizeLabelSettings(requested) != normalizeLabelSettings(scratch.currentSettings()))
        return refused;
    return { { QStringLiteral("ok"), true }, { QStringLiteral("inputs"), steps } };
}

} // namespace tessary::spatial

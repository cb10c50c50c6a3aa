// The field mapping of SpatialTemplateReplacement: where each template field
// (target) takes its values from, the choices a row offers, the edits, the
// smart match, the rows and counts the mapping dialog shows, and the input
// plan by which the assistant sets the requested mapping in that dialog.

#include "spatial/attributes/templatereplacement.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/attributequery.h"
#include "spatial/editors/spatialtemplatereplacement.h"
#include "spatial/editors/uiinputplan.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/attributefieldmigration.h"
#include "spatial/schema/fielddefinition.h"

namespace tessary::spatial {

namespace {

// Keeps one mapping per template field in m_mappings, in the order of m_targets, and derives the
// displayed rows, counts and field lists from it. An edit changes m_mappings, calls
// rebuildMappingRows and then notifies, so the derived lists are not edited by hand. A choice
// number links the dialog, the edits and the input plan: with n sources, 0 to n - 1 pick a source,
// n is the template default and n + 1 is null. Edits are accepted only in the "mapping" phase and
// before completion.
const QString kSource = QStringLiteral("source");
const QString kDefault = QStringLiteral("default");
const QString kNull = QStringLiteral("null");

// A missing key, an invalid variant and a null field value all count as no default, so such a
// target falls back to null.
bool hasTemplateDefault(const QVariantMap &target)
{
    const QVariant value = target.value(QStringLiteral("defaultValue"));
    return target.contains(QStringLiteral("defaultValue")) && value.isValid() && !isNullFieldValue(value);
}

// The name stands in only when the label key is absent; a label that is present but empty stays
// empty.
QString displayLabel(const QVariantMap &field)
{
    return field.contains(QStringLiteral("label")) ? field.value(QStringLiteral("label")).toString()
                                                   : field.value(QStringLiteral("name")).toString();
}

QVariantMap brief(const QVariantMap &field)
{
    return { { QStringLiteral("name"), field.value(QStringLiteral("name")) },
        { QStringLiteral("label"), displayLabel(field) } };
}

// The mapping a target gets without a source: its default, else null.
QVariantMap fallbackMapping(const QVariantMap &target)
{
    return { { QStringLiteral("target"), target.value(QStringLiteral("name")) },
        { QStringLiteral("mode"), hasTemplateDefault(target) ? kDefault : kNull } };
}

QVariantMap sourceMapping(const QVariantMap &target, const QVariant &source)
{
    return { { QStringLiteral("target"), target.value(QStringLiteral("name")) }, { QStringLiteral("mode"), kSource },
        { QStringLiteral("source"), source } };
}

} // namespace

QString SpatialTemplateReplacement::fieldTypeText(const QString &type)
{
    if (type == QStringLiteral("String"))
        return QStringLiteral("文本");
    if (type == QStringLiteral("Integer64"))
        return QStringLiteral("整数");
    if (type == QStringLiteral("Double"))
        return QStringLiteral("小数");
    if (type == QStringLiteral("Date"))
        return QStringLiteral("日期");
    if (type == QStringLiteral("Boolean"))
        return QStringLiteral("是/否");
    return QStringLiteral("未指定");
}

// Compares names exactly, including case, and gives the first match or -1. The index doubles as
// the choice number of that source.
int SpatialTemplateReplacement::sourceIndex(const QString &name) const
{
    for (int i = 0; i < m_sources.size(); ++i) {
        if (m_sources.at(i).toMap().value(QStringLiteral("name")).toString() == name)
            return i;
    }
    return -1;
}

// Pairs fields by equal name without looking at their types; a difference in type shows up later
// as a conversion. The derived rows are left as they are, so rebuildMappingRows has to run
// afterwards.
void SpatialTemplateReplacement::resetMappings()
{
    m_mappings.clear();
    for (const QVariant &entry : std::as_const(m_targets)) {
        const QVariantMap target = entry.toMap();
        const QString name = target.value(QStringLiteral("name")).toString();
        m_mappings.append(sourceIndex(name) >= 0 ? sourceMapping(target, name) : fallbackMapping(target));
    }
}

// Starts from empty lists and zero counts, so it can run after any edit. The targets come first
// because they count how often a source is used; the sources need those counts in the second loop.
void SpatialTemplateReplacement::rebuildMappingRows()
{
    m_rows.clear();
    m_sourceRows.clear();
    m_retained.clear();
    m_added.clear();
    m_removed.clear();
    m_retainedNames.clear();
    m_defaultCount = 0;
    m_nullCount = 0;
    const int n = int(m_sources.size());
    QHash<QString, int> uses;
    for (int i = 0; i < m_targets.size(); ++i) {
        const QVariantMap target = m_targets.at(i).toMap();
        // A target without a mapping reads as an empty map, whose empty mode lands in the null
        // branch below.
        QVariantMap row = m_mappings.value(i).toMap();
        const QString mode = row.value(QStringLiteral("mode")).toString();
        QString tone;
        QString description;
        if (mode == kSource) {
            const QString source = row.value(QStringLiteral("source")).toString();
            ++uses[source];
            m_retained.append(brief(target));
            m_retainedNames.append(target.value(QStringLiteral("name")).toString());
            const int at = sourceIndex(source);
            row.insert(QStringLiteral("choice"), at);
            // Compares the type names of the two sides: a String source for an Integer64 target is
            // marked "convert", equal types are marked "source".
            const bool convert = m_sources.value(at).toMap().value(QStringLiteral("type")).toString()
                != target.value(QStringLiteral("type")).toString();
            tone = convert ? QStringLiteral("convert") : QStringLiteral("source");
            description = convert ? QStringLiteral("类型转换") : QStringLiteral("直接迁移");
        } else {
            m_added.append(brief(target));
            if (mode == kDefault) {
                ++m_defaultCount;
                tone = kDefault;
                description = QStringLiteral("模板默认值");
                row.insert(QStringLiteral("choice"), n);
            } else {
                ++m_nullCount;
                tone = kNull;
                description = QStringLiteral("置为空值");
                // With 3 sources, 0 to 2 are the sources, 3 is the default and this null choice is
                // 4.
                row.insert(QStringLiteral("choice"), n + 1);
            }
        }
        // The error mark replaces only tone and description. The choice and the counts above still
        // describe the real mapping of the row.
        if (i == m_errorRow) {
            tone = QStringLiteral("error");
            description = QStringLiteral("转换异常");
        }
        row.insert(QStringLiteral("tone"), tone);
        row.insert(QStringLiteral("description"), description);
        m_rows.append(row);
    }
    for (const QVariant &entry : std::as_const(m_sources)) {
        QVariantMap field = entry.toMap();
        const int used = uses.value(field.value(QStringLiteral("name")).toString());
        field.insert(QStringLiteral("uses"), used);
        field.insert(QStringLiteral("typeText"), fieldTypeText(field.value(QStringLiteral("type")).toString()));
        // A source that feeds no target is listed as removed; one that feeds several is counted
        // for each of them.
        if (used == 0)
            m_removed.append(brief(field));
        m_sourceRows.append(field);
    }
}

// The order of the entries is the numbering that mappingFor decodes, so the two must change
// together.
QVariantList SpatialTemplateReplacement::mappingChoices(int row) const
{
    if (row < 0 || row >= m_targets.size())
        return {};
    QVariantList choices;
    for (const QVariant &entry : m_sources) {
        const QVariantMap field = entry.toMap();
        const QString name = field.value(QStringLiteral("name")).toString();
        const QString label = displayLabel(field);
        // Label "Road" and name "rd" give "Road · rd", followed by the type text; an equal label
        // and name are shown once.
        const QString shown = label == name ? name : label + QStringLiteral(" · ") + name;
        choices.append(QVariantMap {
            { QStringLiteral("text"),
                shown + QStringLiteral("（") + fieldTypeText(field.value(QStringLiteral("type")).toString())
                    + QStringLiteral("）") },
            { QStringLiteral("enabled"), true } });
    }
    const QVariantMap target = m_targets.at(row).toMap();
    const bool hasDefault = hasTemplateDefault(target);
    // The default entry stays in the list, disabled, when the template has none. Leaving it out
    // would move the null entry from n + 1 to n.
    choices.append(QVariantMap {
        { QStringLiteral("text"),
            hasDefault ? QStringLiteral("模板默认值：") + target.value(QStringLiteral("defaultValue")).toString()
                       : QStringLiteral("模板未设置默认值") },
        { QStringLiteral("enabled"), hasDefault } });
    choices.append(
        QVariantMap { { QStringLiteral("text"), QStringLiteral("置为空值") }, { QStringLiteral("enabled"), true } });
    return choices;
}

QVariantMap SpatialTemplateReplacement::mappingFor(int row, int choice) const
{
    const QVariantMap target = m_targets.value(row).toMap();
    const int n = int(m_sources.size());
    if (choice < n)
        return sourceMapping(target, m_sources.at(choice).toMap().value(QStringLiteral("name")));
    return { { QStringLiteral("target"), target.value(QStringLiteral("name")) },
        { QStringLiteral("mode"), choice == n ? kDefault : kNull } };
}

void SpatialTemplateReplacement::setMapping(int row, int choice)
{
    const int n = int(m_sources.size());
    // n + 1 is still allowed because it is the null choice; with 3 sources the accepted numbers
    // are 0 to 4.
    if (!documentReady() || m_phase != QStringLiteral("mapping") || m_completed || row < 0 || row >= m_mappings.size()
        || choice < 0 || choice > n + 1)
        return;
    // Matches the disabled entry of mappingChoices, so a default that does not exist cannot be set
    // by number either.
    if (choice == n && !hasTemplateDefault(m_targets.value(row).toMap()))
        return;
    m_mappings[row] = mappingFor(row, choice);
    m_error.clear();
    m_errorDetails.clear();
    // The old error belongs to the mapping before this edit. It has to be reset before the
    // rebuild, which reads m_errorRow to mark a row.
    m_errorRow = -1;
    m_feedback.clear();
    rebuildMappingRows();
    notifyChanged();
}

// A negative row resets all mappings to their fallback, a valid one resets just that row. A row
// past the end changes no mapping but still clears the messages.
void SpatialTemplateReplacement::clearMapping(int row)
{
    if (!documentReady() || m_phase != QStringLiteral("mapping") || m_completed)
        return;
    m_error.clear();
    m_errorDetails.clear();
    for (int i = 0; i < m_mappings.size(); ++i) {
        if (row < 0 || i == row)
            m_mappings[i] = fallbackMapping(m_targets.value(i).toMap());
    }
    m_errorRow = -1;
    m_feedback.clear();
    rebuildMappingRows();
    notifyChanged();
}

// Fills only rows that have no source yet, so choices already made by the user survive. An equal
// name wins; an equal label counts only with an equal type and a single match.
void SpatialTemplateReplacement::smartMatch()
{
    if (!documentReady() || m_phase != QStringLiteral("mapping") || m_completed)
        return;
    m_error.clear();
    m_errorDetails.clear();
    int added = 0;
    for (int i = 0; i < m_targets.size() && i < m_mappings.size(); ++i) {
        if (m_mappings.at(i).toMap().value(QStringLiteral("mode")).toString() == kSource)
            continue;
        const QVariantMap target = m_targets.at(i).toMap();
        const QVariant targetName = target.value(QStringLiteral("name"));
        const QString label = target.value(QStringLiteral("label")).toString();
        const QVariant type = target.value(QStringLiteral("type"));
        QVariant byName;
        QVariant byLabel;
        int labelMatches = 0;
        for (const QVariant &entry : std::as_const(m_sources)) {
            const QVariantMap field = entry.toMap();
            // A match by name ignores the type, and the first one found is kept.
            if (!byName.isValid() && field.value(QStringLiteral("name")) == targetName)
                byName = field.value(QStringLiteral("name"));
            if (!label.isEmpty() && field.value(QStringLiteral("label")).toString() == label
                && field.value(QStringLiteral("type")) == type) {
                byLabel = field.value(QStringLiteral("name"));
                ++labelMatches;
            }
        }
        // If two String sources share the label of a String target and neither has its name,
        // labelMatches is 2 and the row is left alone, as either could be meant. A source already
        // used by another target can be chosen again.
        const QVariant chosen = byName.isValid() ? byName : (labelMatches == 1 ? byLabel : QVariant());
        if (!chosen.isValid())
            continue;
        m_mappings[i] = sourceMapping(target, chosen);
        ++added;
    }
    m_errorRow = -1;
    rebuildMappingRows();
    // The feedback reports the number of rows filled in this run, not the total of mapped rows.
    m_feedback = added > 0 ? QStringLiteral("已补充 %1 个映射，已有来源映射已保留。").arg(added)
                           : QStringLiteral("没有可补充的匹配，可逐行选择数据来源。");
    notifyChanged();
}

void SpatialTemplateReplacement::resumeMapping()
{
    if (!editable())
        return;
    // A stale state is reloaded through refresh, as the mappings on screen may no longer fit the
    // document.
    if (m_stale) {
        refresh();
        return;
    }
    m_phase = QStringLiteral("mapping");
    notifyChanged();
}

// Prepares the requested mappings against the document's fields and template, then lists a choice
// for each row that differs from the dialog. It changes no mapping itself.
QVariantMap SpatialTemplateReplacement::replacementInputPlan(const QVariantMap &arguments) const
{
    if (!documentReady() || qint64(m_document->revision()) != m_expectedRevision)
        return errorResult(QStringLiteral("revision_conflict"));
    const QString notEditable = QStringLiteral("ui_template_not_editable");
    // The request must name the layer and the template now open in the dialog; a missing id is
    // refused like a different one.
    if (!canApply() || !arguments.contains(QStringLiteral("layerId"))
        || arguments.value(QStringLiteral("layerId")) != QVariant(m_layerId)
        || !arguments.contains(QStringLiteral("templateId"))
        || arguments.value(QStringLiteral("templateId")) != QVariant(m_templateId))
        return errorResult(notEditable);
    QString error;
    const QVariantList fields = attributeFieldDescriptors(*m_document, m_layerId, error);
    const SpatialNode *node = m_document->lookupNode(m_layerId);
    // The node is dereferenced further down for its geometry type, so a missing one has to end
    // here. An error from reading the fields takes precedence.
    if (error.isEmpty() && !node)
        error = QStringLiteral("layer_not_found");
    if (!error.isEmpty())
        return errorResult(error);
    AttributeFieldMigration migration;
    const QVariantMap prepared = prepareTemplateReplacement(fields, geometryTypeName(GeometryType(node->geometryType)),
        m_document->attributeTemplateDetails(m_templateId, false), arguments, migration, error);
    if (!error.isEmpty())
        return errorResult(error);
    const int n = int(m_sources.size());
    QVariantList inputs;
    const QVariantList requested = prepared.value(QStringLiteral("mappings")).toList();
    for (int i = 0; i < requested.size(); ++i) {
        const QVariantMap wanted = requested.at(i).toMap();
        // Rows are compared by position and as whole maps, so a row that already has the wanted
        // mapping needs no input.
        if (i < m_mappings.size() && wanted == m_mappings.at(i).toMap())
            continue;
        const QString mode = wanted.value(QStringLiteral("mode")).toString();
        // With 3 sources the default becomes 3 and any other mode that is not a source becomes 4;
        // a source is then looked up by name, the second one giving 1.
        int choice = mode == kDefault ? n : n + 1;
        if (mode == kSource) {
            choice = sourceIndex(wanted.value(QStringLiteral("source")).toString());
            // The request was prepared from the document's fields, while the dialog offers
            // m_sources; a source absent there has no choice to pick, and the whole plan fails.
            if (choice < 0)
                return errorResult(notEditable);
        }
        inputs.append(QVariantMap { { QStringLiteral("row"), i }, { QStringLiteral("choice"), choice } });
    }
    // An empty input list is a success too: the dialog already shows the requested mapping.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("inputs"), inputs } };
}

} // namespace tessary::spatial

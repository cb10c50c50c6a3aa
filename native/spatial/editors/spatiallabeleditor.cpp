/*
 * Edits label settings as a draft for one layer, one feature or a selection of up to 500 features,
 * and writes them to the document as commands. The begin methods load settings into both m_live
 * and m_saved and note the document revision; setters then change the map that current() returns,
 * and save() sends m_live together with that revision. Expression editing works on a separate
 * copy, which endExpression() puts into m_live when accepted. applyValues() joins change,
 * validation and save in one step and rolls the draft back on failure. A begin call has to succeed
 * before saving, and calls from another thread are refused.
 */
#include "spatial/editors/spatiallabeleditor.h"

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/labels/labelsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

namespace tessary::spatial {

namespace {

// The feedback text in beginSelection() spells this number out, so the two have to change
// together.
constexpr int kSelectionLimit = 500;
// Counted in UTF-16 units, as QString::size() does. The messages in setRow() and appendField()
// repeat the number as text.
constexpr qsizetype kMaxExpression = 4000;
constexpr qsizetype kMaxRows = 32;

QStringList regionsOf(const QVariantMap &settings)
{
    return settings.value(QStringLiteral("regions")).toStringList();
}

// Strips ASCII and full-width colons alike, however many there are, so "Name::" gives "Name".
// setRow() relies on this to end up with exactly one colon.
QString withoutTrailingColons(QString text)
{
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xff1a)))
        text.chop(1);
    return text;
}

// An unknown position gives 6, the same anchor as "top-right".
int anchorOfPosition(const QString &position)
{
    static const QHash<QString, int> anchors { { QStringLiteral("top-right"), 6 }, { QStringLiteral("top"), 7 },
        { QStringLiteral("right"), 3 }, { QStringLiteral("bottom"), 1 }, { QStringLiteral("left"), 5 },
        { QStringLiteral("center"), 4 } };
    return anchors.value(position, 6);
}

} // namespace

SpatialLabelEditor::SpatialLabelEditor(QObject *parent)
    : QObject(parent)
{
    // Connected first, so that bindings re-reading `preview` after a change
    // see a fresh one.
    connect(this, &SpatialLabelEditor::changed, this, [this] { m_previewValid = false; });
}

SpatialLabelEditor::~SpatialLabelEditor()
{
    cancelSampleJob();
}

bool SpatialLabelEditor::onOwnThread() const
{
    return thread() == QThread::currentThread();
}

// Calls into the document are made directly, so the caller, the editor and the document must all
// be on the same thread.
bool SpatialLabelEditor::documentUsable() const
{
    return m_document && onOwnThread() && m_document->thread() == thread();
}

// m_tracked is the document the last begin call worked with, m_document the one set now. After a
// switch they differ and this is false, which keeps settings loaded from one document from being
// saved into another.
bool SpatialLabelEditor::tracked() const
{
    return m_tracked && m_tracked == m_document;
}

void SpatialLabelEditor::setDocument(SpatialDocument *document)
{
    if (!onOwnThread() || document == m_document)
        return;
    m_document = document;
    emit changed();
}

// While an expression is being edited its draft counts too. beginExpression() may change source
// and layout, so this can turn true before the user types anything.
bool SpatialLabelEditor::dirty() const
{
    return m_live != m_saved || (m_expressionEditing && m_expression != m_live);
}

// Reads m_details, so after beginSelection() it holds only the keys that all the selected features
// share.
QSet<QString> SpatialLabelEditor::fieldKeys() const
{
    QSet<QString> keys;
    for (const QVariant &field : m_details.value(QStringLiteral("fields")).toList())
        keys.insert(field.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

// Tries the id as a layer first and as a feature only when no layer answers; m_featureMode keeps
// the result for save(). Earlier selection ids are cleared first, so that save() does not take
// this context for a batch.
bool SpatialLabelEditor::begin(const QString &id)
{
    if (!documentUsable())
        return false;
    m_selectionIds.clear();
    m_batchPatch.clear();
    // Connecting only when the document differs keeps repeated begin calls from stacking up
    // connections, and disconnecting the old one stops its signals from setting this editor's
    // flags.
    if (m_tracked != m_document) {
        if (m_tracked)
            disconnect(m_tracked, nullptr, this, nullptr);
        m_tracked = m_document;
        // A project switch leaves the loaded settings describing another
        // project; the document's changes may change the preview's sample.
        connect(m_tracked, &SpatialDocument::projectOpened, this, [this] { m_projectChanged = true; });
        connect(m_tracked, &SpatialDocument::groupsChanged, this, [this] { m_previewValid = false; });
    }
    m_details = m_document->layerLabelDetails(id);
    m_featureMode = m_details.isEmpty();
    if (m_featureMode)
        m_details = m_document->featureLabelDetails(id);
    if (m_details.isEmpty())
        return false;
    m_projectChanged = false;
    m_contextId = id;
    m_detailsRevision = m_details.value(QStringLiteral("revision")).toLongLong();
    m_live = m_saved = m_details.value(QStringLiteral("settings")).toMap();
    m_expression.clear();
    m_expressionBaseline.clear();
    m_sampleIndex = 0;
    m_scale = 2000.0;
    m_expressionEditing = false;
    m_feedback.clear();
    startSampleJob();
    emit changed();
    return true;
}

// An id that is part of a multiple selection opens the whole selection; an unselected id, or the
// only selected one, opens alone.
bool SpatialLabelEditor::beginContext(const QString &id)
{
    if (!documentUsable())
        return false;
    if (m_document->isSelected(id) && m_document->selectedFeatureCount() > 1)
        return beginSelection();
    return begin(id);
}

// Loads the first selected feature through begin() and shows its settings for the whole selection,
// then narrows the offered fields to those every feature has.
bool SpatialLabelEditor::beginSelection()
{
    if (!documentUsable())
        return false;
    const int count = m_document->selectedFeatureCount();
    if (count == 0 || count > kSelectionLimit) {
        m_feedback = QStringLiteral("每次最多设置 500 个要素的标注，请缩小选择范围。");
        emit changed();
        return false;
    }
    const QStringList ids = m_document->selectedFeatureIds();
    if (!begin(ids.first()))
        return false;
    QVariantList common = m_details.value(QStringLiteral("fields")).toList();
    // Only the field keys of each feature are read: the panel reloads this
    // after every live style write, with up to 500 features selected.
    QStringList commonKeys;
    for (const QVariant &field : std::as_const(common))
        commonKeys.append(field.toMap().value(QStringLiteral("key")).toString());
    for (const QString &id : ids) {
        const QStringList keys = m_document->featureLabelFieldKeys(id);
        if (keys.isEmpty())
            return false;
        // Equal lists need no work, the usual case for features of one kind. Otherwise keys
        // missing from this feature are dropped: [a, b, c] against [a, c] leaves [a, c]. A mere
        // difference in order drops nothing.
        if (keys != commonKeys) {
            const QSet<QString> offered(keys.cbegin(), keys.cend());
            commonKeys.removeIf([&offered](const QString &key) { return !offered.contains(key); });
        }
    }
    const QSet<QString> kept(commonKeys.cbegin(), commonKeys.cend());
    common.removeIf([&kept](const QVariant &field) {
        return !kept.contains(field.toMap().value(QStringLiteral("key")).toString());
    });
    // Set only here because begin() clears it, and because a non-empty list is what makes save()
    // write a batch.
    m_selectionIds = ids;
    m_details.insert(QStringLiteral("fields"), common);
    m_details.insert(QStringLiteral("selectionCount"), count);
    // Must come after the narrowed fields went into m_details, since fieldKeys() reads them from
    // there.
    const QSet<QString> keys = fieldKeys();
    if (!validateLabelSettings(m_live, keys).isEmpty()) {
        // Settings that name a field some selected feature lacks fall back to
        // what every feature has.
        m_live.insert(QStringLiteral("source"), QStringLiteral("field"));
        m_live.insert(QStringLiteral("field"),
            keys.contains(QStringLiteral("attr:KVR_NAME")) ? QStringLiteral("attr:KVR_NAME") : QStringLiteral("id"));
        m_live.insert(QStringLiteral("regions"), defaultLabelSettings().value(QStringLiteral("regions")));
        // Moving the saved copy along keeps the fallback from counting as an unsaved change, which
        // would make applyValues() refuse.
        m_saved = m_live;
    }
    emit changed();
    return true;
}

void SpatialLabelEditor::setValue(const QString &key, const QVariant &value)
{
    if (!onOwnThread())
        return;
    QVariantMap &settings = current();
    if (!settings.contains(key))
        return;
    QVariant stored = value;
    // Going to "list" drops empty trailing regions but keeps at least one, so ["a", "", "", ""]
    // becomes ["a"]. Other layouts are padded with empty regions up to four.
    if (key == u"layout") {
        QStringList regions = regionsOf(settings);
        if (value.toString() == u"list") {
            while (regions.size() >= 2 && regions.last().trimmed().isEmpty())
                regions.removeLast();
        } else {
            while (regions.size() < 4)
                regions.append(QString());
        }
        settings.insert(QStringLiteral("regions"), regions);
    }
    // The type of the default decides whether a value is numeric, so the text "12" is stored as
    // 12.0. Int settings become doubles as well, and a value that does not parse is stored as it
    // came.
    const int defaultType = defaultLabelSettings().value(key).typeId();
    if (defaultType == QMetaType::Int || defaultType == QMetaType::Double) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            stored = number;
    }
    settings.insert(key, stored);
    // The anchor follows the position, so "left" also sets anchor 5 and replaces an earlier one.
    if (key == u"position")
        settings.insert(QStringLiteral("anchor"), anchorOfPosition(value.toString()));
    m_feedback.clear();
    emit changed();
}

// Text over the limit is dropped without feedback; setRow() and appendField() test the length
// themselves to be able to report it.
void SpatialLabelEditor::setRegion(int index, const QString &value)
{
    if (!onOwnThread())
        return;
    QVariantMap &settings = current();
    QStringList regions = regionsOf(settings);
    if (index < 0 || index >= regions.size() || value.size() > kMaxExpression)
        return;
    regions[index] = value;
    settings.insert(QStringLiteral("regions"), regions);
    m_feedback.clear();
    emit changed();
}

// Splits a list row into a caption and an expression: `"Name：" + [id]` gives name "Name" and value
// "[id]". Text that does not start with a quoted string followed by a plus or the end is returned
// whole as the value, with an empty name.
QVariantMap SpatialLabelEditor::rowParts(int index) const
{
    const QStringList regions = regionsOf(currentSettings());
    if (index < 0 || index >= regions.size())
        return {};
    static const QRegularExpression row(QStringLiteral(R"(^("(?:\\.|[^"\\])*")\s*(?:\+\s*([\s\S]*))?$)"));
    const QString text = regions.at(index).trimmed();
    const QRegularExpressionMatch match = row.match(text);
    if (match.hasMatch()) {
        // Parsing the literal as JSON undoes its escapes; the brackets make it a complete array
        // document. The pattern accepts escapes that JSON refuses, such as \q, and those rows fall
        // through to the plain result below.
        const QJsonDocument parsed = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(match.captured(1)).toUtf8());
        if (parsed.isArray())
            return { { QStringLiteral("name"), withoutTrailingColons(parsed.array().at(0).toVariant().toString()) },
                { QStringLiteral("value"), match.captured(2) } };
    }
    return { { QStringLiteral("name"), QString() }, { QStringLiteral("value"), text } };
}

// The reverse of rowParts(): "Name:" with "[id]" is stored as `"Name：" + [id]`. An empty name
// stores the value alone, and a blank value stores the quoted name alone.
void SpatialLabelEditor::setRow(int index, const QString &name, const QString &value)
{
    if (!onOwnThread() || currentSettings().value(QStringLiteral("layout")).toString() != u"list")
        return;
    QString trimmed = withoutTrailingColons(name.trimmed());
    if (!trimmed.isEmpty())
        trimmed += QChar(0xff1a);
    // Writing a one-element JSON array and cutting off its brackets gives a quoted literal with
    // quotes and backslashes escaped, which rowParts() can read back.
    QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray { trimmed }).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2);
    QString text;
    if (name.isEmpty())
        text = value;
    else if (value.trimmed().isEmpty())
        text = quoted;
    else
        text = quoted + QStringLiteral(" + ") + value;
    if (text.size() > kMaxExpression) {
        m_feedback = QStringLiteral("表达式最多 4000 字符");
        emit changed();
        return;
    }
    setRegion(index, text);
}

// Works only on an open expression draft in list layout. Returns the index of the new empty row,
// or -1 when refused or when 32 rows exist.
int SpatialLabelEditor::addRow()
{
    if (!onOwnThread() || !m_expressionEditing || m_expression.value(QStringLiteral("layout")).toString() != u"list")
        return -1;
    QStringList regions = regionsOf(m_expression);
    if (regions.size() >= kMaxRows)
        return -1;
    regions.append(QString());
    m_expression.insert(QStringLiteral("regions"), regions);
    m_feedback.clear();
    emit changed();
    return int(regions.size() - 1);
}

// The last remaining row cannot be removed. The result is the row to go on with: removing row 2 of
// three gives 1, removing row 0 gives 0.
int SpatialLabelEditor::removeRow(int index)
{
    if (!onOwnThread() || !m_expressionEditing || m_expression.value(QStringLiteral("layout")).toString() != u"list")
        return -1;
    QStringList regions = regionsOf(m_expression);
    if (regions.size() < 2 || index < 0 || index >= regions.size())
        return -1;
    regions.removeAt(index);
    m_expression.insert(QStringLiteral("regions"), regions);
    m_feedback.clear();
    emit changed();
    return std::min(index, int(regions.size() - 1));
}

bool SpatialLabelEditor::appendField(int index, const QString &key)
{
    if (!onOwnThread() || !m_expressionEditing)
        return false;
    const QStringList regions = regionsOf(m_expression);
    if (index < 0 || index >= regions.size() || !fieldKeys().contains(key))
        return false;
    const bool list = m_expression.value(QStringLiteral("layout")).toString() == u"list";
    // In list layout only the expression part is extended, so the caption stays in front of it.
    QString base = (list ? rowParts(index).value(QStringLiteral("value")).toString() : regions.at(index)).trimmed();
    // After an operator or an opening parenthesis only a space is added: "[a] *" becomes "[a] *
    // [b]", while "[a]" becomes "[a] + [b]".
    if (!base.isEmpty())
        base += QStringLiteral("+-*/(").contains(base.back()) ? QStringLiteral(" ") : QStringLiteral(" + ");
    base += QLatin1Char('[') + key + QLatin1Char(']');
    if (base.size() > kMaxExpression) {
        m_feedback = QStringLiteral("表达式最多 4000 字符，无法追加字段");
        emit changed();
        return false;
    }
    if (list)
        setRow(index, rowParts(index).value(QStringLiteral("name")).toString(), base);
    else
        setRegion(index, base);
    return true;
}

void SpatialLabelEditor::beginExpression()
{
    if (!onOwnThread())
        return;
    m_expression = m_live;
    m_expression.insert(QStringLiteral("source"), QStringLiteral("expression"));
    if (m_expression.value(QStringLiteral("layout")).toString() == u"four")
        m_expression.insert(QStringLiteral("layout"), QStringLiteral("list"));
    // Taken after source and layout were set, so these two do not show up as differences from the
    // baseline.
    m_expressionBaseline = m_expression;
    m_expressionEditing = true;
    emit changed();
}

// A rejected draft leaves m_live alone. An accepted one must validate first; if it fails, editing
// stays open with the message as feedback. Acceptance changes only m_live, and save() still has to
// write it.
bool SpatialLabelEditor::endExpression(bool accept)
{
    if (!onOwnThread() || !m_expressionEditing)
        return false;
    if (accept) {
        m_feedback = validateLabelSettings(m_expression, fieldKeys());
        if (!m_feedback.isEmpty()) {
            emit changed();
            return false;
        }
        m_live = m_expression;
    }
    m_expressionEditing = false;
    emit changed();
    return true;
}

// Changes the draft only; resetLive() is the variant that also writes to the document.
void SpatialLabelEditor::reset()
{
    if (!onOwnThread())
        return;
    m_live = defaultLabelSettings();
    m_feedback.clear();
    emit changed();
}

bool SpatialLabelEditor::save()
{
    if (!tracked() || !onOwnThread())
        return false;
    QString command;
    QVariantMap payload;
    if (!m_selectionIds.isEmpty()) {
        command = QStringLiteral("spatial.feature.batchLabels");
        QVariantList items;
        for (const QString &id : std::as_const(m_selectionIds)) {
            QVariantMap settings = m_live;
            // Without a patch every feature gets the whole of m_live. With one, each feature's own
            // settings are read and only the patched keys replaced, so a change of position leaves
            // the features' other differences intact.
            if (!m_batchPatch.isEmpty()) {
                settings = m_tracked->featureLabelDetails(id).value(QStringLiteral("settings")).toMap();
                for (auto it = m_batchPatch.constBegin(); it != m_batchPatch.constEnd(); ++it)
                    settings.insert(it.key(), it.value());
            }
            items.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("settings"), settings } });
        }
        payload.insert(QStringLiteral("items"), items);
    } else if (m_featureMode) {
        command = QStringLiteral("spatial.feature.labels");
        payload = { { QStringLiteral("id"), m_contextId }, { QStringLiteral("settings"), m_live } };
    } else {
        command = QStringLiteral("spatial.layer.labels");
        payload = { { QStringLiteral("layerId"), m_contextId }, { QStringLiteral("settings"), m_live } };
    }
    // Cleared before the steps that can fail, so that a refused save does not pass its keys on to
    // the next one.
    m_batchPatch.clear();
    // After a project switch the stored ids belong to the project that was open before, so nothing
    // is sent.
    if (m_projectChanged) {
        m_feedback = QStringLiteral("已切换工程，请关闭后重新打开窗口");
        emit changed();
        return false;
    }
    const QVariantMap result = m_tracked->executeCommand(command, payload, m_detailsRevision);
    if (!result.value(QStringLiteral("ok")).toBool()) {
        const QString error = result.value(QStringLiteral("error")).toString();
        m_feedback
            = error == u"revision_conflict" ? QStringLiteral("数据已变化，请关闭后重新打开。当前草稿仍保留。") : error;
        emit changed();
        return false;
    }
    // The command's new revision becomes the base for the next save, which would otherwise send an
    // outdated one.
    m_detailsRevision = result.value(QStringLiteral("revision")).toLongLong();
    m_saved = m_live;
    if (!m_selectionIds.isEmpty())
        m_feedback = QStringLiteral("已应用到 %1 个要素").arg(m_selectionIds.size());
    else
        m_feedback = m_featureMode ? QStringLiteral("已应用到当前要素") : QStringLiteral("已应用到当前图层");
    emit changed();
    return true;
}

// Applies and saves a set of values at once. It refuses while there are unsaved edits, because a
// failure here resets m_live to m_saved and would discard them.
bool SpatialLabelEditor::applyValues(const QVariantMap &values)
{
    if (!tracked() || !onOwnThread() || m_expressionEditing || dirty())
        return false;
    if (qint64(m_tracked->revision()) != m_detailsRevision) {
        m_feedback = QStringLiteral("数据已变化，请重试当前设置。");
        emit changed();
        return false;
    }
    // setValue() ignores unknown keys silently, so all keys are checked first, while there is
    // still nothing to roll back.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!m_saved.contains(it.key())) {
            m_feedback = QStringLiteral("未知设置：") + it.key();
            emit changed();
            return false;
        }
    }
    // The map runs in key order, so "anchor" is set before "position", whose derived anchor then
    // overwrites it; that is why an explicit anchor is put back after the loop.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        setValue(it.key(), it.value());
    // An explicit anchor wins over the one a position gives.
    if (values.contains(QStringLiteral("anchor")))
        m_live.insert(QStringLiteral("anchor"), values.value(QStringLiteral("anchor")));
    const QString message = validateLabelSettings(m_live, fieldKeys());
    if (!message.isEmpty()) {
        m_feedback = message;
        m_live = m_saved;
        emit changed();
        return false;
    }
    // With a single target, values that normalize to the saved ones need no command. A selection
    // skips this shortcut, since m_saved describes only its first feature and the others may
    // differ.
    if (m_selectionIds.isEmpty() && normalizeLabelSettings(m_saved) == normalizeLabelSettings(m_live)) {
        m_live = m_saved;
        m_feedback.clear();
        emit changed();
        return true;
    }
    // The patch takes its values from m_live, where setValue() has already converted them, and
    // carries the anchor along when a position was given.
    if (!m_selectionIds.isEmpty()) {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            m_batchPatch.insert(it.key(), m_live.value(it.key()));
        if (values.contains(QStringLiteral("position")))
            m_batchPatch.insert(QStringLiteral("anchor"), m_live.value(QStringLiteral("anchor")));
    }
    if (save())
        return true;
    m_live = m_saved;
    emit changed();
    return false;
}

// Follows the rules of applyValues(): it refuses while edits are unsaved, and for a selection it
// patches the default keys into each feature's settings.
bool SpatialLabelEditor::resetLive()
{
    return applyValues(defaultLabelSettings());
}

} // namespace tessary::spatial

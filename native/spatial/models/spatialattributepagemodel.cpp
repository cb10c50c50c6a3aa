/*
 * Holds the rows, columns and metadata of one attribute page and answers lookups, cell searches
 * and highlight markup from them. A page arrives in one call through queryPage(), or in two steps:
 * requestSourcePage() notes a request id, the document's answer is announced by sourcePageReady,
 * and a handler of that signal calls applySourcePage(). Both ways end in setSnapshot(), which
 * swaps fields, rows and page together. The row list and the "items" inside the page describe the
 * same rows, so updateSelection() writes its changes to both. A source page that is not applied
 * while its signal is being handled is dropped.
 */
#include "spatial/models/spatialattributepagemodel.h"

#include "common/backgrounddisposal.h"
#include "spatial/attributes/attributereplace.h"

#include <QFontMetricsF>
#include <QThread>
#include <QTimer>
#include <utility>

namespace tessary::spatial {

namespace {

// Has to stay a single character: highlightCell() takes exactly 1 off the visible length for a
// trailing one.
const QString ellipsis = QString(QChar(0x2026));

// The text is escaped before it is wrapped, so a cell value such as "a<b" shows as typed instead
// of being read as markup.
QString highlightSpan(const QString &text)
{
    return QStringLiteral("<span style=\"background-color:#ffe49a;color:#7c4600;\">") + text.toHtmlEscaped()
        + QStringLiteral("</span>");
}

QVariantMap notFound()
{
    return { { QStringLiteral("found"), false } };
}

} // namespace

SpatialAttributePageModel::SpatialAttributePageModel(QObject *parent)
    : VariantRowsModel(parent)
{
}

// The whole row and any index outside the page are left to the base class; the other roles pick
// one part out of the row's map. A key missing from the map gives an empty string, false or an
// empty map, and for the number an invalid value.
QVariant SpatialAttributePageModel::data(const QModelIndex &index, int role) const
{
    if (role == ModelDataRole || !index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return VariantRowsModel::data(index, role);
    const QVariantMap row = rows.at(index.row()).toMap();
    switch (role) {
    case FeatureIdRole:
        return row.value(QStringLiteral("id")).toString();
    case NumberRole:
        return row.value(QStringLiteral("number"));
    case SelectedRole:
        return row.value(QStringLiteral("selected")).toBool();
    case CellsRole:
        return row.value(QStringLiteral("cells")).toMap();
    case DisplayCellsRole:
        return row.value(QStringLiteral("displayCells")).toMap();
    default:
        return {};
    }
}

QHash<int, QByteArray> SpatialAttributePageModel::roleNames() const
{
    return { { ModelDataRole, QByteArrayLiteral("modelData") }, { FeatureIdRole, QByteArrayLiteral("featureId") },
        { NumberRole, QByteArrayLiteral("rowNumber") }, { SelectedRole, QByteArrayLiteral("rowSelected") },
        { CellsRole, QByteArrayLiteral("cells") }, { DisplayCellsRole, QByteArrayLiteral("displayCells") } };
}

// Names the same roles as roleNames() and the cases of data(); a new role has to be added in all
// three places.
QList<int> SpatialAttributePageModel::rowRoles() const
{
    return { ModelDataRole, FeatureIdRole, NumberRole, SelectedRole, CellsRole, DisplayCellsRole };
}

// The invokable methods ask this first and refuse on another thread, since the rows have no lock.
// setSnapshot(), data() and summary() do not ask, so their direct callers must already be on the
// model's thread.
bool SpatialAttributePageModel::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void SpatialAttributePageModel::setSnapshot(const QVariantMap &snapshot)
{
    // A page above the limit is ignored as a whole, with the old page kept and no signal sent:
    // 1000 items pass, 1001 do not.
    const QVariantList items = snapshot.value(QStringLiteral("items")).toList();
    if (items.size() > MaxRows)
        return;
    const QVariantList newFields = snapshot.value(QStringLiteral("fields")).toList();
    // Columns are compared by value and replaced before the rows, so turning pages of one layer
    // sends no fieldsChanged, and new rows do not meet the old columns.
    if (newFields != fieldList) {
        fieldList = newFields;
        emit fieldsChanged();
    }
    // The replaced rows are freed off the GUI thread: a page of 1000 rows
    // holds tens of thousands of values.
    QVariantList previousRows = replaceRows(items);
    // The old page can share its row data with the old row list. Both go to the background
    // together, because a reference kept here could make this thread the one that frees the
    // values.
    QVariantMap previousPage = std::exchange(page, snapshot);
    disposeInBackground(std::make_pair(std::move(previousRows), std::move(previousPage)));
    emit snapshotChanged();
}

QVariantMap SpatialAttributePageModel::summary() const
{
    QVariantMap answer = page;
    answer.remove(QStringLiteral("items"));
    answer.remove(QStringLiteral("pageItems"));
    // Script reads the fields from `fields`, which changes only with them:
    // here they would be converted again with every page.
    answer.remove(QStringLiteral("fields"));
    // Counted from the rows held, not copied from the answer, so it matches what the model shows.
    answer.insert(QStringLiteral("itemCount"), int(rows.size()));
    return answer;
}

QVariantMap SpatialAttributePageModel::queryPage(
    SpatialDocument *document, const QString &layerId, const QVariantMap &options, int offset, int limit)
{
    // A null document gets the same "wrong_thread" answer as a call from another thread.
    if (!document || !onOwnerThread() || document->thread() != thread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    QVariantMap answer = document->queryAttributes(layerId, options, offset, limit);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    setSnapshot(answer);
    return summary();
}

QString SpatialAttributePageModel::requestSourcePage(
    SpatialDocument *document, const QString &layerId, const QVariantMap &options, int offset, int limit)
{
    // A refused call returns an empty id and leaves the previous request pending, so its answer
    // can still arrive.
    if (!document || !onOwnerThread() || document->thread() != thread())
        return {};
    // One connection serves all requests to the same document. The guarded pointer turns null when
    // a document is destroyed, so a new document that happens to get the same address is still
    // connected.
    if (documentRef.data() != document || !connection) {
        disconnect(connection);
        documentRef = document;
        // A page is taken a turn of the event loop after the document
        // adopted its rows: the adoption and the table's update of its rows
        // are each a few milliseconds, and input and frames run between them.
        connection = connect(document, &SpatialDocument::sourcePageReady, this,
            [this](const QString &requestId, const QVariantMap &result) {
                // Answers to requests of other readers, or to one replaced by a newer request,
                // stop here before a timer is spent on them.
                if (requestId.isEmpty() || requestId != pendingRequestId)
                    return;
                // The id and result are captured by value because the signal's references do not
                // outlive the emission. With this model as context, the timer does not fire into a
                // destroyed model.
                QTimer::singleShot(1, Qt::PreciseTimer, this,
                    [this, requestId, result] { onSourcePageReady(requestId, result); });
            });
    }
    requestedLayerId = layerId;
    requestedOptions = options;
    // Overwriting the id is what cancels an earlier request: its answer no longer matches and is
    // ignored.
    pendingRequestId = document->requestSourceAttributes(layerId, options, offset, limit, false);
    return pendingRequestId;
}

void SpatialAttributePageModel::onSourcePageReady(const QString &requestId, const QVariantMap &result)
{
    // Checked a second time, since a newer request may have been made while the timer ran.
    if (requestId.isEmpty() || requestId != pendingRequestId)
        return;
    // The rows wait here while only a few plain values travel with the signal, which keeps the
    // cells out of script.
    pendingPage = result;
    QVariantMap metadata;
    for (const char *key : { "ok", "error", "layerId", "revision", "offset" }) {
        const QString name = QString::fromLatin1(key);
        metadata.insert(name, result.value(name));
    }
    emit sourcePageReady(requestId, metadata);
    // Ends the time in which applySourcePage() can succeed. A handler reached through a queued
    // connection comes too late, and its call returns false.
    pendingPage.clear();
}

bool SpatialAttributePageModel::applySourcePage(const QString &request)
{
    if (!onOwnerThread() || request.isEmpty() || request != pendingRequestId)
        return false;
    // Covers a failed answer as well as a page already taken or dropped, since an empty map has no
    // "ok".
    if (!pendingPage.value(QStringLiteral("ok")).toBool())
        return false;
    // Taken out first: a handler of the signals below must not apply it twice.
    const QVariantMap taken = std::exchange(pendingPage, QVariantMap());
    setSnapshot(taken);
    return true;
}

// A linear scan of the page that gives the first matching row, or -1 when the feature is not on
// this page.
int SpatialAttributePageModel::indexOfFeature(const QString &id) const
{
    if (!onOwnerThread())
        return -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toMap().value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

// Both ends are included, so 2 to 4 gives three ids. A range that reaches past the page gives an
// empty list and is not shortened to fit.
QStringList SpatialAttributePageModel::featureIds(int first, int last) const
{
    if (!onOwnerThread() || first < 0 || last < first || last >= rows.size())
        return {};
    QStringList ids;
    ids.reserve(last - first + 1);
    for (int i = first; i <= last; ++i)
        ids.append(rows.at(i).toMap().value(QStringLiteral("id")).toString());
    return ids;
}

void SpatialAttributePageModel::updateSelection(SpatialDocument *document, const QString &layerId)
{
    if (!document || !onOwnerThread() || document->thread() != QThread::currentThread())
        return;
    const int count = document->layerSelectionCount(layerId);
    bool changed = false;
    for (int i = 0; i < rows.size(); ++i) {
        // The map is copied out, changed and stored back before dataChanged goes out, so a view
        // that reads the row in response sees the new state.
        QVariantMap row = rows.at(i).toMap();
        const bool selected = document->isSelected(row.value(QStringLiteral("id")).toString());
        if (row.value(QStringLiteral("selected")).toBool() == selected)
            continue;
        row.insert(QStringLiteral("selected"), selected);
        rows[i] = row;
        changed = true;
        emit dataChanged(index(i), index(i), { ModelDataRole, SelectedRole });
    }
    const QVariant revision = QVariant::fromValue<quint64>(document->revision());
    // A page that arrived with the selection as it is (the usual case right
    // after a page) changes nothing: every binding of the summary would
    // otherwise be evaluated again for it.
    if (!changed && page.value(QStringLiteral("selected")).toInt() == count
        && page.value(QStringLiteral("revision")).toULongLong() == revision.toULongLong())
        return;
    // The page holds its own list of rows; without this, snapshot() would still give the old
    // selection flags.
    if (changed)
        page.insert(QStringLiteral("items"), rows);
    page.insert(QStringLiteral("selected"), count);
    page.insert(QStringLiteral("revision"), revision);
    emit snapshotChanged();
}

// Cells are numbered row by row, so with 5 fields cell 7 is row 1, column 2. The search includes
// `start`, runs to the end of the page in its direction and does not wrap around; going on from a
// hit means starting one past the returned "index". A start outside the page finds nothing, and a
// page without fields has no cells, so the divisions below are not reached with zero.
QVariantMap SpatialAttributePageModel::findCell(const QVariantMap &options, int start, bool backwards) const
{
    if (!onOwnerThread())
        return notFound();
    const qsizetype fieldCount = fieldList.size();
    const qsizetype cells = fieldCount * rows.size();
    const QString find = options.value(QStringLiteral("find")).toString();
    const QString onlyKey = options.value(QStringLiteral("key")).toString();
    const QString mode = options.value(QStringLiteral("match"), QStringLiteral("contains")).toString();
    const bool caseSensitive = options.value(QStringLiteral("caseSensitive"), false).toBool();
    // A page holds up to a thousand rows of every field: the keys are taken
    // once and each row's cells once, not once per cell.
    QStringList keys;
    keys.reserve(fieldCount);
    for (const QVariant &field : fieldList)
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    qsizetype cellsRow = -1;
    QVariantMap rowCells;
    for (qsizetype cell = start; cell >= 0 && cell < cells; cell += backwards ? -1 : 1) {
        const qsizetype row = cell / fieldCount;
        const qsizetype column = cell % fieldCount;
        const QString &key = keys.at(column);
        if (!onlyKey.isEmpty() && onlyKey != key)
            continue;
        if (row != cellsRow) {
            rowCells = rows.at(row).toMap().value(QStringLiteral("cells")).toMap();
            cellsRow = row;
        }
        const QVariant value = rowCells.value(key);
        if (!matchesFindText(value, find, mode, caseSensitive))
            continue;
        return { { QStringLiteral("found"), true }, { QStringLiteral("index"), int(cell) },
            { QStringLiteral("row"), int(row) }, { QStringLiteral("id"), rows.at(row).toMap().value(QStringLiteral("id")) },
            { QStringLiteral("key"), key }, { QStringLiteral("value"), value },
            { QStringLiteral("editable"), fieldList.at(column).toMap().value(QStringLiteral("editable")) } };
    }
    return notFound();
}

// The raw value decides whether a cell matches, while the marks are placed in its display text. An
// empty map means no highlight.
QVariantMap SpatialAttributePageModel::highlightCell(const QVariant &value, const QString &display,
    const QString &key, const QVariantMap &options, const QFont &font, double width) const
{
    if (!onOwnerThread())
        return {};
    // The presence of "value" decides, not its content: an empty "value" still wins over "search"
    // and turns the highlight off.
    const QString needle = options.contains(QStringLiteral("value"))
        ? options.value(QStringLiteral("value")).toString()
        : options.value(QStringLiteral("search")).toString();
    const QString onlyField = options.value(QStringLiteral("field")).toString();
    const QString op = options.value(QStringLiteral("operator"), QStringLiteral("contains")).toString();
    const QString expression = options.value(QStringLiteral("expression")).toString();
    if (needle.isEmpty() || (!onlyField.isEmpty() && onlyField != key)
        || (op != QLatin1String("contains") && op != QLatin1String("equals")) || !expression.isEmpty())
        return {};

    const QString valueText = value.toString();
    const bool matched = op == QLatin1String("equals") ? valueText.compare(needle, Qt::CaseInsensitive) == 0
                                                       : valueText.contains(needle, Qt::CaseInsensitive);
    if (!matched)
        return {};

    QString text = display;
    // Replaced one character for one, so "\r\n" becomes two spaces and positions in the text do
    // not shift.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const qsizetype first = text.indexOf(needle, 0, Qt::CaseInsensitive);

    const QFontMetricsF metrics(font);
    // A first match beyond the cell's width moves the visible text to it.
    bool cutFront = false;
    if (first > 0) {
        // A match at 600 with a needle of 3 ends at 603, beyond the 512 characters kept, so the
        // front is cut without measuring. Nearer matches are measured with an ellipsis added.
        if (first + needle.size() > HighlightWindow)
            cutFront = true;
        else
            cutFront = metrics.horizontalAdvance(text.left(first + needle.size()) + ellipsis) > width;
    }
    // With the front cut at 600, the visible text starts with the ellipsis and the match sits at
    // 600 - 600 + 1 = 1.
    const qsizetype startPoint = cutFront ? first : 0;
    const QString lead = cutFront ? ellipsis : QString();
    QString visible = lead + text.mid(startPoint, HighlightWindow);
    if (startPoint + HighlightWindow < text.size())
        visible += ellipsis;
    visible = metrics.elidedText(visible, Qt::ElideRight, std::max(width, 0.0));
    // Marks stop before a trailing ellipsis, which stands for text that was cut.
    const qsizetype end = visible.size() - (visible.endsWith(ellipsis) ? 1 : 0);

    QString markup;
    // The raw value matched but its display text does not contain the needle, for example because
    // it is formatted differently, so the whole visible text is marked.
    if (first < 0) {
        markup = highlightSpan(visible);
    } else {
        qsizetype emitted = 0;
        // Searches the full text, not the elided one, so a match cut by the elision is still
        // marked in part: at position 8 with an end of 10, a needle of 5 marks 2 characters.
        for (qsizetype at = text.indexOf(needle, startPoint, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
            const qsizetype position = at - startPoint + lead.size();
            if (position >= end)
                break;
            markup += visible.mid(emitted, position - emitted).toHtmlEscaped();
            const qsizetype length = std::min(end - position, needle.size());
            markup += highlightSpan(visible.mid(position, length));
            emitted = position + length;
            if (emitted >= end)
                break;
        }
        markup += visible.mid(emitted).toHtmlEscaped();
    }
    return { { QStringLiteral("matched"), true },
        { QStringLiteral("text"), QStringLiteral("<span style=\"white-space:pre;\">") + markup
                + QStringLiteral("</span>") } };
}

} // namespace tessary::spatial

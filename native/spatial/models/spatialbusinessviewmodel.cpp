/*
 * Shows one page of a feature's business records as a table of texts, and measures how wide its
 * columns have to be. showRecords() checks the layer, feature and table, stores them with a
 * page-aligned offset and has reloadRecords() fetch the page; selectTable(), setOffset() and the
 * document's groupsChanged signal end in the same reload. clearRecords() leads back to an empty,
 * inactive table, also when a query fails. boundedTextWidths() reads the rows and headers that
 * data() and headers() serve, and uses AdvanceBound to shape only the texts that could widen a
 * column.
 */
#include "spatial/models/spatialbusinessviewmodel.h"

#include "common/backgrounddisposal.h"

#include <QFontMetricsF>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace tessary::spatial {

namespace {

// Integer division rounds down to the start of a page: 250 becomes 200 and 99 becomes 0. Negative
// offsets become 0 as well.
int alignedOffset(int offset)
{
    return offset <= 0 ? 0 : offset / SpatialBusinessViewModel::PageSize * SpatialBusinessViewModel::PageSize;
}

// An upper bound of a text's shaped width: the sum of its characters'
// advances, each measured once, with room for kerning and rounding. Texts
// with characters of scripts whose shaping joins or reorders glyphs get no
// bound (infinity) and are always shaped.
class AdvanceBound
{
public:
    explicit AdvanceBound(const QFontMetricsF &metrics)
        : m_metrics(metrics)
    {
    }

    qreal of(const QString &text) const
    {
        qreal sum = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Hebrew, Arabic and the Indic scripts lie between 0x0590 and 0x2000 and so get no
            // bound, while CJK ideographs and Hangul syllables do. Combining marks below 0x0590
            // pass this test and are caught by their category.
            const bool simple = u < 0x0590 || (u >= 0x2000 && u < 0xA000) || (u >= 0xAC00 && u < 0xD7B0) || (u >= 0xFF00 && u < 0xFFF0);
            if (!simple || c.isSurrogate() || c.category() == QChar::Mark_NonSpacing)
                return std::numeric_limits<qreal>::infinity();
            sum += advance(c);
        }
        // Three characters of 10 each give 30 * 1.05 + 2 = 33.5. The bound must not fall below the
        // shaped width, or a text that widens its column would be skipped.
        return sum * 1.05 + 2;
    }

private:
    // A page of 256 characters' advances is made when one of them is first
    // met: a page's table is read far faster than a hash of characters.
    qreal advance(QChar c) const
    {
        const char16_t u = c.unicode();
        // The high byte picks the page and the low byte the entry: 0x4E2D is entry 0x2D of page
        // 0x4E.
        auto &page = m_pages[u >> 8];
        if (!page) {
            page = std::make_unique<std::array<qreal, 256>>();
            // -1 marks a character not measured yet; 0 would not do, as a character may have no
            // advance.
            page->fill(-1);
        }
        qreal &known = (*page)[u & 0xFF];
        if (known < 0)
            known = m_metrics.horizontalAdvance(c);
        return known;
    }

    // Held by reference: the metrics must outlive this object.
    const QFontMetricsF &m_metrics;
    mutable std::array<std::unique_ptr<std::array<qreal, 256>>, 256> m_pages;
};

// Takes a string straight out of the variant and converts other types as cellText() does, so the
// text measured is the text shown.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? *static_cast<const QString *>(value.constData()) : value.toString();
}

} // namespace

SpatialBusinessViewModel::SpatialBusinessViewModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

bool SpatialBusinessViewModel::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

int SpatialBusinessViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(records.size());
}

int SpatialBusinessViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headerList.size());
}

QVariant SpatialBusinessViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || role != Qt::DisplayRole
        || index.row() >= records.size() || index.column() >= headerList.size())
        return {};
    return cellText(index.row(), index.column(), columnField(index.column()));
}

// The first two columns are the number and the id, so field 0 sits in column 2. A column past the
// last field yields an empty name.
QString SpatialBusinessViewModel::columnField(int column) const
{
    return column < 2 ? QString() : fieldList.value(column - 2).toMap().value(QStringLiteral("name")).toString();
}

QString SpatialBusinessViewModel::cellText(int row, int column, const QString &field) const
{
    // Numbers run on across pages: the first row at offset 200 shows 201.
    if (column == 0)
        return QString::number(offsetValue + row + 1);
    // at() needs a row in range; data() checks it and boundedTextWidths() loops within it.
    const QVariantMap record = records.at(row).toMap();
    if (column == 1)
        return record.value(QStringLiteral("id")).toString();
    return record.value(QStringLiteral("values")).toMap().value(field).toString();
}

QList<qreal> SpatialBusinessViewModel::textWidths(const QFont &headerFont, const QFont &cellFont, int length) const
{
    // Empty lists mean a floor of 0 and no ceiling for each column, which leaves the exact widths.
    return boundedTextWidths(headerFont, cellFont, length, {}, {});
}

QList<qreal> SpatialBusinessViewModel::boundedTextWidths(const QFont &headerFont, const QFont &cellFont, int length,
    const QList<qreal> &floors, const QList<qreal> &ceilings) const
{
    const QFontMetricsF headerMetrics(headerFont);
    const QFontMetricsF cellMetrics(cellFont);
    const AdvanceBound bound(cellMetrics);
    const int columns = int(headerList.size());
    QList<qreal> widths(columns);
    QList<qreal> limits(columns);
    for (int column = 0; column < columns; ++column) {
        const qreal floor = column < floors.size() ? floors.at(column) : 0;
        limits[column] = column < ceilings.size() ? ceilings.at(column) : std::numeric_limits<qreal>::infinity();
        // The header is always measured and sets the width that cells have to beat, together with
        // the floor.
        widths[column] = std::max(floor, headerMetrics.horizontalAdvance(headerList.at(column).left(length)));
    }
    // Only a text whose bound passes its column's width so far can widen
    // the column; the others are never copied or shaped.
    QList<QList<std::pair<qreal, QString>>> candidates(columns);
    // Only collects texts here; they are shaped further down, once each column's candidates can be
    // sorted.
    const auto consider = [&](int column, const QString &cell) {
        if (widths.at(column) >= limits.at(column))
            return;
        const QString text = cell.size() > length ? cell.left(length) : cell;
        const qreal most = bound.of(text);
        if (most > widths.at(column))
            candidates[column].append({ most, text });
    };
    // Each record's values are walked once beside the fields ordered by
    // name, as the values are.
    QList<std::pair<QString, int>> fieldColumns;
    fieldColumns.reserve(columns);
    for (int column = 2; column < columns; ++column)
        fieldColumns.append({ columnField(column), column });
    // A QVariantMap iterates in key order, and the pairs sort by the same string order, so both
    // can be walked in step. Unsorted, fields would be passed over and their cells not measured.
    std::sort(fieldColumns.begin(), fieldColumns.end());
    for (int row = 0; row < records.size() && columns > 0; ++row) {
        const QVariantMap record = records.at(row).toMap();
        consider(0, cellText(row, 0, QString()));
        if (columns > 1)
            consider(1, record.value(QStringLiteral("id")).toString());
        const QVariantMap values = record.value(QStringLiteral("values")).toMap();
        auto field = fieldColumns.cbegin();
        for (auto it = values.cbegin(); it != values.cend() && field != fieldColumns.cend(); ++it) {
            // With fields a and c and a record holding b and c, the walk passes a at b and then
            // meets c at c. A field without a value shows an empty cell and cannot widen its
            // column.
            while (field != fieldColumns.cend() && field->first < it.key())
                ++field;
            // Fields of one name all show that value.
            for (; field != fieldColumns.cend() && field->first == it.key(); ++field)
                consider(field->second, textOf(it.value()));
        }
    }

    for (int column = 0; column < columns; ++column) {
        qreal width = widths.at(column);
        const qreal ceiling = limits.at(column);
        QList<std::pair<qreal, QString>> &texts = candidates[column];
        // The texts that may be widest first: once the widest so far reaches
        // the next text's bound, no later text can be wider.
        std::sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[most, text] : std::as_const(texts)) {
            // With bounds 90, 70 and 60 and a width of 50, the first text is shaped; if it
            // measures 72 the loop ends, as 70 cannot pass 72.
            if (most <= width || width >= ceiling)
                break;
            width = std::max(width, cellMetrics.horizontalAdvance(text));
        }
        // The header, the floor or the last shaped text may exceed the ceiling; the ceiling wins.
        widths[column] = std::min(width, ceiling);
    }
    return widths;
}

QHash<int, QByteArray> SpatialBusinessViewModel::roleNames() const
{
    return { { Qt::DisplayRole, QByteArrayLiteral("display") } };
}

void SpatialBusinessViewModel::setDocument(SpatialDocument *document)
{
    if (document == documentRef.data())
        return;
    if (!onOwnerThread() || (document && document->thread() != thread()))
        return;
    // Otherwise the former document's signals would go on reloading and clearing this model.
    if (documentRef)
        disconnect(documentRef.data(), nullptr, this, nullptr);
    documentRef = document;
    // This also makes the model inactive, so a new document shows nothing until records are asked
    // for.
    clearRecords();
    if (document) {
        connect(document, &SpatialDocument::groupsChanged, this, &SpatialBusinessViewModel::reloadRecords);
        connect(document, &SpatialDocument::projectOpened, this, &SpatialBusinessViewModel::clearRecords);
        connect(document, &QObject::destroyed, this, &SpatialBusinessViewModel::clearRecords);
    }
}

void SpatialBusinessViewModel::setActive(bool active)
{
    if (active == isActive)
        return;
    // Set before the reload, which returns at once while the model is inactive.
    isActive = active;
    if (active)
        reloadRecords();
    else
        clearRecords();
}

void SpatialBusinessViewModel::clearRecords()
{
    beginResetModel();
    // An inactive model ignores groupsChanged, so no query is made with the ids emptied below.
    isActive = false;
    pageMap.clear();
    tableList.clear();
    // A page holds up to 25,600 values: they are freed off the GUI thread.
    disposeInBackground(std::exchange(records, {}));
    fieldList.clear();
    headerList.clear();
    layerIdValue.clear();
    featureIdValue.clear();
    tableIdValue.clear();
    layerNameValue.clear();
    offsetValue = 0;
    endResetModel();
    emit changed();
}

void SpatialBusinessViewModel::reloadRecords()
{
    SpatialDocument *doc = documentRef.data();
    if (!isActive || !doc || !onOwnerThread())
        return;
    QVariantMap answer = doc->queryBusinessRecords(featureIdValue, tableIdValue, offsetValue, PageSize);
    // Emptying the page is also how showRecords() learns of the failure: it then finds no "ok" in
    // pageMap.
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        clearRecords();
        return;
    }
    // If records have gone and offset 300 is answered with 149, the page from 100 is queried
    // instead.
    const int aligned = alignedOffset(answer.value(QStringLiteral("offset")).toInt());
    if (aligned != offsetValue)
        answer = doc->queryBusinessRecords(featureIdValue, tableIdValue, aligned, PageSize);

    // The queries are done before the reset begins, so views keep the old page until the new one
    // is at hand.
    beginResetModel();
    offsetValue = aligned;
    // take() moves the rows out of the answer, so that pageMap, set below from the rest, does not
    // hold them a second time. The old rows are handed to the background for freeing.
    disposeInBackground(std::exchange(records, answer.take(QStringLiteral("items")).toList()));
    fieldList = answer.take(QStringLiteral("fields")).toList();
    pageMap = answer;
    headerList = { QStringLiteral("序号"), QStringLiteral("记录 ID") };
    for (const QVariant &field : std::as_const(fieldList)) {
        const QVariantMap map = field.toMap();
        headerList.append(map.contains(QStringLiteral("label")) ? map.value(QStringLiteral("label")).toString()
                                                                : map.value(QStringLiteral("name")).toString());
    }
    // Read again on each reload, so a renamed layer or a changed list of tables shows up with the
    // records.
    tableList = doc->businessTables(layerIdValue);
    const SpatialNode *layer = doc->lookupNode(layerIdValue);
    layerNameValue = layer ? layer->name : QString();
    endResetModel();
    emit changed();
}

bool SpatialBusinessViewModel::showRecords(const QString &layer, const QString &feature)
{
    return showRecords(layer, feature, QString(), 0);
}

bool SpatialBusinessViewModel::showRecords(const QString &layer, const QString &feature, const QString &table)
{
    return showRecords(layer, feature, table, 0);
}

bool SpatialBusinessViewModel::showRecords(
    const QString &layer, const QString &feature, const QString &table, int offset)
{
    SpatialDocument *doc = documentRef.data();
    if (!doc || !onOwnerThread())
        return false;
    const SpatialNode *node = doc->lookupNode(feature);
    const QVariantList layerTables = doc->businessTables(layer);
    // The feature must be a direct child of the layer. Nothing is stored before all checks have
    // passed, so a refused call leaves the page on show as it was.
    if (!node || node->kind != SpatialNode::Feature || node->parentId != layer || layerTables.isEmpty())
        return false;
    // An empty table id means the layer's first table.
    const QString shown = table.isEmpty() ? layerTables.first().toMap().value(QStringLiteral("id")).toString() : table;
    bool known = false;
    for (const QVariant &entry : layerTables)
        known = known || entry.toMap().value(QStringLiteral("id")).toString() == shown;
    if (!known)
        return false;
    layerIdValue = layer;
    featureIdValue = feature;
    tableIdValue = shown;
    offsetValue = alignedOffset(offset);
    isActive = true;
    reloadRecords();
    return pageMap.value(QStringLiteral("ok")).toBool();
}

bool SpatialBusinessViewModel::selectTable(const QString &table)
{
    // Keeps the layer and feature on show and starts at the table's first page.
    return showRecords(layerIdValue, featureIdValue, table, 0);
}

void SpatialBusinessViewModel::setOffset(int offset)
{
    if (!isActive)
        return;
    offsetValue = alignedOffset(offset);
    reloadRecords();
}

} // namespace tessary::spatial

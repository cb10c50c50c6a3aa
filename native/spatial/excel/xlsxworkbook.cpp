/*
 * Reads a workbook's parts from its zip through GDAL's virtual file layer and parses them with
 * expat as they inflate, so that no part's XML is held whole. The constructor loads what the
 * sheets share: their names and entries, the date system, the date formats and the shared strings.
 * readSheet then streams one worksheet against that state and hands its rows to the caller's
 * builder. PartParser drives the reading and carries exceptions past expat; its subclasses pick
 * out elements by local name and depth. A failure leaves as a std::runtime_error of the form
 * "code:message".
 */
#include "spatial/excel/xlsxworkbook.h"

#include "spatial/excel/workbooksheetbuilder.h"
#include "spatial/excel/xlsxarchive.h"

#include <QByteArrayView>
#include <QDate>
#include <QHash>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <exception>
#include <expat.h>
#include <functional>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Must fit an int, since XML_Parse takes the length as one.
constexpr size_t kChunkBytes = 1048576;
// Columns past this one refuse the sheet before any row holds them.
constexpr int kColumnLimit = 256;

// Thrown only when the workbook part or its relationships cannot be opened; broken XML in either
// gives kReadFailed.
const char *const kOpenFailed = "excel_open_failed:无法读取工作簿，请检查格式或加密保护";
const char *const kReadFailed = "excel_read_failed:工作表读取失败";
const char *const kSharedString = "excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串";

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// The local part of an expanded name ("uri\x01local" or "local").
constexpr XML_Char kNamespaceSeparator = '\x01';
// The view points into expat's own string and is good only while the handler runs. "uri\x01row"
// and "row" both give "row".
QByteArrayView localName(const XML_Char *name)
{
    const QByteArrayView full(name);
    const qsizetype separator = full.lastIndexOf(kNamespaceSeparator);
    return separator < 0 ? full : full.sliced(separator + 1);
}

// Walks expat's null-terminated list of alternating names and values; the first match wins. An
// absent attribute gives a null view, a present but empty one a view that is empty and not null,
// and callers tell the two apart with isNull().
QByteArrayView attribute(const XML_Char **attributes, QByteArrayView name)
{
    for (int i = 0; attributes[i]; i += 2) {
        if (localName(attributes[i]) == name)
            return QByteArrayView(attributes[i + 1]);
    }
    return {};
}

// The whole trimmed text must be a number that fits 64 bits. std::from_chars takes no leading
// plus, so it is cut off first. On false the value may still have changed: "12a" stores 12, so a
// caller that goes on must set its own default.
bool parseInteger(QByteArrayView text, qint64 &value)
{
    text = text.trimmed();
    if (!text.isEmpty() && text.front() == '+')
        text = text.sliced(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.isEmpty() && error == std::errc() && end == text.data() + text.size();
}

// One part of the package, parsed as it inflates. Element and attribute
// names are compared without their namespace, so that a writer's prefixes
// change nothing.
class PartParser
{
public:
    virtual ~PartParser() = default;

    // Parses the entry; false when the archive has no such entry.
    bool parse(const QByteArray &entry, const std::function<void()> &poll)
    {
        VSILFILE *file = VSIFOpenL(entry.constData(), "rb");
        if (!file)
            return false;
        // This guard and the parser's below release on every way out, including the throws in the
        // read loop and from poll. XML_ParserFree accepts the null of a failed creation.
        struct Closer
        {
            VSILFILE *file;
            ~Closer() { VSIFCloseL(file); }
        } closer { file };
        struct ParserFree
        {
            XML_Parser parser;
            ~ParserFree() { XML_ParserFree(parser); }
        };
        const ParserFree parser { XML_ParserCreateNS(nullptr, kNamespaceSeparator) };
        if (!parser.parser)
            throw std::bad_alloc();
        // Neither the depth nor a kept failure is reset here, so an object serves for one part
        // only.
        m_parser = parser.parser;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &PartParser::onStart, &PartParser::onEnd);
        XML_SetCharacterDataHandler(m_parser, &PartParser::onCharacters);
        // The archive check refused every declared DTD already.
        XML_SetStartDoctypeDeclHandler(
            m_parser, [](void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
                // Expat reports the doctype before it reads the internal subset, so no entity
                // declared there is ever expanded.
                static_cast<PartParser *>(data)->stop(std::make_exception_ptr(std::runtime_error(kReadFailed)));
            });
        const auto buffer = std::make_unique<char[]>(kChunkBytes);
        // The loop below judges each read by GDAL's last error; one left over from earlier work on
        // this thread would fail a sound part.
        CPLErrorReset();
        for (bool final = false; !final;) {
            // A part of 1572864 bytes, read in full chunks, comes as 1048576, 524288 and then 0
            // bytes.
            const size_t read = VSIFReadL(buffer.get(), 1, kChunkBytes, file);
            // GDAL's zip reader reports an inflate failure and then reads
            // as if the part ended there.
            if (CPLGetLastErrorType() >= CE_Failure)
                fail(kReadFailed);
            // The empty read is still passed on as the final piece: only then does expat report a
            // document that is cut short or has no root element.
            final = read == 0;
            const XML_Status status = XML_Parse(m_parser, buffer.get(), int(read), final ? XML_TRUE : XML_FALSE);
            // Looked at before the status: stopping the parser makes XML_Parse return an error as
            // well, and the general message would hide the handler's own.
            if (m_failure)
                std::rethrow_exception(m_failure);
            if (status != XML_STATUS_OK)
                fail(kReadFailed);
            // Polled between chunks, outside expat's frames, so a poll that throws to cancel may
            // unwind freely.
            if (poll)
                poll();
        }
        return true;
    }

protected:
    // The element's depth: 0 for the part's root. Only the elements at
    // their place are read: an extension (extLst) or a differential format
    // may hold elements of the same local name that mean something else.
    int depth() const { return m_depth; }
    // Names arrive without their namespace, and depth() is that of the element itself in both
    // start and end. In a worksheet: worksheet 0, sheetData 1, row 2, c 3, v 4.
    virtual void start(QByteArrayView name, const XML_Char **attributes) = 0;
    virtual void end(QByteArrayView name) = 0;
    // Expat may deliver one run of text in several calls, so an override must append and not
    // assign.
    virtual void characters(const char *, int) { }

private:
    // Keeps the first failure only; the stop is final and cannot be resumed.
    void stop(std::exception_ptr failure)
    {
        if (!m_failure)
            m_failure = std::move(failure);
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Exceptions stay out of expat's frames: kept, and thrown once the
    // parser has returned.
    template <typename Step> static void guarded(void *data, Step step)
    {
        auto *self = static_cast<PartParser *>(data);
        // Expat may still make a few calls after a stop, such as the end of an empty element; they
        // must not touch half-updated state.
        if (self->m_failure)
            return;
        try {
            step(self);
        } catch (...) {
            self->stop(std::current_exception());
        }
    }
    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        guarded(data, [&](PartParser *self) {
            self->start(localName(name), attributes);
            // Raised after the call, as onEnd lowers it before its own, so that both see the same
            // depth for one element.
            ++self->m_depth;
        });
    }
    static void XMLCALL onEnd(void *data, const XML_Char *name)
    {
        guarded(data, [&](PartParser *self) {
            --self->m_depth;
            self->end(localName(name));
        });
    }
    static void XMLCALL onCharacters(void *data, const XML_Char *text, int length)
    {
        guarded(data, [&](PartParser *self) { self->characters(text, length); });
    }

    XML_Parser m_parser = nullptr;
    std::exception_ptr m_failure;
    int m_depth = 0;
};

// xl/workbook.xml: the sheets in order, by relationship id, and the date
// system.
class WorkbookParser : public PartParser
{
public:
    // The name and the relationship id of each sheet. The id is matched by local name, so "r:id"
    // is found under whatever prefix the writer chose, while "sheetId" is another name.
    QList<std::pair<QString, QByteArray>> sheets;
    bool date1904 = false;

protected:
    void start(QByteArrayView name, const XML_Char **attributes) override
    {
        if (name == "workbookPr" && depth() == 1) {
            const QByteArrayView value = attribute(attributes, "date1904");
            date1904 = value == "1" || value == "true";
        } else if (name == "sheet" && depth() == 2) {
            sheets.append(
                { QString::fromUtf8(attribute(attributes, "name")), attribute(attributes, "id").toByteArray() });
        }
    }
    void end(QByteArrayView) override { }
};

// xl/_rels/workbook.xml.rels: each relationship's type and target by id.
class RelationshipsParser : public PartParser
{
public:
    // A later relationship with the same id replaces the earlier one.
    QHash<QByteArray, std::pair<QByteArray, QByteArray>> targets;

protected:
    void start(QByteArrayView name, const XML_Char **attributes) override
    {
        if (name == "Relationship" && depth() == 1)
            targets.insert(attribute(attributes, "Id").toByteArray(),
                { attribute(attributes, "Type").toByteArray(), attribute(attributes, "Target").toByteArray() });
    }
    void end(QByteArrayView) override { }
};

// The styles part: what of a date the number format of each cell format
// shows. A workbook's own format codes may also give a built-in id a code
// of their own.
class StylesParser : public PartParser
{
public:
    // Indexed by the position of the xf within cellXfs, which is what a cell's "s" attribute
    // gives.
    std::vector<DateFormatParts> formats;

protected:
    void start(QByteArrayView name, const XML_Char **attributes) override
    {
        // Depth 2 keeps out the numFmt of a differential format, which lies deeper. The codes have
        // to come before cellXfs in the part, since each xf is resolved as it is met.
        if (name == "numFmt" && depth() == 2) {
            qint64 id = 0;
            if (parseInteger(attribute(attributes, "numFmtId"), id))
                codes.insert(id, numberFormatDateParts(QString::fromUtf8(attribute(attributes, "formatCode"))));
        } else if (name == "cellXfs" && depth() == 1) {
            // The named-style formats also hold xf elements at depth 2; without this flag they
            // would shift the indexes.
            inCellFormats = true;
        } else if (name == "xf" && inCellFormats && depth() == 2) {
            qint64 id = 0;
            // Reset because a failed parse may have stored the digits it got through.
            if (!parseInteger(attribute(attributes, "numFmtId"), id))
                id = 0;
            const auto code = codes.constFind(id);
            // Each xf adds exactly one entry, even with an unreadable id, so that later positions
            // stay right.
            formats.push_back(code != codes.cend() ? *code : builtinFormatDateParts(int(id)));
        }
    }
    void end(QByteArrayView name) override
    {
        if (name == "cellXfs" && depth() == 1)
            inCellFormats = false;
    }

private:
    QHash<qint64, DateFormatParts> codes;
    bool inCellFormats = false;
};

// The text of a string item (<si>, <is>): its <t>, or the <t> of each of its
// runs, never the <t> of a phonetic run (<rPh>), which Excel keeps beside
// the text for its phonetic guide.
class StringItem
{
public:
    void start(QByteArrayView name)
    {
        // While a phonetic run is open its text elements do not set inText, so their characters
        // are dropped.
        if (name == "rPh")
            ++phonetic;
        else if (name == "t" && phonetic == 0)
            inText = true;
    }
    void end(QByteArrayView name)
    {
        if (name == "rPh")
            --phonetic;
        else if (name == "t")
            inText = false;
    }
    void characters(const char *text, int length)
    {
        if (inText)
            bytes.append(text, length);
    }
    // Hands over the text and resets the item; callers also use it only to clear what an earlier
    // string left.
    QString take()
    {
        QString text = QString::fromUtf8(bytes);
        bytes.clear();
        phonetic = 0;
        inText = false;
        return text;
    }

private:
    QByteArray bytes;
    int phonetic = 0;
    bool inText = false;
};

// Collects the strings in order; a cell refers to one by its position.
class SharedStringsParser : public PartParser
{
public:
    QStringList strings;

protected:
    void start(QByteArrayView name, const XML_Char **) override
    {
        if (name == "si" && depth() == 1) {
            inItem = true;
            item.take();
        } else if (inItem) {
            item.start(name);
        }
    }
    void end(QByteArrayView name) override
    {
        if (name == "si" && depth() == 1) {
            inItem = false;
            // An item without text still adds an empty string, or each index after it would point
            // one off.
            strings.append(item.take());
        } else if (inItem) {
            item.end(name);
        }
    }
    void characters(const char *text, int length) override
    {
        if (inItem)
            item.characters(text, length);
    }

private:
    StringItem item;
    bool inItem = false;
};

// "yyyy/MM/dd", "HH:mm:ss[.zzz]" or both, as workbookDateText gives a date.
QString isoDateText(QByteArrayView value, DateFormatParts parts)
{
    // An empty result means the value could not be read. Where the format names no parts,
    // "2024-03-05T14:30:00Z" gives "2024/03/05 14:30:00", and "2024-03-05T00:00:00" gives
    // "2024/03/05".
    const QString text = QString::fromLatin1(value.trimmed());
    QDate date;
    QTime time;
    bool hasTime = false;
    // A hyphen marks a date and a "T" the start of the clock; text with neither is read as a clock
    // alone.
    const qsizetype t = text.indexOf(u'T');
    if (text.contains(u'-')) {
        date = QDate::fromString(text.left(t < 0 ? 10 : t), Qt::ISODate);
        if (!date.isValid())
            return {};
    }
    if (t >= 0 || !date.isValid()) {
        QString clock = t >= 0 ? text.mid(t + 1) : text;
        // A zone: Excel's dates have none; one that is there is no shift
        // of the day shown.
        for (qsizetype i = 0; i < clock.size(); ++i) {
            if (clock.at(i) == u'Z' || clock.at(i) == u'+' || clock.at(i) == u'-') {
                clock.truncate(i);
                break;
            }
        }
        time = QTime::fromString(clock, Qt::ISODateWithMs);
        if (!time.isValid())
            return {};
        hasTime = true;
    }
    if (!parts.any()) {
        // Without a format the value decides: midnight beside a date is dropped, midnight on its
        // own is shown as "00:00:00".
        parts.date = date.isValid();
        parts.time = hasTime && (time.msecsSinceStartOfDay() != 0 || !date.isValid());
    }
    const QString clock = time.toString(time.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    QStringList shown;
    if (parts.date && date.isValid())
        shown.append(date.toString(QStringLiteral("yyyy/MM/dd")));
    // A value without a date shows its clock even if the format asks only for a date.
    if (parts.time || !date.isValid())
        shown.append(clock);
    return shown.join(u' ');
}

// A worksheet part, row by row into the sheet builder.
class SheetParser : public PartParser
{
public:
    // Keeps references to all but the flag, so the strings, formats, builder and sheet name must
    // outlive the parser.
    SheetParser(const QStringList &strings, const std::vector<DateFormatParts> &formats, bool date1904,
        WorkbookSheetBuilder &builder, const QString &sheet)
        : strings(strings)
        , formats(formats)
        , date1904(date1904)
        , builder(builder)
        , sheet(sheet)
    {
    }

protected:
    void start(QByteArrayView name, const XML_Char **attributes) override
    {
        // Inside a cell, elements other than v, f and is count only as part of an inline string,
        // whose text and runs StringItem sorts out.
        if (inCell) {
            if (name == "v") {
                inValue = true;
                hasValue = true;
            } else if (name == "f" && depth() == 4) {
                // Only the presence of a formula is noted; its text is dropped in characters(), as
                // neither inValue nor inInline is set.
                hasFormula = true;
            } else if (name == "is") {
                inInline = true;
                hasInline = true;
            } else if (inInline) {
                inlineItem.start(name);
            }
        } else if (name == "c" && inRow && depth() == 3) {
            startCell(attributes);
        } else if (name == "row" && inData && depth() == 2) {
            inRow = true;
            // A row without a number follows the previous one, and the first such row is 1. A
            // number that is present but empty, unreadable or below 1 is refused.
            const QByteArrayView r = attribute(attributes, "r");
            if (r.isNull())
                line = lastLine + 1;
            else if (!parseInteger(r, line) || line < 1)
                refuse();
            lastColumn = -1;
            cells.clear();
        } else if (name == "sheetData" && depth() == 1) {
            inData = true;
        }
    }

    void end(QByteArrayView name) override
    {
        if (inCell) {
            if (name == "c" && depth() == 3) {
                inCell = false;
                // Fills skipped columns with default cells: after A, a cell in D grows the row
                // from 1 to 4. Columns strictly ascend, so this never shrinks it.
                cells.resize(std::size_t(column) + 1);
                cells[std::size_t(column)] = cell();
                cells[std::size_t(column)].formula = hasFormula;
                lastColumn = column;
            } else if (name == "v") {
                inValue = false;
            } else if (name == "is") {
                inInline = false;
            } else if (inInline) {
                inlineItem.end(name);
            }
        } else if (name == "row" && inRow && depth() == 2) {
            inRow = false;
            // Rows reach the builder as they close, also those without cells. The vector is then
            // assigned afresh, since a moved-from one has no stated content.
            builder.addRow(line, std::move(cells));
            cells = {};
            lastLine = line;
        } else if (name == "sheetData" && depth() == 1) {
            inData = false;
        }
    }

    void characters(const char *text, int length) override
    {
        if (inValue)
            value.append(text, length);
        else if (inInline)
            inlineItem.characters(text, length);
    }

private:
    [[noreturn]] void refuse() const { fail(kReadFailed); }
    // A value the cell cannot hold as the type it names is not taken for
    // something else.
    [[noreturn]] void refuseValue() const
    {
        // The two-argument arg() replaces both places in one pass, so a "%2" within the sheet's
        // name stays as it is.
        throw std::runtime_error(QStringLiteral("excel_read_failed:工作表“%1”的单元格 %2 的值无法读取，工作表读取失败")
                                     .arg(sheet, workbookCellName(line, int(column)))
                                     .toStdString());
    }

    void startCell(const XML_Char **attributes)
    {
        // Everything the previous cell set is cleared here, since a cell may lack any of its
        // children.
        inCell = true;
        hasValue = false;
        hasFormula = false;
        hasInline = false;
        value.clear();
        inlineItem.take();
        type = attribute(attributes, "t").toByteArray();
        qint64 styleIndex = 0;
        const QByteArrayView s = attribute(attributes, "s");
        // A missing, unreadable or negative style falls back to the first cell format and does not
        // refuse the cell.
        style = !s.isNull() && parseInteger(s, styleIndex) && styleIndex >= 0 ? styleIndex : 0;
        const QByteArrayView reference = attribute(attributes, "r");
        if (reference.isNull()) {
            column = lastColumn + 1;
        } else {
            // Reads the column as a base-26 number with A as 1: "AB12" gives 1 * 26 + 2 = 28, so
            // column 27 counted from 0. Four letters at most are read, which rules out overflow
            // and still reaches far past the limit. The digits are ignored; the row element gives
            // the line.
            qint64 letters = 0;
            qsizetype i = 0;
            for (; i < reference.size() && i < 4 && QChar::isLetter(uchar(reference.at(i))); ++i)
                letters = letters * 26 + (QChar::toUpper(uchar(reference.at(i))) - 'A' + 1);
            if (letters == 0)
                refuse();
            column = letters - 1;
        }
        // Equal columns are refused too. A step back would make the resize in end() cut off cells
        // already read.
        if (column <= lastColumn)
            throw std::runtime_error(
                QStringLiteral("excel_read_failed:工作表“%1”的单元格 %2 不在顺序中，工作表读取失败")
                    .arg(sheet, workbookCellName(line, int(column)))
                    .toStdString());
        // "IV" is column 255 and passes; "IW" is column 256 and is refused.
        if (column >= kColumnLimit)
            fail("excel_column_limit:每张工作表最多 256 列");
    }

    DateFormatParts dateParts() const
    {
        // A style beyond the list, or any style when no formats were read, counts as not being a
        // date, and the number stays a number.
        return std::size_t(style) < formats.size() ? formats[std::size_t(style)] : DateFormatParts();
    }

    // The cell as the workbook stores it.
    WorkbookCell cell()
    {
        // Trimmed for numbers, flags, dates and errors only; the text types use the untrimmed
        // value so that their spaces survive.
        const QByteArrayView stored = QByteArrayView(value).trimmed();
        if (type == "s") {
            if (!hasValue)
                return {};
            qint64 index = -1;
            // Checked here as well, because the archive check's reference scan runs on another
            // thread and may not have given its verdict yet.
            if (!parseInteger(stored, index) || index < 0 || index >= strings.size())
                fail(kSharedString);
            return WorkbookCell::fromText(strings.at(index));
        }
        // Falls back to the text of v when the cell has no is element.
        if (type == "inlineStr")
            return WorkbookCell::fromText(hasInline ? inlineItem.take() : QString::fromUtf8(value));
        if (type == "str")
            return hasValue ? WorkbookCell::fromText(QString::fromUtf8(value)) : WorkbookCell();
        if (type == "e")
            return WorkbookCell::fromError(QString::fromUtf8(stored));
        // From here on a missing or blank value is an empty cell, whatever type it names; the text
        // types above have their own rule.
        if (!hasValue || stored.isEmpty())
            return {};
        if (type == "b") {
            if (stored == "1" || stored == "true")
                return WorkbookCell::fromBoolean(true);
            if (stored == "0" || stored == "false")
                return WorkbookCell::fromBoolean(false);
            refuseValue();
        }
        if (type == "d") {
            QString text = isoDateText(stored, dateParts());
            if (text.isEmpty())
                refuseValue();
            return WorkbookCell::fromDate(std::move(text));
        }
        if (!type.isEmpty() && type != "n")
            refuseValue();
        qint64 whole = 0;
        // Whole numbers are kept as integers: 9007199254740993 would lose its last digit as a
        // double. "3.0", or an integer beyond 64 bits, takes the other branch.
        const bool isWhole = parseInteger(stored, whole);
        double number = 0;
        if (isWhole) {
            number = double(whole);
        } else {
            const QByteArrayView digits = !stored.isEmpty() && stored.front() == '+' ? stored.sliced(1) : stored;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // std::from_chars also accepts "inf" and "nan", hence the test for a finite number.
            if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(number))
                refuseValue();
        }
        // A number under a date format becomes its date text; if that comes back empty, the plain
        // number is kept.
        if (const DateFormatParts parts = dateParts(); parts.any()) {
            QString text = workbookDateText(number, date1904, parts);
            if (!text.isEmpty())
                return WorkbookCell::fromDate(std::move(text));
        }
        return isWhole ? WorkbookCell::fromWholeNumber(whole) : WorkbookCell::fromNumber(number);
    }

    const QStringList &strings;
    const std::vector<DateFormatParts> &formats;
    const bool date1904;
    WorkbookSheetBuilder &builder;
    const QString &sheet;

    bool inData = false;
    bool inRow = false;
    bool inCell = false;
    bool inValue = false;
    bool inInline = false;
    // Tells an empty v from none: with type "str" the first is an empty text, the second an empty
    // cell.
    bool hasValue = false;
    bool hasFormula = false;
    bool hasInline = false;
    // Lines count from 1 and columns from 0; the starting values 0 and -1 let the first row and
    // cell follow on without a reference.
    qint64 line = 0;
    qint64 lastLine = 0;
    qint64 column = 0;
    qint64 lastColumn = -1;
    qint64 style = 0;
    QByteArray type;
    QByteArray value;
    StringItem inlineItem;
    std::vector<WorkbookCell> cells;
};

} // namespace

// The workbook part and its relationships are required, while styles and shared strings may be
// missing. The poll already runs during these parses, so a cancel can leave the constructor.
XlsxWorkbook::XlsxWorkbook(const QString &path, std::function<void()> poll)
    : m_root(QByteArrayLiteral("/vsizip/") + path.toUtf8())
    , m_poll(std::move(poll))
{
    WorkbookParser workbook;
    if (!workbook.parse(m_root + "/xl/workbook.xml", m_poll))
        fail(kOpenFailed);
    RelationshipsParser relationships;
    if (!relationships.parse(m_root + "/xl/_rels/workbook.xml.rels", m_poll))
        fail(kOpenFailed);
    m_date1904 = workbook.date1904;
    // The usual place, used when no relationship names a styles part.
    QByteArray styles = QByteArrayLiteral("xl/styles.xml");
    for (const auto &[type, target] : std::as_const(relationships.targets)) {
        if (type.endsWith("/styles"))
            styles = xlsxRelationshipEntry(target);
    }
    // Chart sheets and dialog sheets hold no cells.
    for (const auto &[name, id] : std::as_const(workbook.sheets)) {
        const auto target = relationships.targets.constFind(id);
        // A sheet whose id has no relationship is skipped like a chart sheet. Names and entries
        // are appended together, so one index serves both.
        if (target == relationships.targets.cend() || !target->first.toLower().endsWith("/worksheet"))
            continue;
        m_names.append(name);
        m_entries.append(xlsxRelationshipEntry(target->second));
    }
    StylesParser formats;
    // An entry outside the archive comes back empty and is not opened; the cells then have no date
    // formats.
    if (!styles.isEmpty())
        formats.parse(m_root + '/' + styles, m_poll);
    m_formats = std::move(formats.formats);
    // The part the archive check counts the shared strings of.
    SharedStringsParser strings;
    // The result is ignored, as a workbook without shared strings is valid; a cell that refers to
    // one is then refused in SheetParser.
    strings.parse(m_root + "/xl/sharedStrings.xml", m_poll);
    m_strings = std::move(strings.strings);
}

// The index must be one of the worksheets kept by the constructor. Each call makes a new parser,
// so sheets may be read in any order. When it throws, the builder may already hold the rows before
// the fault.
void XlsxWorkbook::readSheet(int index, WorkbookSheetBuilder &builder)
{
    const QByteArray &entry = m_entries.at(index);
    SheetParser sheet(m_strings, m_formats, m_date1904, builder, m_names.at(index));
    if (entry.isEmpty() || !sheet.parse(m_root + '/' + entry, m_poll))
        fail(kReadFailed);
}

} // namespace tessary::spatial

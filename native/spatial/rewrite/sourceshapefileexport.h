#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace tessary::spatial {

class SpatialSource;
class SourceEdits;
class SourceGeometry;
class SourceTaskControl;

// Writes one record: geometry in degrees of longitude and latitude, attribute
// map keyed by each field's "exportKey" (else its "name").
using ExportRecordSink = std::function<void(const SourceGeometry &geometry, const QVariantMap &attributes)>;
// Calls the sink once per record, in output order; throws its failure text.
using ExportRecordProducer = std::function<void(const ExportRecordSink &sink)>;

// Writes a source-backed layer as a complete ESRI shapefile group at
// `destination` (a ".shp" path) in the source's own CRS and text encoding: the
// cache rows seen through the pending edits, or the records a producer
// supplies. The group is written into a temporary folder beside the
// destination and moved member by member only when every record was written;
// the lock file "<base>.tessary.lock" keeps two exports of one group apart and
// an existing member of the group is never replaced. The folder is a claimed
// work name (".tessary-export-XXXXXX"): what a killed export left there, its
// folder and its group's lock, is removed by the next export into the same
// folder.
//
// Runs on a worker thread; control must be set (progress goes into it).
// Answers the empty text on success, else the failure text; never throws.
// `warnings`, when given, receives on success what the group keeps of the
// values less exactly than they were (see DbfDigitLosses).
QString exportSource(const SpatialSource &source, const SourceEdits &edits, const QString &destination,
    const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &records,
    QStringList *warnings = nullptr);

// Gives each field of `fields` listed in `columns` (text fields whose width
// the source does not know) the width of its longest value among the records
// that `records` delivers, each read by its "exportKey" (else its "name"):
// the UTF-8 length of the value's text, at least 1 and at most 254 bytes.
// A DBF column that starts narrower than its values is widened by the driver
// for every longer one, rewriting every record written before it; sized in
// one pass beforehand, the table is written once. Throws what the records
// throw.
void sizeTextFieldsFromRecords(
    QVariantList &fields, const QList<qsizetype> &columns, const ExportRecordProducer &records);

// The width and decimals of a DBF number column.
struct DbfColumnSize
{
    int width = 0;
    int precision = 0;
};

// The DBF column of a field of `type` ("Integer64", "Double"; any other type
// as it comes) whose source declares `length` and `precision`, 0 where it
// declares none. A definition's own width and decimals stay where a DBF
// column can hold them and they keep its values. Otherwise:
// - an integer without a width, or wider than 18 digits (a spreadsheet's
//   columns say 65535; readers take a column of 19 digits or more for a
//   real), gets the driver's 18 digits (width 0);
// - a floating field that lacks a width or decimals of its own (formats
//   without widths, spreadsheets, fields the schema commands made, whose
//   decimals only say how the value is shown) gets 15 decimals, as the
//   driver gives a real without a width, and room for 18 integer digits,
//   the sign and the point, as the driver's 24 characters cannot hold a
//   value from 10^8 on with all its decimals. Kept as it came, 0 decimals
//   would round every value to a whole number.
DbfColumnSize dbfColumnSize(const QString &type, int length, int precision);

// How the DBF text of `number` ("%W.Pf") fits a number column `width` wide
// with `precision` decimals. A text longer than the column is cut to the
// width by the driver, with a warning: no loss where the cut only drops
// trailing decimals (a population of 10^9 in a 24.15 column, as Natural
// Earth itself stores it), a changed number otherwise (TooWide). A text that
// fits may still hold fewer of the number's first 15 significant digits
// than it has (DigitsLost): 1.5e-20 in 15 decimals is written as 0,
// 1.2345678901234567e-10 as 0.000000000123457; a rounding of the 16th and
// 17th digits (0.30000000000000004 written as 0.300000000000000) counts as
// kept. Called for every value written: most values are decided without
// formatting the number.
enum class DbfNumberFit { Fits, DecimalsCut, DigitsLost, TooWide };
DbfNumberFit dbfNumberFit(double number, int width, int precision);

// Whether a DBF integer column gives `number` back as it was. The driver
// widens the column for a longer number, and readers (GDAL among them) take
// a column of 19 places or more for a real one: 1234567890123456789 would
// come back as 1234567890123456768, and every other value of its column as
// a real too (999999999999999999 as 10^18). The sign takes a place.
bool dbfIntegerReadsBack(qint64 number);

// The values of each DBF number column that the table holds with fewer
// significant digits (DbfNumberFit::DigitsLost), counted while a table is
// written so that the finished job can say so, as ogr2ogr does not.
// Noting a loss costs no text but for the first of a column.
class DbfDigitLosses
{
public:
    // `number` of the column numbered `column` (from 0), of `precision`
    // decimals, was written with fewer digits.
    void note(int column, double number, int precision);
    bool isEmpty() const { return m_losses.empty(); }
    // One sentence for each column with losses, in the order of their first
    // loss, each column named by `names` (indexed by column): how many
    // values, the first one and what it became, and that GeoPackage keeps
    // them.
    QStringList sentences(const QStringList &names) const;

private:
    struct Loss
    {
        int column = 0;
        qint64 count = 0;
        double first = 0;
        double written = 0;
    };
    std::vector<Loss> m_losses;
};

// The Shapefile driver ends a table with the DBF end-of-file mark (0x1A),
// which it writes after every record and then seeks back over for the next
// one: a flush, a seek and a read for each row, the greater part of a large
// write. A layer created with "DBF_EOF_CHAR=NO" goes without it; this adds
// the mark once to the finished table at `path`, so that the file is the one
// the driver writes by default, byte for byte. A table that ends with the
// mark already is left alone. False when the table cannot be read or
// written, or is not as long as its header says.
bool addDbfEndMark(const QString &path);

} // namespace tessary::spatial

/*
 * Registers GDAL's drivers for the process and turns OGR layers, fields, features, geometry types
 * and spatial references into plain Qt values. One of the set-up functions has to run before a
 * dataset is opened; they share one mutex and remember what is done. Attributes are then read in
 * two steps: layerFieldDefinitions builds a list of field maps with distinct names, and
 * readFeatureAttributes walks that list for each feature, taking a map's position as the OGR field
 * index. The geometry helpers sort types into kinds and transform coordinates in place, and keep
 * no state between calls.
 */
#include "spatial/cache/sourceogr.h"

#include "common/textcut.h"
#include "spatial/cache/checkedopens.h"
#include "spatial/cache/shapefiletext.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <stdexcept>
#include <vector>

namespace tessary::spatial {

namespace {

// Guards gdalReady and the flag inside ensureSpreadsheetDrivers, so the full and the
// spreadsheet-only registration never run at the same time.
QMutex gdalSetupMutex;
bool gdalReady = false;

QString programFolder()
{
    // Without an application object (a tool, a test) there is no program
    // folder to look in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

void initGdalProj()
{
    // Held for the whole set-up: a second thread waits here and returns only once drivers and PROJ
    // are both configured.
    QMutexLocker locker(&gdalSetupMutex);
    if (gdalReady)
        return;
    GDALAllRegister();
    checkEveryDataFileOpen();
    const QString folder = programFolder();
    if (!folder.isEmpty()) {
        const QString projFolder = QDir(folder).filePath(QStringLiteral("share/proj"));
        // The search path is replaced only when proj.db is really there; otherwise PROJ keeps its
        // own way of finding its data.
        if (QFileInfo::exists(projFolder + QStringLiteral("/proj.db"))) {
            const QByteArray utf8 = projFolder.toUtf8();
            const char *paths[] = { utf8.constData(), nullptr };
            OSRSetPROJSearchPaths(paths);
        }
    }
    // Without network access PROJ uses only the grids present on this machine, so a transformation
    // never waits for a download.
    OSRSetPROJEnableNetwork(false);
    gdalReady = true;
}

void ensureGdal()
{
    initGdalProj();
}

// Registers just the two workbook drivers. It leaves gdalReady false and does not configure PROJ,
// so a later ensureGdal still does the complete set-up.
void ensureSpreadsheetDrivers()
{
    static bool spreadsheetsReady = false;
    QMutexLocker locker(&gdalSetupMutex);
    // After a full registration there is nothing to add, so either flag ends the call.
    if (gdalReady || spreadsheetsReady)
        return;
    // Registering every driver binds the symbols of every library GDAL links
    // and runs each driver's set-up, most of a workbook reader's start; the
    // workbooks need two drivers and the checked opens beneath them.
    checkEveryDataFileOpen();
    RegisterOGRXLSX();
    RegisterOGRXLS();
    // GDALAllRegister applies the configured list of drivers to skip by itself; registering
    // drivers one by one needs this explicit call.
    GetGDALDriverManager()->AutoSkipDrivers();
    spreadsheetsReady = true;
}

// Answers 1 for points, 3 for lines, 5 for polygons and 0 for everything else, including
// collections, curve types and no geometry. Flattening drops Z and M first, so a polygon with
// heights is also 5.
int sourceGeometryKind(OGRwkbGeometryType type)
{
    switch (wkbFlatten(type)) {
    case wkbPoint:
    case wkbMultiPoint:
        return 1;
    case wkbLineString:
    case wkbMultiLineString:
        return 3;
    case wkbPolygon:
    case wkbMultiPolygon:
        return 5;
    default:
        return 0;
    }
}

bool isSupportedGeometryType(OGRwkbGeometryType type)
{
    // Unknown and collection types pass because their features may still hold usable kinds; the
    // kind of each geometry is found only when it is read.
    const OGRwkbGeometryType flat = wkbFlatten(type);
    if (flat == wkbUnknown || flat == wkbGeometryCollection)
        return true;
    // Curve types are judged by their linear counterpart: a curve polygon becomes a polygon, kind
    // 5, and is accepted, while a type without geometry stays 0 and is refused.
    return sourceGeometryKind(OGR_GT_GetLinear(type)) != 0;
}

// Transforms in place, one simple part at a time. The first error ends the walk and leaves earlier
// parts already transformed, so after a failure the geometry holds mixed coordinates and must not
// be used.
OGRErr transformGeometryParts(OGRGeometryH geometry, OGRCoordinateTransformationH transformation)
{
    if (!geometry || OGR_G_IsEmpty(geometry))
        return OGRERR_NONE;
    const OGRwkbGeometryType flat = wkbFlatten(OGR_G_GetGeometryType(geometry));
    // The range covers multipoint, multiline, multipolygon and collection, whose codes are
    // consecutive. Other types, curve containers among them, go to OGR as a whole.
    if (flat >= wkbMultiPoint && flat <= wkbGeometryCollection) {
        const int count = OGR_G_GetGeometryCount(geometry);
        for (int i = 0; i < count; ++i) {
            const OGRErr error = transformGeometryParts(OGR_G_GetGeometryRef(geometry, i), transformation);
            if (error != OGRERR_NONE)
                return error;
        }
        return OGRERR_NONE;
    }
    return OGR_G_Transform(geometry, transformation);
}

namespace {

// Names are compared as the field list compares them: ends trimmed, case
// folded.
QString nameKey(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// Gives every name that `keeps` does not keep one of its own, in order:
// controls made spaces, the ends trimmed, an empty result made
// `emptyNamePattern` with the field's number (from 1), and "_2", "_3" ...
// while `taken` (the keys of the names kept, and grown by each name given)
// has it.
void nameApart(
    QStringList &names, const std::vector<bool> &keeps, QSet<QString> &taken, const QString &emptyNamePattern)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (keeps[std::size_t(i)])
            continue;
        QString base = withControlsAsSpaces(names.at(i)).trimmed();
        if (base.isEmpty())
            base = emptyNamePattern.arg(i + 1);
        QString name = base;
        // The suffix is always put on the base, so a third "a" becomes "a_3" and not "a_2_3". The
        // key folds case, so "A" and "a" count as the same name.
        for (int n = 2; taken.contains(nameKey(name)); ++n)
            name = base + QStringLiteral("_%1").arg(n);
        taken.insert(nameKey(name));
        names[i] = name;
    }
}

} // namespace

// Works in two passes so that a usable name keeps its spelling even when an earlier column needs
// repair: with a blank first column and a second one named "字段1", the second is kept and the first
// becomes "字段1_2" under the pattern "字段%1". Among equal names the first is kept.
QStringList cleanedFieldNames(QStringList names, const QString &emptyNamePattern)
{
    QSet<QString> taken;
    std::vector<bool> keeps(names.size(), false);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // The field commands take no blank name: kept, such a column would
        // lose its values at the first one.
        if (nameKey(name).isEmpty() || hasControlOrLoneSurrogate(name) || taken.contains(nameKey(name)))
            continue;
        keeps[std::size_t(i)] = true;
        taken.insert(nameKey(name));
    }
    nameApart(names, keeps, taken, emptyNamePattern);
    return names;
}

// Only names that withoutCutCharacter shortened are made distinct here, since shortening can make
// them equal to another. Names read whole stay as they are, even when blank or repeated;
// cleanedFieldNames deals with those.
QStringList fieldNamesAsRead(OGRFeatureDefnH definition)
{
    const int count = OGR_FD_GetFieldCount(definition);
    QStringList names;
    std::vector<bool> keeps(std::size_t(std::max(count, 0)), true);
    QSet<QString> taken;
    for (int i = 0; i < count; ++i) {
        const QByteArrayView own(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
        const QByteArrayView whole = withoutCutCharacter(own, kShapefileNameRoom);
        names.append(QString::fromUtf8(whole));
        keeps[std::size_t(i)] = whole.size() == own.size();
        if (keeps[std::size_t(i)])
            taken.insert(nameKey(names.last()));
    }
    nameApart(names, keeps, taken, QStringLiteral("字段%1"));
    return names;
}

// The answered layer belongs to the dataset and must not be used after it is closed.
OGRLayerH findLayerByExactName(GDALDatasetH dataset, const QString &name)
{
    if (!dataset)
        return nullptr;
    const QByteArray utf8 = name.toUtf8();
    OGRLayerH layer = GDALDatasetGetLayerByName(dataset, utf8.constData());
    // GDAL's lookup falls back to ignoring case, so asking for "roads" may give "Roads". The name
    // is therefore compared again, and the scan below looks for the exact spelling.
    if (layer && QString::fromUtf8(OGR_L_GetName(layer)) == name)
        return layer;
    const int count = GDALDatasetGetLayerCount(dataset);
    for (int i = 0; i < count; ++i) {
        OGRLayerH candidate = GDALDatasetGetLayer(dataset, i);
        if (candidate && QString::fromUtf8(OGR_L_GetName(candidate)) == name)
            return candidate;
    }
    return nullptr;
}

QVariantList layerFieldDefinitions(OGRLayerH layer, bool includeFidColumn, const QVariantMap &renames)
{
    return layerFieldDefinitions(OGRLayer::FromHandle(layer), includeFidColumn, renames);
}

// Field i of the answer describes OGR field i, and the optional FID column comes last;
// readFeatureAttributes depends on this order. Renames are looked up by the name from
// fieldNamesAsRead, before cleaning, so two columns renamed alike are still told apart afterwards.
QVariantList layerFieldDefinitions(OGRLayer *layer, bool includeFidColumn, const QVariantMap &renames)
{
    OGRFeatureDefnH definition = OGRFeatureDefn::ToHandle(layer->GetLayerDefn());
    const int count = OGR_FD_GetFieldCount(definition);
    if (count > 256)
        throw std::runtime_error("source_field_limit:256");
    const QStringList ownNames = fieldNamesAsRead(definition);
    QStringList names;
    for (const QString &ownName : ownNames)
        names << (renames.contains(ownName) ? renames.value(ownName).toString() : ownName);
    const QString fidColumn = QString::fromUtf8(layer->GetFIDColumn());
    // The FID column is added only when the driver names one and no field has exactly that name. A
    // field "FID" beside an FID column "fid" passes this test; cleaning then keeps "FID" and makes
    // the added one "fid_2".
    const bool addsFidColumn = includeFidColumn && !fidColumn.isEmpty() && !ownNames.contains(fidColumn);
    if (addsFidColumn)
        names << fidColumn;
    names = cleanedFieldNames(names, QStringLiteral("字段%1"));
    QVariantList fields;
    for (int i = 0; i < count; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
        const QString &name = names.at(i);
        QString type;
        // OGR stores a Boolean as a subtype of an integer field, so it has to be recognised before
        // the main type, which would make it Integer64.
        if (OGR_Fld_GetSubType(field) == OFSTBoolean) {
            type = QStringLiteral("Boolean");
        } else {
            switch (OGR_Fld_GetType(field)) {
            case OFTInteger:
            case OFTInteger64:
                type = QStringLiteral("Integer64");
                break;
            case OFTReal:
                type = QStringLiteral("Double");
                break;
            case OFTDate:
                type = QStringLiteral("Date");
                break;
            // Date-times, times, lists and binary fields are all carried as text.
            default:
                type = QStringLiteral("String");
                break;
            }
        }
        fields.append(QVariantMap { { QStringLiteral("name"), name },
            { QStringLiteral("key"), QStringLiteral("attr:") + name }, { QStringLiteral("label"), name },
            { QStringLiteral("type"), type }, { QStringLiteral("length"), OGR_Fld_GetWidth(field) },
            { QStringLiteral("precision"), OGR_Fld_GetPrecision(field) } });
    }
    if (addsFidColumn) {
        // The added column counts towards the limit: 255 fields and the FID make 256 and pass, 256
        // fields and the FID throw.
        if (fields.size() >= 256)
            throw std::runtime_error("source_field_limit:256");
        const QString &name = names.last();
        fields.append(QVariantMap { { QStringLiteral("name"), name },
            { QStringLiteral("key"), QStringLiteral("attr:") + name }, { QStringLiteral("label"), name },
            { QStringLiteral("type"), QStringLiteral("Integer64") }, { QStringLiteral("length"), 0 },
            { QStringLiteral("precision"), 0 }, { QStringLiteral("sourceFid"), true } });
    }
    return fields;
}

// `fields` must be the complete list from layerFieldDefinitions for this feature's layer. Values
// are keyed by name, so two equal names would leave only the later value.
QVariantMap readFeatureAttributes(OGRFeatureH feature, const QVariantList &fields, bool nonFiniteAsText)
{
    QVariantMap values;
    for (int i = 0; i < fields.size(); ++i) {
        const QVariantMap field = fields.at(i).toMap();
        const QString name = field.value(QStringLiteral("name")).toString();
        // Handled before any access by index, because this entry lies one past the last OGR field.
        if (field.value(QStringLiteral("sourceFid")).toBool()) {
            const GIntBig fid = OGR_F_GetFID(feature);
            values.insert(name, fid == OGRNullFID ? QVariant() : QVariant(qint64(fid)));
            continue;
        }
        // An unset field and an explicit null both become an invalid QVariant, so the key is
        // present in either case.
        if (!OGR_F_IsFieldSetAndNotNull(feature, i)) {
            values.insert(name, QVariant());
            continue;
        }
        const QString type = field.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("Boolean")) {
            values.insert(name, OGR_F_GetFieldAsInteger(feature, i) != 0);
        } else if (type == QLatin1String("Integer64")) {
            values.insert(name, qint64(OGR_F_GetFieldAsInteger64(feature, i)));
        } else if (type == QLatin1String("Double")) {
            const double value = OGR_F_GetFieldAsDouble(feature, i);
            // NaN and the infinities become words only on request; otherwise they stay doubles.
            if (nonFiniteAsText && !std::isfinite(value)) {
                values.insert(name,
                    std::isnan(value) ? QStringLiteral("NaN")
                        : value > 0   ? QStringLiteral("Infinity")
                                      : QStringLiteral("-Infinity"));
            } else {
                values.insert(name, value);
            }
        } else if (type == QLatin1String("Date")) {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
            float second = 0;
            if (OGR_F_GetFieldAsDateTimeEx(feature, i, &year, &month, &day, &hour, &minute, &second, &zone)) {
                // Zero padding gives a fixed width, such as "2024-03-07", so the texts sort by
                // date for four-digit years. Any time part is dropped.
                values.insert(name,
                    QStringLiteral("%1-%2-%3")
                        .arg(year, 4, 10, QLatin1Char('0'))
                        .arg(month, 2, 10, QLatin1Char('0'))
                        .arg(day, 2, 10, QLatin1Char('0')));
            } else {
                values.insert(name, QVariant());
            }
        } else {
            // OGR's text buffer lasts only until a later call on the feature, so it is turned into
            // a QString at once. The declared width tells withoutCutCharacter where the value may
            // have been cut.
            values.insert(name,
                QString::fromUtf8(withoutCutCharacter(
                    OGR_F_GetFieldAsString(feature, i), OGR_Fld_GetWidth(OGR_F_GetFieldDefnRef(feature, i)))));
        }
    }
    return values;
}

// Compares exactly, case and outer spaces included, unlike the keys used when names are made
// distinct. An empty list lacks every name.
bool lacksFieldNamed(const QVariantList &fields, const QString &name)
{
    for (const QVariant &field : fields) {
        if (field.toMap().value(QStringLiteral("name")).toString() == name)
            return false;
    }
    return true;
}

QString spatialReferenceLabel(OGRSpatialReferenceH reference, const QString &undefinedText)
{
    if (!reference)
        return undefinedText;
    // With no node named, the authority of the whole definition is asked for, giving for example
    // "EPSG:4326". A system without a code of its own gets the fixed text below.
    const char *authority = OSRGetAuthorityName(reference, nullptr);
    const char *code = OSRGetAuthorityCode(reference, nullptr);
    if (authority && code && *authority && *code)
        return QString::fromUtf8(authority) + u':' + QString::fromUtf8(code);
    return QStringLiteral("已定义");
}

} // namespace tessary::spatial

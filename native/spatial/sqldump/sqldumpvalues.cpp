// Values of a dump: literal expressions, and the geometry values (hex EWKB,
// WKT/EWKT and the spatial constructor functions) with their budgets.
#include "spatial/sqldump/sqldumpparser.h"

#include <QRegularExpression>
#include <cpl_error.h>
#include <ogr_api.h>

namespace tessary::spatial {

namespace {

// Reads literal expressions into SqlValue objects and turns geometry input into checked OGR
// geometries. readValue descends recursively through the parser's current token and hands function
// calls to callSpatialFunction, which relies on decodeGeometry. That method tells binary from text
// input, and walkWkb checks structure, SRID and budgets while it rewrites EWKB as ISO WKB for
// GDAL. The SRID travels beside the geometry in the value, and sources that disagree about it are
// an error. Whichever way a geometry came in, its re-encoded form is walked once more against the
// same budgets.
constexpr int kExpressionDepthLimit = 16;
constexpr qint64 kArrayBytesLimit = 67108864;
constexpr int kArrayElementLimit = 100000;
constexpr int kFunctionArgumentLimit = 4;
constexpr int kWkbDepthLimit = 8;
// Counts containers as well as their members: a collection of three points uses four.
constexpr qint32 kGeometryCountLimit = 100000;
constexpr quint32 kPartLimit = 100000;
constexpr qint64 kVertexLimit = 1000000;
constexpr qint64 kGeometryBytesLimit = 67108864;

// Needed before QByteArray::fromHex, which skips characters that are not hex digits instead of
// failing. Empty text passes.
bool isHexText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// Keeps the calling thread's GDAL error state to itself while WKT is read.
struct QuietErrors
{
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

} // namespace

// Reads one expression starting at the current token and leaves token on the first one after it.
// Parentheses, array elements, casts and arguments each add one to depth; a depth of 16 is still
// accepted and 17 fails.
SqlValue SqlDumpParser::readValue(int depth)
{
    if (depth > kExpressionDepthLimit)
        failParse("sql_expression_limit", QStringLiteral("表达式嵌套过深"));
    SqlValue value;
    // Nothing to set: a fresh SqlValue already stands for null, and the branches that read a
    // literal clear isNull.
    if (acceptKeyword("null")) {
    } else if (acceptKeyword("default")) {
        // The flag is what sets DEFAULT apart from a plain NULL.
        value.isDefault = true;
    } else if (acceptKeyword("(")) {
        value = readValue(depth + 1);
        expectKeyword(")");
    } else if (token.kind == SqlTokenKind::StringLiteral || token.kind == SqlTokenKind::NumberLiteral) {
        value.isNull = false;
        // Numbers stay as their source text, so no precision is lost here.
        value.text = decodeUtf8(token.text);
        advance();
    } else if (isKeyword("-") || isKeyword("+")) {
        // Copied before advance replaces the token. The sign must be followed by a number literal,
        // so -(5) is refused.
        const QByteArray sign = token.text;
        advance();
        if (token.kind != SqlTokenKind::NumberLiteral)
            failParse("sql_parse_error", QStringLiteral("需要数值字面量"));
        value.isNull = false;
        value.text = QString::fromLatin1(sign + token.text);
        advance();
    } else if (isKeyword("true") || isKeyword("false")) {
        value.isNull = false;
        value.text = isKeyword("true") ? QStringLiteral("true") : QStringLiteral("false");
        advance();
    } else if (acceptKeyword("array")) {
        // Builds the text form of a PostgreSQL array: ARRAY['a',NULL] becomes {"a",NULL}.
        expectKeyword("[");
        QStringList rendered;
        qint64 bytes = 0;
        if (!isKeyword("]")) {
            for (;;) {
                const SqlValue element = readValue(depth + 1);
                QString text;
                if (element.isNull) {
                    // Left without quotes, so it stays distinct from the string 'NULL', which is
                    // written "NULL".
                    text = QStringLiteral("NULL");
                } else {
                    text = element.text;
                    // Backslashes must be doubled before quotes are escaped; the other way round,
                    // the backslash added for a quote would be doubled too.
                    text.replace(u'\\', QStringLiteral("\\\\"));
                    text.replace(u'"', QStringLiteral("\\\""));
                    text = u'"' + text + u'"';
                }
                // Two bytes per UTF-16 unit. Both limits are tested after each element, so an
                // oversized array fails while it is being read and not after the join.
                bytes += 2 * text.size();
                rendered.append(text);
                if (bytes > kArrayBytesLimit)
                    failParse("sql_value_limit", QStringLiteral("数组过大"));
                if (rendered.size() > kArrayElementLimit)
                    failParse("sql_value_limit", QStringLiteral("数组元素过多"));
                if (!acceptKeyword(","))
                    break;
            }
        }
        expectKeyword("]");
        value.isNull = false;
        value.text = u'{' + rendered.join(u',') + u'}';
    } else if (acceptKeyword("cast")) {
        expectKeyword("(");
        value = readValue(depth + 1);
        expectKeyword("as");
        readCastType(value);
        expectKeyword(")");
    } else {
        // What remains is a name: either a type in front of a string or a function call. A schema
        // prefix is dropped by readDottedName.
        const QString name = readDottedName();
        static const QStringList typedLiterals = { QStringLiteral("date"), QStringLiteral("timestamp"),
            QStringLiteral("timestamptz"), QStringLiteral("time"), QStringLiteral("interval"), QStringLiteral("uuid"),
            QStringLiteral("bytea"), QStringLiteral("numeric"), QStringLiteral("text") };
        // For text 'abc' the string is taken as it stands, and the type name is not kept in the
        // value.
        if (token.kind == SqlTokenKind::StringLiteral && typedLiterals.contains(name)) {
            value.isNull = false;
            value.text = decodeUtf8(token.text);
            advance();
        } else {
            expectKeyword("(");
            QList<SqlValue> arguments;
            if (!isKeyword(")")) {
                for (;;) {
                    arguments.append(readValue(depth + 1));
                    // Tested after each argument, so the fifth one ends the parse.
                    if (arguments.size() > kFunctionArgumentLimit)
                        failParse("sql_parse_error", QStringLiteral("函数参数过多"));
                    if (!acceptKeyword(","))
                        break;
                }
            }
            expectKeyword(")");
            if (arguments.isEmpty())
                failParse("sql_unsupported_expression", QStringLiteral("不支持的函数参数"));
            // The first argument becomes the result, which the function then changes in place; a
            // call without arguments has nothing to start from and was refused above.
            value = arguments.first();
            // decode('0AFF', 'hex') gives the two bytes 0A FF. The text is cleared, so the content
            // is held in bytes alone and decodeGeometry takes its binary path.
            if (name == QLatin1String("decode") && arguments.size() == 2
                && arguments.at(1).text.toLower() == QLatin1String("hex")) {
                if (value.text.size() % 2 != 0 || !isHexText(value.text))
                    failParse("sql_parse_error", QStringLiteral("无效 hex"));
                value.bytes = QByteArray::fromHex(value.text.toLatin1());
                value.text.clear();
                value.isBytes = true;
            } else if (!callSpatialFunction(name, arguments, value)) {
                failParse("sql_unsupported_expression", QStringLiteral("不支持函数 ") + name);
            }
        }
    }
    // Casts apply left to right and may follow whichever form was read above.
    while (acceptKeyword("::"))
        readCastType(value);
    return value;
}

// Expects result to hold a copy of the first argument. Returns false for an unknown name or an
// unsuitable number of arguments, which the caller reports as an unsupported function.
bool SqlDumpParser::callSpatialFunction(const QString &name, QList<SqlValue> &arguments, SqlValue &result)
{
    const qsizetype count = arguments.size();
    static const QStringList constructors = { QStringLiteral("st_geomfromtext"), QStringLiteral("st_geometryfromtext"),
        QStringLiteral("st_geomfromewkt"), QStringLiteral("st_geomfromwkb"), QStringLiteral("st_geomfromewkb"),
        QStringLiteral("geometry"), QStringLiteral("geography") };
    if (constructors.contains(name) && count <= 2) {
        // The SRID must be set before decoding, so that decodeGeometry can compare it with one
        // inside the data: 'SRID=4326;POINT(1 2)' with argument 3857 fails.
        if (count == 2)
            result.srid = sridArgument(arguments.at(1));
        decodeGeometry(result);
        return true;
    }
    if (name == QLatin1String("st_setsrid") && count == 2) {
        // Decoding comes first here, so the argument replaces an SRID found in the data instead of
        // conflicting with it.
        decodeGeometry(result);
        result.srid = sridArgument(arguments.at(1));
        return true;
    }
    if (name == QLatin1String("st_multi") && count == 1) {
        decodeGeometry(result);
        if (result.geometry) {
            // The OGR_G_ForceTo functions consume the handle they get and return another. They
            // therefore work on a clone, and the handle owned by result is not passed to them.
            OGRGeometryH clone = OGR_G_Clone(result.geometry.get());
            // Flattening drops Z and M from the type, so a point with Z also reaches the wkbPoint
            // case.
            switch (OGR_GT_Flatten(OGR_G_GetGeometryType(clone))) {
            case wkbPoint:
                clone = OGR_G_ForceToMultiPoint(clone);
                break;
            case wkbLineString:
                clone = OGR_G_ForceToMultiLineString(clone);
                break;
            case wkbPolygon:
                clone = OGR_G_ForceToMultiPolygon(clone);
                break;
            default:
                break;
            }
            result.geometry = wrapGeometry(clone);
        }
        return true;
    }
    if (name == QLatin1String("st_force2d") && count == 1) {
        decodeGeometry(result);
        if (result.geometry) {
            // OGR_G_FlattenTo2D changes its geometry in place, so it too works on a clone.
            OGRGeometryH clone = OGR_G_Clone(result.geometry.get());
            OGR_G_FlattenTo2D(clone);
            result.geometry = wrapGeometry(clone);
        }
        return true;
    }
    return false;
}

// Reads the argument's text, so 4326 and '4326' are equal. Zero is refused because the value uses
// 0 for an SRID that is not set.
int SqlDumpParser::sridArgument(const SqlValue &argument)
{
    bool ok = false;
    const int srid = argument.text.toInt(&ok, 10);
    if (!ok || srid < 1 || srid > 998999)
        failParse("sql_invalid_geometry", QStringLiteral("空间构造函数需要有效的正整数 SRID"));
    return srid;
}

// Reads four bytes in the given order and moves the cursor past them. The bytes 01 00 00 00 are 1
// in little-endian order and 16777216 in big-endian order.
quint32 SqlDumpParser::readWkbUInt32(const QByteArray &input, qint64 &cursor, bool littleEndian)
{
    if (cursor + 4 > input.size())
        failParse("sql_invalid_geometry", QStringLiteral("WKB 数据不完整"));
    const auto *p = reinterpret_cast<const unsigned char *>(input.constData() + cursor);
    cursor += 4;
    // Widening to quint32 before the shift keeps a high byte from being shifted into the sign bit
    // of an int.
    if (littleEndian)
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    return quint32(p[3]) | (quint32(p[2]) << 8) | (quint32(p[1]) << 16) | (quint32(p[0]) << 24);
}

// Checks one geometry and, by recursion, its members. The cursor, SRID and counters are references
// shared by the whole walk, so the budgets apply to the total. If output is given, it receives the
// same geometry as ISO WKB without SRID.
void SqlDumpParser::walkWkb(const QByteArray &input, qint64 &cursor, qint32 &srid, qint64 &vertices,
    qint32 &geometries, int depth, QByteArray *output)
{
    if (depth > kWkbDepthLimit || ++geometries > kGeometryCountLimit)
        failParse("geometry_nesting_limit", QStringLiteral("几何结构超过预算"));
    // Members carry a byte-order mark of their own, so the order is read afresh at each level.
    if (cursor >= input.size() || (input.at(cursor) != 0 && input.at(cursor) != 1))
        failParse("sql_invalid_geometry", QStringLiteral("WKB 字节序无效"));
    const char order = input.at(cursor);
    const bool little = order == 1;
    ++cursor;
    const qint64 typeAt = cursor;
    const quint32 word = readWkbUInt32(input, cursor, little);
    const bool zFlag = word & 0x80000000u;
    const bool mFlag = word & 0x40000000u;
    const bool sridFlag = word & 0x20000000u;
    // Dimensions come either as high flag bits or as thousands in the type code. 0x80000001 gives
    // base 1 with Z, thus three coordinates; 1001 gives k 1 and base 1, also three; 3001 gives
    // four.
    const quint32 typeCode = word & 0x0FFFFFFFu;
    const quint32 k = typeCode >= 1000 ? typeCode / 1000 : 0;
    const quint32 base = typeCode >= 1000 ? typeCode % 1000 : typeCode;
    int coordinates = 2;
    if (typeCode < 1000)
        coordinates = 2 + (zFlag ? 1 : 0) + (mFlag ? 1 : 0);
    else
        coordinates = k == 3 ? 4 : 3;
    if (sridFlag) {
        // The cast makes a number above the signed range negative, so the test below refuses it.
        // The first SRID found is adopted, and later ones, or one preset by the caller, must match
        // it.
        const qint64 value = qint32(readWkbUInt32(input, cursor, little));
        if (value < 1 || (srid != 0 && srid != value))
            failParse("sql_mixed_srid", QStringLiteral("WKB 包含不同或未定义 SRID"));
        srid = qint32(value);
    }
    if (output) {
        output->append(order);
        // Moves the flags into the type code: 0x80000001 becomes 1001, and Z with M becomes 3001.
        // The SRID word is left out, since srid already carries it.
        const quint32 iso = typeCode >= 1000 ? base + 1000 * k : base + (zFlag ? 1000 : 0) + (mFlag ? 2000 : 0);
        unsigned char bytes[4];
        // Written in the geometry's own byte order, because the counts and coordinates are copied
        // unchanged: 1001 in little-endian order is E9 03 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[little ? i : 3 - i] = static_cast<unsigned char>((iso >> (8 * i)) & 0xFF);
        output->append(reinterpret_cast<const char *>(bytes), 4);
    }
    Q_UNUSED(typeAt);

    auto points = [&](quint32 n) {
        vertices += n;
        if (vertices > kVertexLimit)
            failParse("feature_vertex_limit", QStringLiteral("单要素超过百万顶点"));
        // Three points with Z need 3 * 3 * 8 = 72 bytes. The size is compared with what remains
        // before anything is copied or the cursor moves.
        const qint64 size = qint64(n) * coordinates * 8;
        if (size > input.size() - cursor)
            failParse("sql_invalid_geometry", QStringLiteral("WKB 坐标不完整"));
        if (output)
            output->append(input.constData() + cursor, size);
        cursor += size;
    };
    // Reads a count and copies its raw bytes, so the output keeps the layout of the input.
    auto count = [&]() {
        const qint64 at = cursor;
        const quint32 n = readWkbUInt32(input, cursor, little);
        if (output)
            output->append(input.constData() + at, 4);
        return n;
    };
    switch (base) {
    case 1:
        points(1);
        break;
    case 2:
    case 8:
        points(count());
        break;
    case 3:
    case 17: {
        const quint32 rings = count();
        // Rings without points do not touch the vertex budget, so their number needs a limit of
        // its own.
        if (rings > kPartLimit)
            failParse("geometry_part_limit", QStringLiteral("部件数量超限"));
        for (quint32 i = 0; i < rings; ++i)
            points(count());
        break;
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 16: {
        const quint32 members = count();
        if (members > kPartLimit)
            failParse("geometry_part_limit", QStringLiteral("部件数量超限"));
        // Members are complete geometries with their own header, hence the recursion, one level
        // deeper.
        for (quint32 i = 0; i < members; ++i)
            walkWkb(input, cursor, srid, vertices, geometries, depth + 1, output);
        break;
    }
    default:
        failParse("sql_invalid_geometry", QStringLiteral("不支持的 WKB 类型"));
    }
}

// Fills value.geometry from bytes, hex text or WKT. A null value or one already decoded is left
// alone, so nested spatial calls do not decode twice.
void SqlDumpParser::decodeGeometry(SqlValue &value)
{
    if (value.isNull || value.geometry)
        return;
    QByteArray bytes = value.bytes;
    QString text = value.text.trimmed();
    if (text.startsWith(QLatin1String("\\x")))
        text.remove(0, 2);
    // WKT and EWKT start with a letter and hex WKB with a digit, so the first character decides.
    // The test against 128 excludes digits of other scripts, which QChar::isDigit accepts.
    if (bytes.isEmpty() && !text.isEmpty() && text.at(0).isDigit() && text.at(0).unicode() < 128
        && !text.contains(u' ') && !text.contains(u'(')) {
        if (text.size() % 2 != 0 || !isHexText(text))
            failParse("sql_invalid_geometry", QStringLiteral("无效十六进制 WKB"));
        bytes = QByteArray::fromHex(text.toLatin1());
    }
    OGRGeometryH made = nullptr;
    if (bytes.isEmpty()) {
        static const QRegularExpression prefix(
            QStringLiteral("^SRID=([0-9]+);"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = prefix.match(text);
        if (match.hasMatch()) {
            bool ok = false;
            const qint32 srid = match.captured(1).toInt(&ok, 10);
            // A number too large for an int fails as well. For 'SRID=4326;POINT(1 2)' the SRID
            // becomes 4326 and POINT(1 2) goes on to GDAL.
            if (!ok || srid < 1 || (value.srid != 0 && value.srid != srid))
                failParse("sql_mixed_srid", QStringLiteral("EWKT SRID 不一致"));
            value.srid = srid;
            text.remove(0, match.capturedLength(0));
        }
        const QByteArray wkt = text.toUtf8();
        // GDAL moves this pointer to where it stopped reading, so wkt must stay alive until the
        // leftover check below is done.
        char *cursor = const_cast<char *>(wkt.constData());
        OGRErr error = OGRERR_FAILURE;
        {
            QuietErrors quiet;
            error = OGR_G_CreateFromWkt(&cursor, nullptr, &made);
        }
        bool rest = false;
        if (error == OGRERR_NONE && made) {
            // GDAL can succeed on a prefix, so what follows must be blank: POINT(1 2) abc is
            // refused.
            for (const char *p = cursor; *p; ++p) {
                if (!QChar::isSpace(uchar(*p)))
                    rest = true;
            }
        }
        if (error != OGRERR_NONE || !made || rest) {
            // No value owns the geometry yet, so it has to be destroyed before failParse throws.
            if (made)
                OGR_G_DestroyGeometry(made);
            failParse("sql_invalid_geometry", QStringLiteral("无法解码 WKT"));
        }
    } else {
        QByteArray iso;
        iso.reserve(bytes.size());
        qint64 cursor = 0;
        qint64 vertices = 0;
        qint32 geometries = 0;
        // Runs before GDAL sees the data, so bad counts and excess nesting end here. Passing
        // value.srid lets an embedded SRID be adopted or compared with the one already set.
        walkWkb(bytes, cursor, value.srid, vertices, geometries, 0, &iso);
        OGRErr error = OGRERR_FAILURE;
        // Bytes left over after the geometry skip the GDAL call, and error keeps its failure
        // value.
        if (cursor == bytes.size()) {
            QuietErrors quiet;
            error = OGR_G_CreateFromWkbEx(iso.constData(), nullptr, &made, size_t(iso.size()));
        }
        if (error != OGRERR_NONE || !made) {
            if (made)
                OGR_G_DestroyGeometry(made);
            failParse("sql_invalid_geometry", QStringLiteral("无法解码 WKB"));
        }
    }
    // From here value holds the geometry, so the failures below need no cleanup of their own.
    value.geometry = wrapGeometry(made);

    const size_t size = OGR_G_WkbSizeEx(made);
    // Tested before the buffer of that size is allocated.
    if (size > size_t(kGeometryBytesLimit))
        failParse("sql_value_limit", QStringLiteral("几何数据过大"));
    QByteArray exported(qsizetype(size), Qt::Uninitialized);
    if (OGR_G_ExportToIsoWkb(made, wkbNDR, reinterpret_cast<unsigned char *>(exported.data())) != OGRERR_NONE)
        failParse("sql_invalid_geometry", QStringLiteral("几何编码失败"));
    qint64 cursor = 0;
    qint64 vertices = 0;
    qint32 geometries = 0;
    qint32 noSrid = 0;
    // WKT has not met the vertex, part and nesting budgets yet, so they are applied to GDAL's own
    // encoding. With no output wanted, the walk serves as a check alone.
    walkWkb(exported, cursor, noSrid, vertices, geometries, 0, nullptr);
}

} // namespace tessary::spatial

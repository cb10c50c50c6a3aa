/*
 * Turns a place name into one position with an extent, or into candidates to choose from. The
 * locate tool checks its arguments and calls the search, which sends one request and takes areas,
 * priority cities or points of interest from the reply. A single clear hit goes through
 * buildPlaceResult; anything less certain goes to candidatesAnswer, which stores a payload for
 * each selectable candidate so that a later call can continue by id. Both outcomes, like the
 * failures, are result maps with "ok".
 */
#include "maps/services/placesearch.h"

#include "maps/services/placecandidatecache.h"
#include "maps/services/resultkeys_p.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr qsizetype kNameLength = 160;
constexpr qsizetype kAddressLength = 240;
constexpr qsizetype kMaxCandidates = 10;
constexpr qsizetype kMaxLocateName = 80;

// The first `length` UTF-16 units, without a surrogate pair cut in half.
QString cut(const QString &text, qsizetype length)
{
    QString head = text.left(length);
    if (!head.isEmpty() && head.size() < text.size() && head.back().isHighSurrogate())
        head.chop(1);
    return head;
}

QString normalisedName(const QString &text)
{
    // Compatibility normalisation makes full-width and half-width forms equal, so "ＡＢＣ  1" and
    // "abc 1" compare as the same name.
    return text.normalized(QString::NormalizationForm_KC).simplified().toCaseFolded();
}

QVariantList asList(const QVariant &value)
{
    // A lone object counts as a list of one, and an empty object as no result; toList() alone
    // would lose the object.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        return map.isEmpty() ? QVariantList() : QVariantList { map };
    }
    return value.toList();
}

// A region code below province level: "156", six digits, and a city part.
bool isCityLevelCode(const QString &code)
{
    // The sixth and seventh characters decide: "156320500" has "05" there and passes, "156320000"
    // has "00" and fails.
    return code.size() == 9 && code.startsWith(QLatin1String("156")) && code.mid(3, 4) != QLatin1String("0000")
        && code.mid(5, 2) != QLatin1String("00");
}

bool promptNamesOneCity(const QVariant &prompt)
{
    QVariantList prompts = prompt.toList();
    // toList() of a single map is empty, so a prompt sent as one object is added by hand.
    if (prompt.typeId() == QMetaType::QVariantMap)
        prompts.append(prompt);
    for (const QVariant &value : std::as_const(prompts)) {
        const QVariantMap entry = value.toMap();
        const QVariantList admins = entry.value(key("admins")).toList();
        if (entry.value(key("type")).toInt() == 4 && admins.size() == 1
            && isCityLevelCode(serviceText(admins.first().toMap().value(key("adminCode")))))
            return true;
    }
    return false;
}

QVariantMap failure(const QString &code, const QString &message)
{
    return mapServiceFailure(code, message);
}

QVariantMap candidatesAnswer(
    const QString &keyword, const QVariantList &items, bool regions, bool area, PlaceCandidateCache *cache)
{
    static const QRegularExpression regionCode(QStringLiteral("^156[0-9]{6}$"));
    QVariantList candidates;
    // The limit counts items read, not candidates kept: a nameless item uses up one of the ten
    // places.
    for (qsizetype i = 0; i < std::min(items.size(), kMaxCandidates); ++i) {
        QVariantMap item = items.at(i).toMap();
        QString name = serviceText(item.value(key("name"))).trimmed();
        if (name.isEmpty())
            name = serviceText(item.value(key("adminName"))).trimmed();
        if (name.isEmpty())
            continue;
        QVariantMap candidate { { key("name"), cut(name, kNameLength) },
            { key("kind"), regions ? key("region") : key("place") },
            { key("address"), cut(serviceText(item.value(key("address"))), kAddressLength) } };
        QVariantMap payload;
        if (regions) {
            const QString code = serviceText(item.value(key("adminCode")));
            candidate.insert(key("adminCode"), code);
            // A region whose code does not fit the pattern is still listed, but without a payload
            // it cannot be selected.
            if (regionCode.match(code).hasMatch())
                payload = { { key("kind"), key("region") }, { key("query"), keyword }, { key("city"), code } };
        } else {
            // The name found above, possibly from "adminName", is written back so that the stored
            // place carries the same name as the candidate shown.
            item.insert(key("name"), name);
            const QVariantMap place = buildPlaceResult(item, area);
            // A place without a usable position stays in the list as information only.
            if (place.value(key("ok")).toBool())
                payload = { { key("kind"), key("place") }, { key("place"), place }, { key("query"), keyword } };
        }
        const bool selectable = cache && !payload.isEmpty();
        candidate.insert(key("selectable"), selectable);
        if (selectable)
            candidate.insert(key("candidateId"), cache->add(payload));
        candidates.append(candidate);
    }
    const QString message = cache ? QStringLiteral("请选择符合用户意图的候选，并用 {candidateId:返回的ID} "
                                                   "续查；地区候选会限定范围继续搜索。不要反复改写同一地名。")
                                  : QStringLiteral("找到多个位置，请根据候选地点补充城市或完整名称后再定位");
    return { { key("ok"), false }, { key("error"), key("tianditu_place_ambiguous") }, { key("query"), keyword },
        { key("candidates"), candidates }, { key("message"), message } };
}

} // namespace

QString serviceText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double) {
        // Whole numbers are written without fraction or exponent, so that a code sent as the
        // number 156320500 still matches as text. The bound keeps the conversion to qint64 exact
        // and in range.
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
    }
    return value.toString();
}

bool parseNumberList(const QString &text, int count, QList<double> &numbers)
{
    // Empty parts are kept and counted, so "116,39," has three parts and is refused when two are
    // wanted.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count)
        return false;
    QList<double> parsed;
    parsed.reserve(count);
    for (const QString &part : parts) {
        bool ok = false;
        const double value = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
        parsed.append(value);
    }
    // The output changes only once the whole list is valid; after a failure it still holds its
    // earlier contents.
    numbers = std::move(parsed);
    return true;
}

QVariantMap buildPlaceResult(const QVariantMap &item, bool area)
{
    const QString lonlat = serviceText(item.value(key("lonlat")));
    QList<double> numbers;
    double west = 0, south = 0, east = 0, north = 0;
    bool extent = false;
    if (area) {
        extent = parseNumberList(serviceText(item.value(key("bound"))), 4, numbers);
        if (extent) {
            west = numbers.at(0);
            south = numbers.at(1);
            east = numbers.at(2);
            north = numbers.at(3);
        }
    } else {
        extent = parseNumberList(lonlat, 2, numbers);
        if (extent) {
            // A point becomes an extent of zero width and height, which the check below accepts
            // because equal edges are allowed.
            west = east = numbers.at(0);
            south = north = numbers.at(1);
        }
    }
    // The parse result is tested first, since the edges start at zero and would otherwise pass as
    // a valid position. A box with west greater than east, such as one across the 180th meridian,
    // is refused.
    if (!extent || west < -180 || east > 180 || south < -90 || north > 90 || west > east || south > north)
        return failure(
            key("tianditu_place_without_coordinate"), QStringLiteral("地名服务未返回有效的位置范围，地图保持原位置"));

    // The centre is the fallback: edges 116, 39, 118, 41 give 117, 40. A valid "lonlat" replaces
    // it, and for an area it is not checked against the box.
    QVariantList location { (west + east) * 0.5, (south + north) * 0.5 };
    QString source = key("extent_center");
    if (parseNumberList(lonlat, 2, numbers) && std::abs(numbers.at(0)) <= 180 && std::abs(numbers.at(1)) <= 90) {
        location = { numbers.at(0), numbers.at(1) };
        source = key("provider_point");
    }
    return { { key("ok"), true }, { key("provider"), key("tianditu") },
        { key("name"), cut(serviceText(item.value(key("name"))), kNameLength) },
        { key("address"), cut(serviceText(item.value(key("address"))), kAddressLength) }, { key("location"), location },
        { key("locationSource"), source },
        { key("extent"),
            QVariantMap { { key("ok"), true }, { key("west"), west }, { key("south"), south }, { key("east"), east },
                { key("north"), north } } } };
}

QVariantMap searchTiandituPlace(
    const QString &keyword, const QString &scope, const MapServiceCancelTest &cancel, PlaceCandidateCache *cache)
{
    const QVariantMap cancelled { { key("ok"), false }, { key("error"), key("cancelled") } };
    if (cancel && cancel())
        return cancelled;
    QJsonObject request { { key("keyWord"), keyword }, { key("queryType"), key("1") }, { key("start"), key("0") },
        { key("count"), key("10") }, { key("mapBound"), key("-180,-90,180,90") }, { key("level"), key("5") },
        { key("show"), key("1") } };
    if (!scope.isEmpty())
        request.insert(key("specify"), scope);
    const QVariantMap answer = tiandituSearchCall(key("v2/search"), request, key("query"), cancel);
    // Asked again so that a reply arriving just as the caller gives up is dropped.
    if (cancel && cancel())
        return cancelled;
    if (!answer.value(key("ok")).toBool())
        return answer;

    const QVariantMap data = answer.value(key("data")).toMap();
    const int resultType = data.value(key("resultType")).toInt();
    QVariantList list = asList(data.value(key("area")));
    const bool area = !list.isEmpty() && resultType != 2;
    // Result type 2 takes its list from the statistics even when the reply has an area; otherwise
    // areas go before points of interest.
    if (resultType == 2)
        list = data.value(key("statistics")).toMap().value(key("priorityCitys")).toList();
    else if (list.isEmpty())
        list = data.value(key("pois")).toList();
    if (list.isEmpty())
        return failure(
            key("tianditu_place_not_found"), QStringLiteral("未找到“%1”，请补充城市或完整地名").arg(keyword));

    // The service's count can exceed the page of ten requested above; without a count the page is
    // taken as complete.
    const qsizetype total = data.contains(key("count")) ? data.value(key("count")).toLongLong() : list.size();
    const bool scoped = !scope.isEmpty() || promptNamesOneCity(data.value(key("prompt")));
    if (resultType != 2) {
        // An exact name is decisive only within a narrowed search or a complete page. With 37 hits
        // reported, 10 returned and no scope, a namesake may be among the other 27, so the caller
        // has to choose.
        if (!area && (scoped || total <= list.size())) {
            const QString wanted = normalisedName(keyword);
            qsizetype matches = 0;
            QVariantMap match;
            for (const QVariant &value : std::as_const(list)) {
                const QVariantMap item = value.toMap();
                if (normalisedName(serviceText(item.value(key("name")))) == wanted) {
                    ++matches;
                    match = item;
                }
            }
            // Two or more items of the same name stay ambiguous.
            if (matches == 1)
                return buildPlaceResult(match, false);
        }
        // A lone area is accepted whatever the count says, but a lone point only if no further
        // hits are reported: one item with a count of 5 goes to the candidates.
        if (list.size() == 1 && (area || total <= 1))
            return buildPlaceResult(list.first().toMap(), area);
    }
    // Result type 2 always ends here, even with one city, since a region only narrows the next
    // search.
    return candidatesAnswer(keyword, list, resultType == 2, area, cache);
}

QVariantMap runTiandituLocateTool(
    const QVariantMap &arguments, const MapServiceCancelTest &cancel, PlaceCandidateCache *cache)
{
    const QVariant name = arguments.value(key("name"));
    const QString trimmed = name.toString().trimmed();
    // The type is tested because toString() would also turn a number into text. Exactly one
    // argument is allowed, so an extra key is refused, not ignored.
    if (arguments.size() != 1 || name.typeId() != QMetaType::QString || trimmed.isEmpty()
        || trimmed.size() > kMaxLocateName)
        return failure(key("invalid_arguments"), QStringLiteral("请提供 1 至 80 字的地名"));
    // With no scope given, only the reply's own prompt can mark the search as narrowed to one
    // city.
    return searchTiandituPlace(trimmed, QString(), cancel, cache);
}

} // namespace tessary::spatial

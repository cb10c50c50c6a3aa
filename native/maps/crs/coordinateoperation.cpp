#include "maps/crs/coordinateoperation.h"

#include "maps/crs/coordinatethreadstate_p.h"
#include "maps/crs/projhandle_p.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <proj.h>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString successMessage(bool ballpark, bool passedOver, double accuracy)
{
    if (ballpark)
        return QStringLiteral("≈ 近似基准转换：缺少覆盖适用区域的基准参数，不用于测量成果。");
    if (passedOver) {
        // The database may state no accuracy for the fallback; say so rather
        // than printing a negative number of metres.
        if (accuracy < 0)
            return QStringLiteral("≈ 最佳转换缺少格网，使用本机可用转换；数据库未声明精度。");
        return QStringLiteral("≈ 最佳转换缺少格网，使用本机可用转换；标称精度 %1 m。")
            .arg(QString::number(accuracy, 'g', 6));
    }
    if (accuracy < 0)
        return QStringLiteral("转换可用；数据库未声明精度。");
    return QStringLiteral("转换可用；数据库标称精度 %1 m。").arg(QString::number(accuracy, 'g', 6));
}

// The key of a choice: the pair and the policy it was made under.
QString choiceKey(const QString &source, const QString &target, bool allowApproximate, const QRectF &area = {})
{
    QString key = source + QChar(u'\x1f') + target + (allowApproximate ? u'1' : u'0');
    if (area.isValid()) {
        for (const double value : { area.left(), area.top(), area.right(), area.bottom() })
            key += QChar(u'\x1f') + QString::number(value, 'g', 17);
    }
    return key;
}

// What a search for an operation chose: the PROJ string of the normalised
// operation (empty after a failed search) and the status it was chosen with.
struct ChosenOperation
{
    QByteArray definition;
    QVariantMap status;
};

// The choices made so far in this process, shared by every thread. PROJ's
// search among the candidates of a datum change reads its database for
// 20-40 ms each time, while making the chosen operation again from its
// string takes a twentieth of a millisecond; the display projection, the
// coordinate tools and each render job ask for the same few pairs again
// and again.
class ChosenOperations
{
public:
    static ChosenOperations &instance()
    {
        static ChosenOperations chosen;
        return chosen;
    }

    bool contains(const QString &key)
    {
        const QMutexLocker lock(&m_mutex);
        return m_chosen.contains(key);
    }

    bool find(const QString &key, ChosenOperation &found)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_chosen.constFind(key);
        if (it == m_chosen.constEnd())
            return false;
        found = *it;
        return true;
    }

    void insert(const QString &key, const ChosenOperation &chosen)
    {
        const QMutexLocker lock(&m_mutex);
        // The catalogue holds a few hundred systems; a session that goes
        // through more simply starts over.
        if (m_chosen.size() >= 1024)
            m_chosen.clear();
        m_chosen.insert(key, chosen);
    }

private:
    QMutex m_mutex;
    QHash<QString, ChosenOperation> m_chosen;
};

bool isIdentityDefinition(const QByteArray &definition)
{
    return definition == "+proj=noop" || definition.startsWith("+proj=noop ");
}

} // namespace

struct CoordinateOperation::Private
{
    Private()
        : context(createProjContext())
    {
    }
    ~Private()
    {
        operation.reset(); // the operation refers to the context: destroy it first
        if (context)
            proj_context_destroy(context);
    }
    Private(const Private &) = delete;
    Private &operator=(const Private &) = delete;

    QPointF transform(const QPointF &point, PJ_DIRECTION direction) const
    {
        if (!operation || !std::isfinite(point.x()) || !std::isfinite(point.y()))
            return { kNaN, kNaN };
        if (identity)
            return point;
        proj_errno_reset(operation.get());
        const PJ_COORD out = proj_trans(
            operation.get(), direction, proj_coord(point.x(), point.y(), 0.0, std::numeric_limits<double>::infinity()));
        if (proj_errno(operation.get()) != 0 || !std::isfinite(out.xy.x) || !std::isfinite(out.xy.y))
            return { kNaN, kNaN };
        return { out.xy.x, out.xy.y };
    }

    void transform(std::span<QPointF> points, PJ_DIRECTION direction) const
    {
        if (points.empty())
            return;
        if (points.size() == 1 || !operation || identity) {
            for (QPointF &point : points)
                point = transform(point, direction);
            return;
        }
        coordinates.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const QPointF &point = points[i];
            // PROJ is never asked about a point the single call refuses
            // before it: answered one by one, the list gets the same NaNs.
            if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
                for (QPointF &each : points)
                    each = transform(each, direction);
                return;
            }
            coordinates[i] = proj_coord(point.x(), point.y(), 0.0, std::numeric_limits<double>::infinity());
        }
        proj_errno_reset(operation.get());
        // PROJ transforms the list point by point through the same call as
        // a single point; a list in which any point failed is done again
        // one point at a time, so that a failure lands on exactly the point
        // the single call would fail, whatever PROJ left in the list.
        if (proj_trans_array(operation.get(), direction, coordinates.size(), coordinates.data()) != 0
            || proj_errno(operation.get()) != 0) {
            for (QPointF &point : points)
                point = transform(point, direction);
            return;
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            const PJ_COORD &out = coordinates[i];
            points[i] = std::isfinite(out.xy.x) && std::isfinite(out.xy.y) ? QPointF(out.xy.x, out.xy.y)
                                                                           : QPointF(kNaN, kNaN);
        }
    }

    PJ_CONTEXT *context = nullptr;
    ProjObject operation;
    // The list handed to PROJ, kept between calls: an operation is used by
    // one thread at a time.
    mutable std::vector<PJ_COORD> coordinates;
    // PROJ's "noop" (the same datum in the same units and axis order, or a
    // ballpark offset of zero): PROJ would hand every point back unchanged,
    // so the call is left out.
    bool identity = false;
    QVariantMap status;
};

CoordinateOperation::CoordinateOperation()
    : d(std::make_unique<Private>())
{
}

CoordinateOperation::~CoordinateOperation() = default;
CoordinateOperation::CoordinateOperation(CoordinateOperation &&other) noexcept = default;
CoordinateOperation &CoordinateOperation::operator=(CoordinateOperation &&other) noexcept = default;

QPointF CoordinateOperation::forward(const QPointF &point) const
{
    return d ? d->transform(point, PJ_FWD) : QPointF(kNaN, kNaN);
}

QPointF CoordinateOperation::inverse(const QPointF &point) const
{
    return d ? d->transform(point, PJ_INV) : QPointF(kNaN, kNaN);
}

void CoordinateOperation::forward(std::span<QPointF> points) const
{
    if (d)
        d->transform(points, PJ_FWD);
    else
        std::fill(points.begin(), points.end(), QPointF(kNaN, kNaN));
}

void CoordinateOperation::inverse(std::span<QPointF> points) const
{
    if (d)
        d->transform(points, PJ_INV);
    else
        std::fill(points.begin(), points.end(), QPointF(kNaN, kNaN));
}

QVariantMap CoordinateOperation::status() const
{
    return d ? d->status : QVariantMap();
}

bool CoordinateOperation::isIdentity() const
{
    return d && d->operation && d->identity;
}

PJ_CONTEXT *createProjContext()
{
    PJ_CONTEXT *context = proj_context_create();
    if (!context)
        return nullptr;
    if (QCoreApplication::instance()) {
        // Computed once: the program folder does not move, and the first
        // contexts are often made on several worker threads at once.
        static const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/share/proj");
        if (QFileInfo::exists(folder + QStringLiteral("/proj.db"))) {
            const QByteArray path = folder.toUtf8();
            const char *paths[] = { path.constData() };
            proj_context_set_search_paths(context, 1, paths);
        }
    }
    proj_context_set_enable_network(context, 0);
    proj_log_level(context, PJ_LOG_NONE);
    return context;
}

bool createCoordinateOperation(CoordinateOperation &operation, const QString &source, const QString &target,
    bool allowApproximate, const QRectF &area)
{
    auto fresh = std::make_unique<CoordinateOperation::Private>();
    PJ_CONTEXT *ctx = fresh->context;

    const auto fail = [&](const QString &code, const QString &message) {
        fresh->operation.reset();
        fresh->status.insert(QStringLiteral("ok"), false);
        fresh->status.insert(QStringLiteral("error"), code);
        fresh->status.insert(QStringLiteral("message"), message);
        operation.d = std::move(fresh);
        return false;
    };

    const QString key = choiceKey(source, target, allowApproximate, area);
    ChosenOperation chosenBefore;
    if (ctx && ChosenOperations::instance().find(key, chosenBefore)) {
        fresh->status = chosenBefore.status;
        if (chosenBefore.definition.isEmpty()) {
            operation.d = std::move(fresh);
            return false;
        }
        fresh->operation.reset(proj_create(ctx, chosenBefore.definition.constData()));
        if (fresh->operation) {
            fresh->identity = isIdentityDefinition(chosenBefore.definition);
            operation.d = std::move(fresh);
            return true;
        }
        fresh->status.clear();
    }

    // Only a CRS can be the end of an operation; anything else that PROJ can
    // parse (a bare conversion, an ellipsoid) is as unusable as an unknown code.
    const auto createCrs = [ctx](const QString &text) {
        ProjObject crs(ctx && !text.isEmpty() ? proj_create(ctx, text.toUtf8().constData()) : nullptr);
        if (crs && !proj_is_crs(crs.get()))
            crs.reset();
        return crs;
    };
    ProjObject sourceCrs = createCrs(source);
    ProjObject targetCrs = createCrs(target);
    if (!sourceCrs || !targetCrs)
        return fail(QStringLiteral("crs_database_unavailable"),
            QStringLiteral("无法读取坐标定义，请检查随程序部署的 share/proj/proj.db。"));

    PJ_OPERATION_FACTORY_CONTEXT *factory = proj_create_operation_factory_context(ctx, nullptr);
    PJ_OBJ_LIST *candidates = nullptr;
    if (factory) {
        proj_operation_factory_context_set_spatial_criterion(ctx, factory, PROJ_SPATIAL_CRITERION_STRICT_CONTAINMENT);
        // Data that lies in a part of its system's area (North Carolina in
        // NAD27) is judged by that part: the operations that cover it are
        // real ones even when none covers the system's whole area, and PROJ
        // ranks them for it.
        if (area.isValid()) {
            proj_operation_factory_context_set_area_of_interest(
                ctx, factory, area.left(), area.top(), area.right(), area.bottom());
            proj_operation_factory_context_set_crs_extent_use(ctx, factory, PJ_CRS_EXTENT_NONE);
        } else {
            proj_operation_factory_context_set_crs_extent_use(ctx, factory, PJ_CRS_EXTENT_INTERSECTION);
        }
        proj_operation_factory_context_set_grid_availability_use(ctx, factory, PROJ_GRID_AVAILABILITY_IGNORED);
        proj_operation_factory_context_set_allow_ballpark_transformations(ctx, factory, allowApproximate ? 1 : 0);
        candidates = proj_create_operations(ctx, sourceCrs.get(), targetCrs.get(), factory);
        proj_operation_factory_context_destroy(factory);
    }
    const int count = candidates ? proj_list_get_count(candidates) : 0;

    QStringList missingGrids;
    bool passedOver = false;
    bool chosen = false;
    for (int i = 0; i < count && !chosen; ++i) {
        ProjObject candidate(proj_list_get(ctx, candidates, i));
        if (!candidate)
            continue;
        if (proj_coordoperation_is_instantiable(ctx, candidate.get())) {
            ProjObject normalised(proj_normalize_for_visualization(ctx, candidate.get()));
            if (!normalised)
                continue;
            const bool ballpark = proj_coordoperation_has_ballpark_transformation(ctx, normalised.get()) != 0;
            const double accuracy = proj_coordoperation_get_accuracy(ctx, normalised.get());
            // The name of the candidate itself: the normalised copy adds "axis order
            // change" steps to it. Its accuracy comes from the normalised copy,
            // which PROJ states as 0 for a pure conversion (the bare candidate: unknown).
            const char *name = proj_get_name(candidate.get());
            fresh->status = {
                { QStringLiteral("ok"), true },
                { QStringLiteral("approximate"), ballpark || passedOver },
                { QStringLiteral("ballpark"), ballpark },
                { QStringLiteral("accuracy"), accuracy },
                { QStringLiteral("operation"), name ? QString::fromUtf8(name) : QString() },
                { QStringLiteral("missingGrids"), missingGrids },
                { QStringLiteral("message"), successMessage(ballpark, passedOver, accuracy) },
            };
            const char *text = proj_as_proj_string(ctx, normalised.get(), PJ_PROJ_5, nullptr);
            const QByteArray definition = text ? QByteArray(text) : QByteArray();
            fresh->identity = isIdentityDefinition(definition);
            if (!definition.isEmpty())
                ChosenOperations::instance().insert(key, { definition, fresh->status });
            fresh->operation = std::move(normalised);
            chosen = true;
            break;
        }
        const int grids = proj_coordoperation_get_grid_used_count(ctx, candidate.get());
        for (int g = 0; g < grids; ++g) {
            const char *shortName = nullptr;
            int available = 0;
            if (!proj_coordoperation_get_grid_used(
                    ctx, candidate.get(), g, &shortName, nullptr, nullptr, nullptr, nullptr, nullptr, &available))
                continue;
            if (available || !shortName || !*shortName)
                continue;
            const QString grid = QString::fromUtf8(shortName);
            if (!missingGrids.contains(grid))
                missingGrids.append(grid);
        }
        if (!allowApproximate)
            break;
        passedOver = true;
    }
    if (candidates)
        proj_list_destroy(candidates);

    if (chosen) {
        operation.d = std::move(fresh);
        return true;
    }
    fresh->status.insert(QStringLiteral("missingGrids"), missingGrids);
    const QString message = missingGrids.isEmpty()
        ? QStringLiteral("没有覆盖此坐标系适用区域的可靠基准转换。可启用近似显示；测量用途需提供当地转换参数。")
        : QStringLiteral("所需转换格网未部署：%1。可启用近似显示或安装所需格网。")
              .arg(missingGrids.join(QStringLiteral(", ")));
    fail(QStringLiteral("transformation_unavailable"), message);
    ChosenOperations::instance().insert(key, { QByteArray(), operation.d->status });
    return false;
}

std::shared_ptr<CoordinateOperation> cachedCoordinateOperation(
    const QString &source, const QString &target, bool allowApproximate)
{
    CoordinateThreadState &state = CoordinateThreadState::current();
    const QString key = source + QLatin1Char('>') + target
        + (allowApproximate ? QStringLiteral(":approximate") : QStringLiteral(":strict"));
    auto it = state.operations.find(key);
    if (it == state.operations.end()) {
        auto operation = std::make_shared<CoordinateOperation>();
        createCoordinateOperation(*operation, source, target, allowApproximate);
        while (state.operations.size() >= 8) {
            auto oldest = state.operations.begin();
            for (auto candidate = state.operations.begin(); candidate != state.operations.end(); ++candidate) {
                if (candidate->lastUse < oldest->lastUse)
                    oldest = candidate;
            }
            state.operations.erase(oldest);
        }
        it = state.operations.insert(key, { 0, std::move(operation) });
    }
    it->lastUse = ++state.useCounter;
    return it->operation;
}

bool coordinateOperationChosen(const QString &source, const QString &target, bool allowApproximate)
{
    return ChosenOperations::instance().contains(choiceKey(source, target, allowApproximate));
}

} // namespace tessary::spatial

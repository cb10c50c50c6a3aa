#include "spatial/cache/geojsonobjectsizeguard.h"

#include <cpl_conv.h>

namespace tessary::spatial {

namespace {
constexpr char kOption[] = "OGR_GEOJSON_MAX_OBJ_SIZE";
}

GeoJsonObjectSizeGuard::GeoJsonObjectSizeGuard()
{
    const char *value = CPLGetThreadLocalConfigOption(kOption, nullptr);
    m_hadValue = value != nullptr;
    if (value)
        m_value = value;
    CPLSetThreadLocalConfigOption(kOption, "64");
}

GeoJsonObjectSizeGuard::~GeoJsonObjectSizeGuard()
{
    CPLSetThreadLocalConfigOption(kOption, m_hadValue ? m_value.constData() : nullptr);
}

} // namespace tessary::spatial

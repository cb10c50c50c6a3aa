#pragma once

#include <QByteArray>

namespace tessary::spatial {

// Limits one GeoJSON object to 64 MB for the calling thread while a reader
// runs, and on leaving its scope gives the thread back its own earlier value
// of "OGR_GEOJSON_MAX_OBJ_SIZE", or unsets it when it had none. Other threads
// keep their own setting.
class GeoJsonObjectSizeGuard
{
public:
    GeoJsonObjectSizeGuard();
    ~GeoJsonObjectSizeGuard();
    GeoJsonObjectSizeGuard(const GeoJsonObjectSizeGuard &) = delete;
    GeoJsonObjectSizeGuard &operator=(const GeoJsonObjectSizeGuard &) = delete;

private:
    bool m_hadValue = false;
    QByteArray m_value;
};

} // namespace tessary::spatial

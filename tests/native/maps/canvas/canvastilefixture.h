#pragma once

#include "maps/tiles/maptilestore.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QUrlQuery>
#include <functional>
#include <memory>

// A web tile store aimed at a local WMTS server with one test key and no disk
// cache. Base layers are answered with one solid colour (vector and imagery
// apart), annotation layers with a transparent tile, so a composed tile shows
// its base colour; `serves` picks the tiles that exist and `holds` those that
// wait for WmtsServer::releaseHeld.
struct CanvasTileFixture
{
    using Request = tessary::test::WmtsServer::Request;
    using Answer = tessary::test::WmtsServer::Answer;
    using Filter = std::function<bool(int z, bool imagery)>;

    static constexpr quint32 kVectorColor = 0xFF2878C8;
    static constexpr quint32 kImageryColor = 0xFFC83C28;

    CanvasTileFixture()
        : keyOverride("TESSARY_TDT_KEY", QByteArray("0123456789abcdef0123456789abcdef"))
    {
        if (!server.listen())
            qFatal("cannot listen on 127.0.0.1");
        server.setScript([this](const Request &request) { return answer(request); });
        MapTileStore::Options options;
        options.baseUrl = server.baseUrl();
        store = std::make_unique<MapTileStore>(options);
    }

    static bool isImagery(const Request &request)
    {
        const QString layer = request.queryItem(QStringLiteral("LAYER"));
        return layer == QLatin1String("img") || layer == QLatin1String("cia");
    }

    Answer answer(const Request &request) const
    {
        const QString layer = request.queryItem(QStringLiteral("LAYER"));
        const int z = request.queryItem(QStringLiteral("TILEMATRIX")).toInt();
        const bool imagery = isImagery(request);
        if (serves && !serves(z, imagery)) {
            Answer missing;
            missing.status = 404;
            missing.body = "missing";
            missing.contentType = "text/plain";
            return missing;
        }
        const bool annotation = layer == QLatin1String("cva") || layer == QLatin1String("cia");
        Answer result
            = tessary::test::WmtsServer::tileAnswer(annotation ? 0x00000000 : (imagery ? kImageryColor : kVectorColor));
        result.hold = holds && holds(z, imagery);
        return result;
    }

    // Lets the held answers of tiles that `which` accepts go.
    void release(const Filter &which)
    {
        server.releaseHeld([which](const Request &request) {
            return which(request.queryItem(QStringLiteral("TILEMATRIX")).toInt(), isImagery(request));
        });
    }

    tessary::test::EnvOverride keyOverride;
    tessary::test::WmtsServer server;
    std::unique_ptr<MapTileStore> store;
    Filter serves;
    Filter holds;
};

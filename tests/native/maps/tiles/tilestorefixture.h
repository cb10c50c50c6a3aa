#pragma once

#include "maps/tiles/maptiles.h"
#include "maps/tiles/maptilestore.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QtTest>

// A web tile store aimed at a local WMTS server, with one test key from the
// environment and no disk cache, so that every tile goes over the wire.
struct TileStoreFixture
{
    static constexpr const char *kKey = "0123456789abcdef0123456789abcdef";

    explicit TileStoreFixture(const QString &keyFilePath = QString())
        : keyOverride("TESSARY_TDT_KEY", keyFilePath.isEmpty() ? std::optional<QByteArray>(kKey) : std::nullopt)
    {
        if (!server.listen())
            qFatal("cannot listen on 127.0.0.1");
        MapTileStore::Options options;
        options.keyFilePath = keyFilePath;
        options.baseUrl = server.baseUrl();
        store = std::make_unique<MapTileStore>(options);
    }

    static MapTiles::Key key(int z, int x, int y, bool imagery = false) { return { z, x, y, imagery }; }

    static QString id(const MapTiles::Key &k) { return QStringLiteral("%1/%2/%3").arg(k.z).arg(k.x).arg(k.y); }

    // Answers every request with `answer`.
    void answerAll(const tessary::test::WmtsServer::Answer &answer)
    {
        server.setScript([answer](const tessary::test::WmtsServer::Request &) { return answer; });
    }

    // A tile answer that waits for WmtsServer::releaseHeld.
    static tessary::test::WmtsServer::Answer heldTile()
    {
        tessary::test::WmtsServer::Answer answer = tessary::test::WmtsServer::tileAnswer();
        answer.hold = true;
        return answer;
    }

    // A refusal with the given HTTP status.
    static tessary::test::WmtsServer::Answer statusAnswer(int status)
    {
        tessary::test::WmtsServer::Answer answer;
        answer.status = status;
        answer.body = "refused";
        answer.contentType = "text/plain";
        return answer;
    }

    // When the base layer of tile "z/x/y" was asked for, in order.
    static QList<qint64> requestTimes(const tessary::test::WmtsServer &server, const QString &tile)
    {
        QList<qint64> times;
        for (const tessary::test::WmtsServer::Request &request : server.requests()) {
            if (request.tileId() == tile && request.queryItem(QStringLiteral("LAYER")) == QStringLiteral("vec"))
                times.append(request.receivedAt);
        }
        return times;
    }

    tessary::test::EnvOverride keyOverride;
    tessary::test::WmtsServer server;
    std::unique_ptr<MapTileStore> store;
};

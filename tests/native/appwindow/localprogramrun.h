#pragma once

#include "programhomes.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QRgb>
#include <memory>
#include <vector>

namespace tessary::test {

// What one run of the real program under test works with: settings,
// projects, source cache and tile cache folders of its own (and every other
// home of the program in a folder of this run), and a base map
// from a local server in one known colour (opaque base tiles under clear
// annotation tiles), with the key and the environment pointing at them while
// the object lives.
class LocalProgramRun
{
public:
    explicit LocalProgramRun(QRgb tileColour)
        : m_homes(m_otherHomes.path())
    {
        m_listening = server.listen();
        server.setScript([tileColour](const WmtsServer::Request &request) {
            return request.url.path().contains(QStringLiteral("cva_")) ? WmtsServer::tileAnswer(0x00000000)
                                                                       : WmtsServer::tileAnswer(tileColour);
        });
        const std::pair<const char *, QByteArray> settings[] = {
            { "TESSARY_CONFIG_HOME", config.path().toUtf8() },
            { "TESSARY_PROJECT_HOME", projects.path().toUtf8() },
            { "TESSARY_SOURCE_CACHE", sources.path().toUtf8() },
            { "TESSARY_MAP_CACHE", tiles.path().toUtf8() },
            { "TESSARY_TDT_KEY", QByteArray("local-test-key") },
            { "TESSARY_MAP_BASE_URL", server.baseUrl().toString().toUtf8() },
        };
        for (const auto &[name, value] : settings)
            m_overrides.push_back(std::make_unique<EnvOverride>(name, value));
    }

    bool listening() const { return m_listening; }

    TempFolder config, projects, sources, tiles;
    WmtsServer server;

private:
    bool m_listening = false;
    TempFolder m_otherHomes;
    ProgramHomes m_homes;
    std::vector<std::unique_ptr<EnvOverride>> m_overrides;
};

// The first steps of a map test in the running program: find the spatial
// page's document and canvas, start a source load through the command road
// and wait for its end. `step` is called at every poll and answers true once
// the load has ended without error; a failure goes into `failure`.
class MapPageLoad
{
public:
    explicit MapPageLoad(const QVariantMap &arguments)
        : m_arguments(arguments)
    {
    }

    bool step(QQuickWindow *window, QString &failure)
    {
        if (!document) {
            QQuickItem *page = spatialMapPage(window);
            if (!page)
                return false;
            document = qobject_cast<spatial::SpatialDocument *>(page->property("document").value<QObject *>());
            canvas = qobject_cast<MapCanvas *>(findItem(page, QStringLiteral("spatialMapCanvas")));
            if (!document || !canvas) {
                failure = QStringLiteral("the map page has no native document or canvas");
                return false;
            }
        }
        if (!m_started) {
            if (!startupProjectReady(document))
                return false;
            m_started = true;
            const QVariantMap answer = document->executeCommand(QStringLiteral("spatial.source.load"), m_arguments);
            if (!answer.value(QStringLiteral("ok")).toBool())
                failure = answer.value(QStringLiteral("error")).toString();
            return false;
        }
        const QVariantMap job = document->sourceJob();
        if (job.value(QStringLiteral("busy")).toBool())
            return false;
        failure = job.value(QStringLiteral("error")).toString();
        return failure.isEmpty();
    }

    spatial::SpatialDocument *document = nullptr;
    MapCanvas *canvas = nullptr;

private:
    QVariantMap m_arguments;
    bool m_started = false;
};

} // namespace tessary::test

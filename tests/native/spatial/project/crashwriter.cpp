// Test helper: opens a project and saves it again and again, each save
// rewriting every feature with the new revision in its attributes, printing
// "saved <revision>" after each commit. The crash test kills it at random.

#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tessary::spatial;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    ProjectResult opened = openProjectStore(path, nullptr);
    if (!opened.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    ProjectSnapshot base = opened.snapshot();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ProjectSnapshot next = base;
        ++next.revision;
        for (auto it = next.nodes.begin(); it != next.nodes.end(); ++it) {
            if (it->kind != SpatialNode::Feature)
                continue;
            it->attributes.insert(QStringLiteral("rev"), next.revision);
            auto points = std::make_shared<QList<QPointF>>(*it->geometry);
            (*points)[0] += QPointF(1e-6, 0);
            it->geometry = points;
        }
        const ProjectResult saved = saveProjectStore(path, next, base, nullptr, false);
        if (!saved.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error));
            return 1;
        }
        base = saved.snapshot();
        std::printf("saved %lld\n", static_cast<long long>(base.revision));
        std::fflush(stdout);
    }
}

// The thickness pass that every DWG decoding runs over the converter's DXF:
// copies the DXF into a work folder and times stripDxfThickness on it (the
// median of five runs), and how long it takes to stop after a cancel raised
// a quarter of the way through.
//
// Usage: bench_dxfpass <drawing.dxf> <work folder>

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/dwg/dwgconverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>

using namespace tessary::spatial;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: bench_dxfpass <drawing.dxf> <work folder>\n";
        return 2;
    }
    const QString source = arguments.at(1);
    const QString work = arguments.at(2);
    QDir().mkpath(work);
    const QString drawing = QDir(work).filePath(QStringLiteral("drawing.dxf"));
    QTextStream out(stdout);
    QList<qint64> times;
    qint64 dropped = 0;
    for (int run = 0; run < 5; ++run) {
        QFile::remove(drawing);
        if (!QFile::copy(source, drawing))
            return 1;
        QElapsedTimer clock;
        clock.start();
        dropped = stripDxfThickness(work, std::make_shared<SourceTaskControl>());
        times.append(clock.nsecsElapsed() / 1000);
    }
    std::sort(times.begin(), times.end());
    const qint64 median = times.at(2);
    out << QStringLiteral("thickness pass: %1 ms median of 5 (%2 MB, %3 thickness pairs dropped)\n")
               .arg(median / 1000.0, 0, 'f', 1)
               .arg(QFileInfo(source).size() / 1048576.0, 0, 'f', 1)
               .arg(dropped);

    QFile::remove(drawing);
    QFile::copy(source, drawing);
    const auto control = std::make_shared<SourceTaskControl>();
    QElapsedTimer clock;
    clock.start();
    QFuture<void> pass = QtConcurrent::run([&] {
        try {
            stripDxfThickness(work, control);
        } catch (const std::exception &) {
        }
    });
    QThread::usleep(std::max<qint64>(median / 4, 1));
    const qint64 canceledAt = clock.nsecsElapsed();
    control->canceled = true;
    pass.waitForFinished();
    out << QStringLiteral("cancel: stopped %1 ms after it was raised\n")
               .arg((clock.nsecsElapsed() - canceledAt) / 1e6, 0, 'f', 1);
    QFile::remove(drawing);
    QFile::remove(QDir(work).filePath(QStringLiteral("flat.dxf")));
    return 0;
}

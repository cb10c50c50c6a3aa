// Throughput of CoordinateOperation against cs2cs on the same points.
//
// Usage: bench_crs_transform <points> [source target]
// <points> holds one "latitude longitude" pair a line, in the axis order cs2cs
// reads EPSG:4326 in. The benchmark runs cs2cs on the file (output to a file),
// then the same conversion through CoordinateOperation twice: the transform
// loop alone, and end to end (parse the file, transform, write text as cs2cs
// does), each the best of three runs. It checks that both agree to 1 mm and
// prints the throughputs and their ratios.

#include "maps/crs/coordinateoperation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

using tessary::spatial::CoordinateOperation;

namespace {

constexpr int kRuns = 3;

// Parses "a b" lines into (b, a): longitude first for the operation.
bool parsePoints(const QByteArray &text, std::vector<QPointF> &points)
{
    points.clear();
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        double first = 0, second = 0;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        if (p >= end)
            break;
        auto r = std::from_chars(p, end, first);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        r = std::from_chars(p, end, second);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        while (p < end && *p != '\n')
            ++p;
        points.emplace_back(second, first);
    }
    return true;
}

void appendNumber(QByteArray &out, double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    out.append(buffer, int(r.ptr - buffer));
}

// Converts the file end to end and writes northing, easting as cs2cs does.
qint64 endToEnd(const CoordinateOperation &operation, const QString &input, const QString &output, qint64 &count)
{
    QElapsedTimer timer;
    timer.start();
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    std::vector<QPointF> points;
    if (!parsePoints(in.readAll(), points))
        return -1;
    QByteArray text;
    text.reserve(qsizetype(points.size()) * 32);
    for (const QPointF &p : points) {
        const QPointF r = operation.forward(p);
        if (std::isfinite(r.x())) {
            appendNumber(text, r.y());
            text.append('\t');
            appendNumber(text, r.x());
            text.append(" 0.0000\n");
        } else {
            text.append("*\t* 0.0000\n");
        }
    }
    QFile out(output);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return -1;
    out.close();
    count = qint64(points.size());
    return timer.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_crs_transform <points> [source target]\n");
        return 2;
    }
    const QString pointsFile = args.at(1);
    const QString source = args.value(2, QStringLiteral("EPSG:4326"));
    const QString target = args.value(3, QStringLiteral("EPSG:4547"));
    QTemporaryDir work;

    // cs2cs, best of three.
    const QString cs2csOutput = work.filePath(QStringLiteral("cs2cs.txt"));
    qint64 cs2csBest = -1;
    for (int run = 0; run < kRuns; ++run) {
        QProcess process;
        process.setStandardOutputFile(cs2csOutput);
        QElapsedTimer timer;
        timer.start();
        process.start(
            QStringLiteral("cs2cs"), { QStringLiteral("-d"), QStringLiteral("4"), source, target, pointsFile });
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "cs2cs failed\n");
            return 1;
        }
        const qint64 elapsed = timer.nsecsElapsed();
        cs2csBest = cs2csBest < 0 ? elapsed : std::min(cs2csBest, elapsed);
    }

    CoordinateOperation operation;
    if (!tessary::spatial::createCoordinateOperation(operation, source, target, true)) {
        std::fprintf(
            stderr, "no operation: %s\n", qPrintable(operation.status().value(QStringLiteral("message")).toString()));
        return 1;
    }

    QFile in(pointsFile);
    std::vector<QPointF> points;
    if (!in.open(QIODevice::ReadOnly) || !parsePoints(in.readAll(), points) || points.empty()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(pointsFile));
        return 1;
    }

    // The transform loop alone.
    std::vector<QPointF> results(points.size());
    qint64 loopBest = -1;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < points.size(); ++i)
            results[i] = operation.forward(points[i]);
        const qint64 elapsed = timer.nsecsElapsed();
        loopBest = loopBest < 0 ? elapsed : std::min(loopBest, elapsed);
    }

    // End to end, like cs2cs: read, parse, transform, format, write.
    const QString ourOutput = work.filePath(QStringLiteral("ours.txt"));
    qint64 fileBest = -1;
    qint64 count = 0;
    for (int run = 0; run < kRuns; ++run) {
        const qint64 elapsed = endToEnd(operation, pointsFile, ourOutput, count);
        if (elapsed < 0) {
            std::fprintf(stderr, "end-to-end run failed\n");
            return 1;
        }
        fileBest = fileBest < 0 ? elapsed : std::min(fileBest, elapsed);
    }

    // Agreement with cs2cs (northing, easting in its output).
    QFile reference(cs2csOutput);
    std::vector<QPointF> expected;
    if (!reference.open(QIODevice::ReadOnly) || !parsePoints(reference.readAll(), expected)
        || expected.size() != points.size()) {
        std::fprintf(stderr, "cannot read the cs2cs output\n");
        return 1;
    }
    double worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // parsePoints swapped the pair: expected[i] is (easting, northing).
        worst = std::max(
            { worst, std::abs(results[i].x() - expected[i].x()), std::abs(results[i].y() - expected[i].y()) });
    }

    const double n = double(points.size());
    const double cs2csRate = n / (double(cs2csBest) / 1e9);
    const double loopRate = n / (double(loopBest) / 1e9);
    const double fileRate = double(count) / (double(fileBest) / 1e9);
    std::printf("points                               %lld (%s -> %s, %s)\n", (long long)count, qPrintable(source),
        qPrintable(target), qPrintable(operation.status().value(QStringLiteral("operation")).toString()));
    std::printf("cs2cs (file in, file out)            %12.0f points/s  %8.3f s\n", cs2csRate, cs2csBest / 1e9);
    std::printf("CoordinateOperation, file in/out     %12.0f points/s  %8.3f s  ratio %.2fx cs2cs\n", fileRate,
        fileBest / 1e9, fileRate / cs2csRate);
    std::printf("CoordinateOperation, transform only  %12.0f points/s  %8.3f s  ratio %.2fx cs2cs\n", loopRate,
        loopBest / 1e9, loopRate / cs2csRate);
    std::printf("largest difference from cs2cs        %.6f m (cs2cs prints 0.1 mm)\n", worst);
    if (worst > 1e-3) {
        std::fprintf(stderr, "results differ from cs2cs by more than 1 mm\n");
        return 1;
    }
    return 0;
}

#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <memory>

typedef struct pj_ctx PJ_CONTEXT;

namespace tessary::spatial {

class CoordinateOperation;

// The coordinate state of one thread: its PROJ context for reading CRS
// definitions, its cache of coordinate operations and its CRS catalogue.
// Created on a thread's first use and destroyed when the thread ends; never
// shared between threads, so nothing in it is locked.
class CoordinateThreadState
{
public:
    struct CachedOperation
    {
        std::uint64_t lastUse = 0;
        std::shared_ptr<CoordinateOperation> operation;
    };

    CoordinateThreadState();
    ~CoordinateThreadState();
    CoordinateThreadState(const CoordinateThreadState &) = delete;
    CoordinateThreadState &operator=(const CoordinateThreadState &) = delete;

    // The calling thread's state.
    static CoordinateThreadState &current();

    PJ_CONTEXT *context = nullptr;
    QMap<QString, CachedOperation> operations;
    std::uint64_t useCounter = 0;
    QVariantList catalogue;
    QHash<QString, QVariantMap> catalogueIndex;
};

} // namespace tessary::spatial

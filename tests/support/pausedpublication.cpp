/*
 * Prints the word that the parent's StandingChild waits for, then blocks until the parent closes
 * this process's standard input.
 */
#include "pausedpublication.h"

#include <cstdio>

namespace tessary::test {

namespace {

constexpr char kPaused[] = "paused";

} // namespace

PausedPublication::PausedPublication(const QStringList &arguments)
    : StandingChild(arguments, kPaused)
{
}

void waitAtPublication(const QString &)
{
    std::printf("%s\n", kPaused);
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
}

} // namespace tessary::test

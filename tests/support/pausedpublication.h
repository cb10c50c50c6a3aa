#pragma once

#include "standingchild.h"

namespace tessary::test {

// A job in a second process (this test executable run again with
// `arguments`, whose main runs the job with waitAtPublication set as the
// publication pause) held right before it publishes: its unfinished work
// lies beside the target, claimed by a live process. It is then killed
// there, or let go on (resume).
class PausedPublication : public StandingChild
{
public:
    explicit PausedPublication(const QStringList &arguments);
};

// Child side, the publication pause of the job's process: says to the parent
// that the job stands before publishing `target` and waits until the
// parent closes its input.
void waitAtPublication(const QString &target);

} // namespace tessary::test

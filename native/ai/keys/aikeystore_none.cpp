#include "ai/keys/aikeystore.h"

// Platforms without a secret store of ours keep the key in the private file.
namespace tessary::ai::secretstore {

bool available()
{
    return false;
}

bool lookup(QString *)
{
    return false;
}

bool store(const QString &)
{
    return false;
}

bool clear()
{
    return false;
}

} // namespace tessary::ai::secretstore

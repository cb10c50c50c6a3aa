/*
 * Gives the abstract transport interface its destructor outside the header.
 */
#include "ai/client/aimodelclientport.h"

namespace tessary::ai {

AiModelClientPort::~AiModelClientPort() = default;

} // namespace tessary::ai

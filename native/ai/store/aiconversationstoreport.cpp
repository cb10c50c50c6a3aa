#include "ai/store/aiconversationstoreport.h"

namespace tessary::ai {

AiConversationStorePort::~AiConversationStorePort() = default;

} // namespace tessary::ai

#pragma once

#include <QSGNode>

namespace tessary::spatial {

// Puts `node` right after `previous` (first when null) under `parent`,
// moving it only when it is elsewhere: a node taken out and put back makes
// the renderer rebuild what lies under it.
inline void placeNodeAfter(QSGNode *parent, QSGNode *node, QSGNode *previous)
{
    const bool inPlace
        = node->parent() == parent && (previous ? previous->nextSibling() == node : parent->firstChild() == node);
    if (inPlace)
        return;
    if (node->parent())
        node->parent()->removeChildNode(node);
    if (previous)
        parent->insertChildNodeAfter(node, previous);
    else
        parent->prependChildNode(node);
}

} // namespace tessary::spatial

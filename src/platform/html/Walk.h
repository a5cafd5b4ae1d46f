#pragma once

#include "platform/html/Node.h"

namespace tallowick::html {

enum class Step { descend, skip, stop };

// Visits the descendants of root in document order without recursion, so that no page is nested
// too deeply for it. visit(node) returns whether to go into the node's children, pass over them or
// end the walk. It may change the node's content, children and later siblings, but must leave the
// node itself in its place.
template <typename Visit>
void walkDescendants(const Node *root, Visit visit)
{
    Node *node = root->firstChild();
    while (node) {
        const Step step = visit(node);
        if (step == Step::stop)
            return;
        if (step == Step::descend && node->firstChild()) {
            node = node->firstChild();
            continue;
        }
        while (!node->nextSibling()) {
            node = node->parent();
            if (node == root)
                return;
        }
        node = node->nextSibling();
    }
}

} // namespace tallowick::html

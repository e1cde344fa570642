/*
 * Non-recursive move assignment, destruction, deep copy and equality for the two owned trees:
 * applicability conditions and matchers. Each operation keeps a vector of pending nodes instead of
 * calling itself on children, so deep nesting uses heap memory, not call-stack frames.
 * release_tree moves children into a flat vector, so each node it destroys has no children left.
 * clone_tree and equal_trees push pairs of matching source and target nodes. The destructors and
 * move assignments call release_children, and that path leads to release_tree.
 */
#include "core/cleanup/rules/declarative_schema.hpp"

#include <utility>

namespace sorrelbay::core::cleanup::rules {
namespace {

// Moves the children of every node onto one explicit stack before the node is destroyed.
template <typename Node>
void release_tree(Node& root) noexcept {
    // Leaf nodes and moved-from nodes return here without allocating. This matters because every
    // node popped below reaches this function again through its own destructor.
    if (root.items.empty() && !root.item) return;
    // Holds detached subtrees. Its size grows with the widest set of waiting nodes, not with the
    // tree's depth.
    std::vector<Node> pending;
    auto take = [&pending](Node& node) {
        for (auto& child : node.items) pending.push_back(std::move(child));
        // After clear, the vector is empty even though its elements were moved from. The
        // moved-from vector and pointer therefore leave nothing for the node's destructor to walk.
        node.items.clear();
        if (node.item) {
            pending.push_back(std::move(*node.item));
            node.item.reset();
        }
    };
    take(root);
    while (!pending.empty()) {
        // The node is moved out before pop_back, so the destroyed slot is already empty. The local
        // `node` goes out of scope at the end of the iteration with its children taken, so its
        // destructor returns at once.
        Node node = std::move(pending.back());
        pending.pop_back();
        take(node);
    }
}

// Builds the copy from the top down. copy_fields copies only the non-tree fields; the `items` and
// `item` children are rebuilt here.
template <typename Node, typename CopyFields>
Node clone_tree(const Node& source, CopyFields copy_fields) {
    Node result;
    // Each pair holds a source node and the target node that will receive its fields. The pointer
    // to `result` stays valid because every pair is processed before the return.
    std::vector<std::pair<const Node*, Node*>> pending{{&source, &result}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        copy_fields(*from, *to);
        // The target's children are sized before their addresses are pushed. Later iterations
        // resize only the children's own vectors, so these pointers are never invalidated.
        to->items.resize(from->items.size());
        for (std::size_t i = 0; i < from->items.size(); ++i) pending.emplace_back(&from->items[i], &to->items[i]);
        if (from->item) {
            // The target child for `not` is created empty and filled when its pair is popped.
            to->item = std::make_unique<Node>();
            pending.emplace_back(from->item.get(), to->item.get());
        }
    }
    return result;
}

// Returns false at the first difference found in depth-first order. It compares fields, then child
// counts, then whether `item` is present, before it queues any children.
template <typename Node, typename SameFields>
bool equal_trees(const Node& a, const Node& b, SameFields same_fields) {
    std::vector<std::pair<const Node*, const Node*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!same_fields(*x, *y)) return false;
        if (x->items.size() != y->items.size()) return false;
        // This also catches the case where one `item` is null and the other is not, so the
        // pointers dereferenced later are always non-null in pairs.
        if (static_cast<bool>(x->item) != static_cast<bool>(y->item)) return false;
        for (std::size_t i = 0; i < x->items.size(); ++i) pending.emplace_back(&x->items[i], &y->items[i]);
        if (x->item) pending.emplace_back(x->item.get(), y->item.get());
    }
    return true;
}

// Copies every non-tree field. It must list any field added to the struct, or clone_applicability
// will silently drop it.
void copy_applicability_fields(const DeclarativeApplicabilitySource& from, DeclarativeApplicabilitySource& to) {
    to.kind = from.kind;
    to.template_text = from.template_text;
    to.identifiers = from.identifiers;
    to.names = from.names;
    to.identifier = from.identifier;
    to.minimum = from.minimum;
    to.maximum_exclusive = from.maximum_exclusive;
    to.values = from.values;
}

// Compares every non-tree field, including those the node's kind does not use, so leftover values
// in unused fields make two nodes unequal.
bool same_applicability_fields(const DeclarativeApplicabilitySource& a, const DeclarativeApplicabilitySource& b) {
    return a.kind == b.kind && a.template_text == b.template_text && a.identifiers == b.identifiers &&
           a.names == b.names && a.identifier == b.identifier && a.minimum == b.minimum &&
           a.maximum_exclusive == b.maximum_exclusive && a.values == b.values;
}

bool same_matcher_fields(const DeclarativeMatcherSource& a, const DeclarativeMatcherSource& b) {
    return a.kind == b.kind && a.values == b.values && a.days == b.days && a.bytes == b.bytes && a.depth == b.depth;
}

}  // namespace

DeclarativeApplicabilitySource& DeclarativeApplicabilitySource::operator=(
    DeclarativeApplicabilitySource&& other) noexcept {
    // The self-check matters: without it, release_children would destroy the very subtree that is
    // about to be taken.
    if (this != &other) {
        // The current subtree is released iteratively first, so overwriting `items` and `item`
        // below destroys only empty values.
        release_children();
        kind = other.kind;
        template_text = std::move(other.template_text);
        identifiers = std::move(other.identifiers);
        names = std::move(other.names);
        identifier = std::move(other.identifier);
        minimum = std::move(other.minimum);
        maximum_exclusive = std::move(other.maximum_exclusive);
        values = std::move(other.values);
        items = std::move(other.items);
        item = std::move(other.item);
    }
    return *this;
}

// Empties the tree before the members are destroyed. The member destructors then find an empty
// `items` and a null `item`.
DeclarativeApplicabilitySource::~DeclarativeApplicabilitySource() { release_children(); }

void DeclarativeApplicabilitySource::release_children() noexcept { release_tree(*this); }

DeclarativeApplicabilitySource clone_applicability(const DeclarativeApplicabilitySource& source) {
    return clone_tree(source, copy_applicability_fields);
}

bool operator==(const DeclarativeApplicabilitySource& a, const DeclarativeApplicabilitySource& b) {
    return equal_trees(a, b, same_applicability_fields);
}

// Same order as the applicability assignment: release the old children, then take every field of
// `other`.
DeclarativeMatcherSource& DeclarativeMatcherSource::operator=(DeclarativeMatcherSource&& other) noexcept {
    if (this != &other) {
        release_children();
        kind = other.kind;
        values = std::move(other.values);
        days = other.days;
        bytes = other.bytes;
        depth = other.depth;
        items = std::move(other.items);
        item = std::move(other.item);
    }
    return *this;
}

DeclarativeMatcherSource::~DeclarativeMatcherSource() { release_children(); }

void DeclarativeMatcherSource::release_children() noexcept { release_tree(*this); }

bool operator==(const DeclarativeMatcherSource& a, const DeclarativeMatcherSource& b) {
    return equal_trees(a, b, same_matcher_fields);
}

}  // namespace sorrelbay::core::cleanup::rules

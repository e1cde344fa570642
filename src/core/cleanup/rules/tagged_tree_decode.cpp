// Decoders of the two tagged trees (applicability conditions and matchers). One explicit stack
// of frames replaces recursion; a frame is resumed after its nested block is done, so faults are
// met in the same order as a recursive descent would meet them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cleanup/rules/tagged_block.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

// Says how a field's value is decoded. Unsigned64 and Size64 both yield a u64 and differ only in
// the type name handed to the decoder; Items is a list of nested blocks, and Item is one nested
// block.
enum class FieldType : std::uint8_t { Text, TextList, Unsigned64, Size64, Items, Item };

// optional only excuses absence in the table form. In the array form every listed field must still
// be given, since fields there are positional.
struct FieldSpec {
    std::string_view name;
    FieldType type;
    bool optional = false;
};

// Example: 1 gives "1 element" and 3 gives "3 elements"; used in length messages.
std::string element_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " element" : " elements");
}

// Supplies, per applicability variant, the fields in order and where their decoded values go;
// TreeDecoder calls only these static members.
struct ApplicabilitySchema {
    using Node = DeclarativeApplicabilitySource;

    static const TaggedBlockType& type() { return kApplicabilityBlockType; }

    // Array order is positional order: an ApplicationVersion in array form is the tag, then
    // identifier, minimum and maximum_exclusive, all three required there.
    static std::span<const FieldSpec> fields(std::size_t variant) {
        static constexpr std::array<FieldSpec, 1> path{{{"template", FieldType::Text}}};
        static constexpr std::array<FieldSpec, 1> identifiers{{{"identifiers", FieldType::TextList}}};
        static constexpr std::array<FieldSpec, 1> names{{{"names", FieldType::TextList}}};
        static constexpr std::array<FieldSpec, 3> application_version{{{"identifier", FieldType::Text},
                                                                       {"minimum", FieldType::Text, true},
                                                                       {"maximum_exclusive", FieldType::Text, true}}};
        static constexpr std::array<FieldSpec, 2> system_version{
            {{"minimum", FieldType::Text, true}, {"maximum_exclusive", FieldType::Text, true}}};
        static constexpr std::array<FieldSpec, 1> values{{{"values", FieldType::TextList}}};
        static constexpr std::array<FieldSpec, 1> items{{{"items", FieldType::Items}}};
        static constexpr std::array<FieldSpec, 1> item{{{"item", FieldType::Item}}};
        switch (static_cast<ApplicabilityKind>(variant)) {
            case ApplicabilityKind::AnyRootExists:
                return {};
            case ApplicabilityKind::PathExists:
                return path;
            case ApplicabilityKind::ApplicationInstalled:
                return identifiers;
            case ApplicabilityKind::ExecutableAvailable:
                return names;
            case ApplicabilityKind::ApplicationVersion:
                return application_version;
            case ApplicabilityKind::SystemVersion:
                return system_version;
            case ApplicabilityKind::FileSystemIn:
            case ApplicabilityKind::CapabilityAvailable:
            case ApplicabilityKind::ProcessRunning:
                return values;
            case ApplicabilityKind::AnyOf:
            case ApplicabilityKind::AllOf:
                return items;
            case ApplicabilityKind::Not:
                return item;
        }
        // A variant not listed gets no fields and so decodes as a unit variant.
        return {};
    }

    static void set_kind(Node& node, std::size_t variant) { node.kind = static_cast<ApplicabilityKind>(variant); }

    // Dispatches by name, and any other name lands in maximum_exclusive. That holds only because
    // set_text is called with names taken from the text specs above.
    static void set_text(Node& node, std::string_view field, std::string text) {
        if (field == "template") {
            node.template_text = std::move(text);
        } else if (field == "identifier") {
            node.identifier = std::move(text);
        } else if (field == "minimum") {
            node.minimum = std::move(text);
        } else {
            node.maximum_exclusive = std::move(text);
        }
    }

    // Likewise, any list name other than identifiers or names is stored in values.
    static void set_list(Node& node, std::string_view field, std::vector<std::string> list) {
        if (field == "identifiers") {
            node.identifiers = std::move(list);
        } else if (field == "names") {
            node.names = std::move(list);
        } else {
            node.values = std::move(list);
        }
    }

    // No applicability variant has a numeric field, so this is never given work.
    static void set_number(Node&, std::string_view, std::uint64_t) {}
};

// The matcher counterpart: OlderThan, LargerThan and SmallerThan read 64-bit numbers, and MaxDepth
// reads one that is reported as usize.
struct MatcherSchema {
    using Node = DeclarativeMatcherSource;

    static const TaggedBlockType& type() { return kMatcherBlockType; }

    static std::span<const FieldSpec> fields(std::size_t variant) {
        static constexpr std::array<FieldSpec, 1> values{{{"values", FieldType::TextList}}};
        static constexpr std::array<FieldSpec, 1> days{{{"days", FieldType::Unsigned64}}};
        static constexpr std::array<FieldSpec, 1> bytes{{{"bytes", FieldType::Unsigned64}}};
        static constexpr std::array<FieldSpec, 1> depth{{{"depth", FieldType::Size64}}};
        static constexpr std::array<FieldSpec, 1> items{{{"items", FieldType::Items}}};
        static constexpr std::array<FieldSpec, 1> item{{{"item", FieldType::Item}}};
        switch (static_cast<MatcherKind>(variant)) {
            case MatcherKind::All:
                return {};
            case MatcherKind::NameEquals:
            case MatcherKind::NameGlob:
            case MatcherKind::ExtensionIn:
            case MatcherKind::PathSegmentIn:
                return values;
            case MatcherKind::OlderThan:
                return days;
            case MatcherKind::LargerThan:
            case MatcherKind::SmallerThan:
                return bytes;
            case MatcherKind::MaxDepth:
                return depth;
            case MatcherKind::AllOf:
            case MatcherKind::AnyOf:
                return items;
            case MatcherKind::Not:
                return item;
        }
        return {};
    }

    static void set_kind(Node& node, std::size_t variant) { node.kind = static_cast<MatcherKind>(variant); }
    // Matchers have no text fields, and every list field is values.
    static void set_text(Node&, std::string_view, std::string) {}
    static void set_list(Node& node, std::string_view, std::vector<std::string> list) { node.values = std::move(list); }

    // Any number field other than days or bytes is depth.
    static void set_number(Node& node, std::string_view field, std::uint64_t number) {
        if (field == "days") {
            node.days = number;
        } else if (field == "bytes") {
            node.bytes = number;
        } else {
            node.depth = number;
        }
    }
};

// Decodes one tree without recursion. A node frame first splits its block, then consumes one field
// per visit. A nested block pushes a frame above the node, which runs to completion before the
// node resumes, and an Items field pushes a list frame that feeds its elements one at a time. Deep
// nesting therefore grows heap stack entries, not the call stack.
template <typename Schema>
class TreeDecoder {
public:
    using Node = typename Schema::Node;

    // Only the root frame takes the caller's from_content; every nested frame keeps the default
    // true, so faults below the top block carry no span. Frames point into root and its children,
    // which stay in place until run ends.
    static util::TomlResult<Node> decode_node(const util::TomlValue& value, bool from_content) {
        Node root;
        std::vector<Frame> stack;
        Frame frame;
        frame.value = &value;
        frame.from_content = from_content;
        frame.node = &root;
        stack.push_back(std::move(frame));
        if (auto done = run(stack); !done) return Unexpected(std::move(done).error());
        return root;
    }

private:
    // In a list frame, next counts the elements already dispatched; in a node frame, it counts the
    // positional elements or entries already consumed. seen is a bitmask of fields met, by spec
    // index; it has room for 32 fields, and the schemas use at most 3.
    struct Frame {
        bool is_list = false;
        const util::TomlValue* value = nullptr;
        bool from_content = true;
        Node* node = nullptr;
        std::vector<Node>* list = nullptr;
        bool started = false;
        TaggedBlockContent content;
        std::size_t next = 0;
        std::uint32_t seen = 0;
    };

    // The list is sized once, before any child runs, and never grows afterwards, so the child
    // frames' pointers into it stay valid. A non-array fails without a span.
    static util::TomlResult<Frame> start_list(const util::TomlValue& value, std::vector<Node>& list) {
        if (!value.is_array()) {
            auto error = util::invalid_type_error(value, "a sequence");
            error.span.reset();
            return Unexpected(std::move(error));
        }
        list.resize(value.array.size());
        Frame frame;
        frame.is_list = true;
        frame.value = &value;
        frame.list = &list;
        return frame;
    }

    // Decodes one field value of a node; a nested block comes back as a frame to run first.
    static util::TomlResult<std::optional<Frame>> start_field(Node& node, const FieldSpec& field,
                                                              const util::TomlValue& value) {
        switch (field.type) {
            case FieldType::Text: {
                auto text = util::decode_string_from_content(value);
                if (!text) return Unexpected(std::move(text).error());
                Schema::set_text(node, field.name, std::move(*text));
                return std::optional<Frame>{};
            }
            case FieldType::TextList: {
                auto list = util::decode_string_list_from_content(value);
                if (!list) return Unexpected(std::move(list).error());
                Schema::set_list(node, field.name, std::move(*list));
                return std::optional<Frame>{};
            }
            case FieldType::Unsigned64:
            case FieldType::Size64: {
                auto number =
                    util::decode_u64_from_content(value, field.type == FieldType::Size64 ? "usize" : "u64");
                if (!number) return Unexpected(std::move(number).error());
                Schema::set_number(node, field.name, *number);
                return std::optional<Frame>{};
            }
            case FieldType::Items: {
                // The items are not decoded here: the returned list frame feeds them to run.
                auto frame = start_list(value, node.items);
                if (!frame) return Unexpected(std::move(frame).error());
                return std::optional<Frame>{std::move(*frame)};
            }
            case FieldType::Item: {
                // The child node is allocated before it is decoded, so the frame can point at it.
                node.item = std::make_unique<Node>();
                Frame frame;
                frame.value = &value;
                frame.node = node.item.get();
                return std::optional<Frame>{std::move(frame)};
            }
        }
        return std::optional<Frame>{};
    }

    // Returns at the first fault; the nodes built so far are left partial and are dropped by
    // decode_node.
    static util::TomlResult<void> run(std::vector<Frame>& stack) {
        while (!stack.empty()) {
            // The reference is taken fresh on each loop and is not used after a push_back in the
            // same loop, because pushing can move the frames.
            Frame& frame = stack.back();
            if (frame.is_list) {
                // A list pops once every element has been pushed and finished. Each child sits
                // above the list, so it completes before the next element is pushed. Example: two
                // items push child 0 and run it out, push child 1 and run it out, then pop the
                // list.
                if (frame.next == frame.value->array.size()) {
                    stack.pop_back();
                    continue;
                }
                const std::size_t index = frame.next++;
                Frame child;
                child.value = &frame.value->array[index];
                child.node = &(*frame.list)[index];
                stack.push_back(std::move(child));
                continue;
            }
            // First visit: split the block and set the kind; fields are read on later visits.
            if (!frame.started) {
                frame.started = true;
                auto split = split_tagged_block(*frame.value, Schema::type(), frame.from_content);
                if (!split) return Unexpected(std::move(split).error());
                frame.content = std::move(*split);
                Schema::set_kind(*frame.node, frame.content.variant);
                continue;
            }
            const std::span<const FieldSpec> fields = Schema::fields(frame.content.variant);
            const bool unit = fields.empty();
            const util::TomlValue* field_value = nullptr;
            std::size_t field_index = 0;
            if (frame.content.array_form) {
                const std::size_t present = frame.content.elements.size();
                // Positional fields are read in spec order, and a missing element fails only when
                // its turn comes, so faults in earlier elements, nested ones included, are
                // reported first. Example: a SystemVersion with one element after the tag fails
                // with length 1 against "struct variant
                // DeclarativeApplicabilitySource::SystemVersion with 2 elements".
                if (frame.next < fields.size()) {
                    if (frame.next >= present) {
                        return Unexpected(util::invalid_length_error(
                            present, tagged_variant_description(Schema::type(), frame.content.variant, false) +
                                         " with " + element_count(fields.size())));
                    }
                    field_index = frame.next;
                    field_value = frame.content.elements[frame.next++];
                } else {
                    // After the last field, surplus elements fail. A SystemVersion with three
                    // values gives length 3 against "2 elements in sequence", and a unit variant
                    // with any element gives "0 elements in sequence".
                    if (present > fields.size()) {
                        return Unexpected(
                            util::invalid_length_error(present, element_count(fields.size()) + " in sequence"));
                    }
                    stack.pop_back();
                    continue;
                }
            } else {
                // A unit variant drops its buffered entries unread.
                if (unit || frame.next == frame.content.entries.size()) {
                    // Required fields are checked only once all entries are consumed, in spec
                    // order; optional ones may stay absent. Example: an ApplicationVersion table
                    // with only kind and identifier passes.
                    for (const FieldSpec& field : fields) {
                        const auto bit = std::uint32_t{1} << static_cast<std::uint32_t>(&field - fields.data());
                        if (!field.optional && (frame.seen & bit) == 0) {
                            return Unexpected(util::missing_field_error(field.name));
                        }
                    }
                    stack.pop_back();
                    continue;
                }
                // Entries are visited in the buffered table order.
                const util::TomlEntry& entry = *frame.content.entries[frame.next++];
                bool known = false;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    if (fields[i].name == entry.key) {
                        field_index = i;
                        known = true;
                        break;
                    }
                }
                // An unknown key fails, listing the variant's field names as the expected ones.
                if (!known) {
                    std::vector<std::string_view> names;
                    for (const FieldSpec& field : fields) names.push_back(field.name);
                    return Unexpected(util::unknown_field_error(entry.key, names));
                }
                // The bit is set by spec position: maximum_exclusive in ApplicationVersion is
                // position 2, so its bit is 4.
                const auto bit = std::uint32_t{1} << static_cast<std::uint32_t>(field_index);
                if ((frame.seen & bit) != 0) return Unexpected(util::duplicate_field_error(entry.key));
                frame.seen |= bit;
                field_value = &entry.value;
            }
            // A nested block's frame goes on top of the stack and runs before this node reads its
            // next field.
            auto child = start_field(*frame.node, fields[field_index], *field_value);
            if (!child) return Unexpected(std::move(child).error());
            if (*child) stack.push_back(std::move(**child));
        }
        return {};
    }
};

}  // namespace

// The top-level block is not buffered content, so its faults keep their spans.
util::TomlResult<DeclarativeApplicabilitySource> deserialize_applicability_source(const util::TomlValue& value) {
    return TreeDecoder<ApplicabilitySchema>::decode_node(value, false);
}

// The same holds for matchers: the top-level block keeps its spans.
util::TomlResult<DeclarativeMatcherSource> deserialize_matcher_source(const util::TomlValue& value) {
    return TreeDecoder<MatcherSchema>::decode_node(value, false);
}

}  // namespace sorrelbay::core::cleanup::rules

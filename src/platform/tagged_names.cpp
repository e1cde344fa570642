#include "platform/tagged_names.hpp"

#include <algorithm>

#include "base/ascii_order.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::platform {

namespace {

template <typename Entry, typename Fields>
void insert_ordered_unique(std::vector<Entry>& entries, Entry entry, Fields fields) {
    const auto [tag, name] = fields(entry);
    for (const auto& present : entries) {
        const auto [present_tag, present_name] = fields(present);
        if (present_tag == tag && util::ascii_equals_ignore_case(present_name, name)) return;
    }
    entries.push_back(std::move(entry));
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const auto [tag_a, name_a] = fields(a);
        const auto [tag_b, name_b] = fields(b);
        return core::kind_then_ascii_case_insensitive_less(tag_a, name_a, tag_b, name_b);
    });
}

std::pair<std::uint8_t, std::string_view> tagged_fields(const TaggedName& entry) { return {entry.tag, entry.name}; }

std::pair<std::uint8_t, std::string_view> reference_fields(const PackageReference& reference) {
    return {static_cast<std::uint8_t>(reference.kind), reference.package_id};
}

}  // namespace

void insert_tagged_name(std::vector<TaggedName>& names, TaggedName entry) {
    insert_ordered_unique(names, std::move(entry), tagged_fields);
}

void insert_package_reference(std::vector<PackageReference>& references, PackageReference reference) {
    insert_ordered_unique(references, std::move(reference), reference_fields);
}

bool has_package_reference(const std::vector<PackageReference>& references, PackageSourceKind kind,
                           std::string_view package_id) {
    return std::any_of(references.begin(), references.end(), [&](const PackageReference& reference) {
        return reference.kind == kind && util::ascii_equals_ignore_case(reference.package_id, package_id);
    });
}

}  // namespace sorrelbay::platform

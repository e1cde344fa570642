/*
 * Decides which registry scope an uninstall source gives its inventory key, and how two sources
 * that reach the same key compare and merge. merge_application_sources is the entry point. An
 * absent source yields to a present one, and equal sources keep the existing one. Two registered
 * commands are then matched loosely before any other difference is called a conflict.
 * application_sources_equal does the strict per-variant comparison, and
 * executable_identities_equal supplies the file-identity part of the Chocolatey case.
 */
#include "platform/uninstall_source.hpp"

#include "base/ascii_order.hpp"
#include "base/text_rules.hpp"
#include "platform/known_folders.hpp"

namespace sorrelbay::platform {

RegistryScope source_scope(const ApplicationSource& source, RegistryScope view_scope) noexcept {
    if (const auto* msi = std::get_if<MsiApplicationSource>(&source)) {
        return msi->per_machine ? RegistryScope::Machine : RegistryScope::CurrentUser;
    }
    if (const auto* registered = std::get_if<RegisteredApplicationSource>(&source)) return registered->scope;
    if (std::holds_alternative<ChocolateyApplicationSource>(source)) return RegistryScope::Machine;
    // Scoop, packaged and every other alternative not handled above take the scope of the view
    // that was being read.
    return view_scope;
}

bool executable_identities_equal(const PinnedExecutable& a, const PinnedExecutable& b) noexcept {
    return a.size == b.size && a.modified == b.modified && a.created == b.created &&
           a.volume_serial == b.volume_serial && a.file_index == b.file_index;
}

bool application_sources_equal(const ApplicationSource& a, const ApplicationSource& b) {
    // Differing alternatives are never equal, and this early return is what lets each branch below
    // call std::get on b without a bad_variant_access throw.
    if (a.index() != b.index()) return false;
    if (const auto* left = std::get_if<ChocolateyApplicationSource>(&a)) {
        const auto& right = std::get<ChocolateyApplicationSource>(b);
        return executable_identities_equal(left->executable_identity, right.executable_identity) &&
               paths_written_equal(left->executable_identity.path, right.executable_identity.path) &&
               paths_written_equal(left->install_root, right.install_root) &&
               left->package_name == right.package_name && left->package_marker == right.package_marker &&
               left->estimated_size_bytes == right.estimated_size_bytes;
    }
    if (const auto* left = std::get_if<ScoopApplicationSource>(&a)) {
        const auto& right = std::get<ScoopApplicationSource>(b);
        // Scoop is compared field by field, with the install root compared through
        // paths_written_equal rather than by plain string equality.
        return left->package_name == right.package_name && paths_written_equal(left->install_root, right.install_root) &&
               left->package_marker == right.package_marker && left->scoop_marker == right.scoop_marker &&
               left->estimated_size_bytes == right.estimated_size_bytes && left->global_install == right.global_install;
    }
    if (const auto* left = std::get_if<MsiApplicationSource>(&a)) return *left == std::get<MsiApplicationSource>(b);
    if (const auto* left = std::get_if<RegisteredApplicationSource>(&a)) {
        return *left == std::get<RegisteredApplicationSource>(b);
    }
    if (const auto* left = std::get_if<PackagedApplicationSource>(&a)) {
        return *left == std::get<PackagedApplicationSource>(b);
    }
    // Any alternative not handled above matches on its index alone.
    return true;
}

SourceMerge merge_application_sources(const ApplicationSource& existing, const ApplicationSource& incoming) {
    // The incoming check comes first, so two absent sources give Keep rather than Take.
    if (!has_application_source(incoming)) return SourceMerge::Keep;
    if (!has_application_source(existing)) return SourceMerge::Take;
    if (application_sources_equal(existing, incoming)) return SourceMerge::Keep;
    const auto* old_command = std::get_if<RegisteredApplicationSource>(&existing);
    const auto* new_command = std::get_if<RegisteredApplicationSource>(&incoming);
    // Unlike the strict comparison, view and size are ignored and the key name ignores ASCII case:
    // "App" seen through two views with sizes 10 and 12, but one scope, kind and digest, gives
    // Keep.
    if (old_command && new_command && util::ascii_equals_ignore_case(old_command->key_name, new_command->key_name) &&
        old_command->scope == new_command->scope && old_command->command_kind == new_command->command_kind &&
        old_command->command_digest == new_command->command_digest) {
        return SourceMerge::Keep;
    }
    // For example, a Windows Installer product against a registered command with the same
    // inventory key ends here.
    return SourceMerge::Conflict;
}

}  // namespace sorrelbay::platform

/*
 * Gives each project root mode its fixed text name.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

std::string_view project_root_mode_name(ProjectRootMode mode) noexcept {
    switch (mode) {
        case ProjectRootMode::explicit_:
            return "explicit";
        case ProjectRootMode::standard:
            return "standard";
        case ProjectRootMode::deep:
            return "deep";
        case ProjectRootMode::selectedVolumes:
            return "selectedVolumes";
    }
    // A value outside the four enumerators, such as one cast from an index above 3, falls back to
    // "explicit".
    return "explicit";
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts

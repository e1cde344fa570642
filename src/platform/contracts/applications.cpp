/*
 * Derives a registration's stable identifier by hashing the text under a fixed domain and keeping
 * 24 hex digits.
 */
#include "platform/contracts/applications.hpp"

#include "base/domain_digest.hpp"

namespace sorrelbay::platform {

std::string application_uninstall_id(std::string_view text) {
    const std::string hex = util::DomainDigest("sorrelbay-application-uninstall-v2").bytes(text).finish_hex();
    return "application-" + hex.substr(0, 24);
}

}  // namespace sorrelbay::platform

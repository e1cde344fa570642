/*
 * Turns the helper's command lines and each JSON request line into typed values, using strict
 * digit parsing and tagged-message splitting. judge_helper_request_line splits a line by its
 * "type" tag into ping or launch, and judge_launch then splits the launch's request by its
 * "capability" tag. Broken JSON or wrongly typed fields come back as errors, while well-formed
 * launches for another capability, or with values out of range, come back as refusals carrying
 * their request_id. disk_cleanup_helper_argument_list writes the items that
 * parse_disk_cleanup_helper_arguments reads back.
 */
#include "platform/elevation/helper_requests.hpp"

#include <limits>

#include "base/json/json_content_readers.hpp"
#include "base/json/json_document.hpp"
#include "base/json/json_values.hpp"
#include "platform/elevation/elevation_identity.hpp"
#include "platform/elevation/strict_message.hpp"

namespace sorrelbay::platform::elevation {

namespace {

using util::json::JsonContent;
using util::json::JsonResult;

// judge_helper_request_line reads these by position: fields[0] is request_id and fields[1] the
// request.
constexpr std::string_view kLaunchFields[] = {"request_id", "request"};
// Variant indices follow this array's order, and index 0 is taken as the ping.
constexpr TaggedVariant kRequestVariants[] = {{"ping", {}}, {"launch", kLaunchFields}};

// Index of "diskCleanup" in kCapabilityVariants below; reordering that array without changing this
// would send another capability down the disk-cleanup path.
constexpr std::size_t kDiskCleanupCapability = 3;
// judge_launch reads these by position, f[0] through f[3], so the order here must match.
constexpr std::string_view kDiskCleanupFields[] = {"execute", "port", "token", "parent_pid"};
// Every capability of the message format; only the disk cleanup has its fields read, the others
// are refused whatever they hold.
constexpr TaggedVariant kCapabilityVariants[] = {
    {"maintenance", {}},          {"settings", {}},  {"startup", {}}, {"diskCleanup", kDiskCleanupFields},
    {"registrationRemoval", {}}, {"uninstall", {}},
};

// Plain decimal: digits only, no leading zero, at most `max`.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
    // Twenty digits is the length of the largest 64-bit value; a leading zero is refused except in
    // "0" itself, so each number has one spelling.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Refuses before the multiply could pass max. For max 65535 and "65536", value is 6553 at
        // the last digit and (65535 - 6) / 10 is 6552, so it is refused; for "65535" the bound is
        // 6553 and it passes.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    auto value = parse_decimal(text, std::numeric_limits<std::uint16_t>::max());
    if (!value || *value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::string error_text(const util::json::JsonParseError& error) { return error.text(); }

JsonResult<HelperRequestDecision> judge_launch(const util::json::JsonContent& request_id_value,
                                               const util::json::JsonContent& request_value,
                                               std::uint32_t requester_pid) {
    // Read first so that every refusal below can carry the id back.
    auto request_id = util::json::json_content_as_u64(request_id_value);
    if (!request_id) return Unexpected(std::move(request_id).error());
    auto capability = split_tagged_message(request_value, "capability", kCapabilityVariants, "PrivilegedRequest");
    if (!capability) return Unexpected(std::move(capability).error());
    // Any other capability is refused without its fields being read.
    if (capability->variant != kDiskCleanupCapability) {
        return HelperRequestDecision(HelperRefusal{*request_id, kRejectNotSupported});
    }
    const auto& f = capability->fields;
    auto execute = util::json::json_content_as_bool(*f[0]);
    if (!execute) return Unexpected(std::move(execute).error());
    // Read as a 64-bit number and range-checked below, so a port such as 70000 becomes a refusal
    // rather than a read error that would end the connection.
    auto port = util::json::json_content_as_u64(*f[1]);
    if (!port) return Unexpected(std::move(port).error());
    auto token = util::json::json_content_as_string(*f[2]);
    if (!token) return Unexpected(std::move(token).error());
    auto parent_pid = util::json::json_content_as_u32(*f[3]);
    if (!parent_pid) return Unexpected(std::move(parent_pid).error());
    // Only values that read correctly but break a rule land here: a parent_pid other than the
    // helper's starter, a port outside 1 to 65535, or a token that is not token text.
    if (*parent_pid != requester_pid || *port == 0 || *port > std::numeric_limits<std::uint16_t>::max() ||
        !is_token_text(*token)) {
        return HelperRequestDecision(HelperRefusal{*request_id, kRejectInvalidParameter});
    }
    return HelperRequestDecision(HelperLaunchOrder{
        *request_id, *execute ? DiskCleanupHelperAction::Execute : DiskCleanupHelperAction::Estimate,
        static_cast<std::uint16_t>(*port), std::move(*token)});
}

}  // namespace

std::optional<ElevationHelperArguments> parse_elevation_helper_arguments(const std::vector<std::string>& args) {
    // Exactly six items: executable, flag, port, token, pid and creation time; extra items are
    // refused too.
    if (args.size() != 6 || args[1] != kElevationHelperFlag || !is_token_text(args[3])) return std::nullopt;
    auto port = parse_port(args[2]);
    auto pid = parse_decimal(args[4], std::numeric_limits<std::uint32_t>::max());
    auto creation = parse_decimal(args[5], std::numeric_limits<std::uint64_t>::max());
    // A pid of 0 is refused, while a creation time of 0 is accepted.
    if (!port || !pid || *pid == 0 || !creation) return std::nullopt;
    return ElevationHelperArguments{*port, args[3], static_cast<std::uint32_t>(*pid), *creation};
}

std::optional<DiskCleanupHelperArguments> parse_disk_cleanup_helper_arguments(const std::vector<std::string>& args) {
    if (args.size() != 5 || args[1] != kDiskCleanupHelperFlag || !is_token_text(args[4])) return std::nullopt;
    DiskCleanupHelperAction action;
    // Compared with the same words disk_cleanup_helper_action_word gives
    // disk_cleanup_helper_argument_list, so writing and reading stay in step.
    if (args[2] == disk_cleanup_helper_action_word(DiskCleanupHelperAction::Estimate)) {
        action = DiskCleanupHelperAction::Estimate;
    } else if (args[2] == disk_cleanup_helper_action_word(DiskCleanupHelperAction::Execute)) {
        action = DiskCleanupHelperAction::Execute;
    } else {
        return std::nullopt;
    }
    auto port = parse_port(args[3]);
    if (!port) return std::nullopt;
    return DiskCleanupHelperArguments{action, *port, args[4]};
}

std::vector<std::string> disk_cleanup_helper_argument_list(DiskCleanupHelperAction action, std::uint16_t port,
                                                           std::string_view token) {
    // Items sit where parse_disk_cleanup_helper_arguments expects them, at args[1] to args[4]; the
    // caller puts the executable in front.
    return {std::string(kDiskCleanupHelperFlag), std::string(disk_cleanup_helper_action_word(action)),
            std::to_string(port), std::string(token)};
}

Result<HelperRequestDecision, std::string> judge_helper_request_line(std::string_view line,
                                                                     std::uint32_t requester_pid) {
    auto decision = util::json::parse_json_document(
        line, util::json::JsonInputMode::Bytes,
        [requester_pid](util::json::JsonReader& reader) -> JsonResult<HelperRequestDecision> {
            auto value = util::json::buffer_history_json_value_as_content(reader);
            if (!value) return Unexpected(std::move(value).error());
            auto request = split_tagged_message(*value, "type", kRequestVariants, "internally tagged enum ElevationRequest");
            if (!request) return Unexpected(std::move(request).error());
            if (request->variant == 0) return HelperRequestDecision(HelperPing{});
            return judge_launch(*request->fields[0], *request->fields[1], requester_pid);
        });
    // Every failure, whether JSON syntax, a wrong type or an unknown tag, reaches the caller only
    // as the parse error's text.
    if (!decision) return Unexpected(error_text(decision.error()));
    return std::move(*decision);
}

}  // namespace sorrelbay::platform::elevation

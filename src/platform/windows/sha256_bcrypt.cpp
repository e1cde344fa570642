/*
 * Computes SHA-256 through Windows CNG. The constructor opens the provider and a hash object,
 * update feeds bytes, finish writes the digest, and the destructor releases both handles. A failed
 * open, hash or finish call aborts the process instead of returning an error.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include <cstdlib>
#include <limits>

#include "base/sha256.hpp"

namespace sorrelbay::util {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // A missing provider means a broken system crypto library: nothing sensible can go on.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        std::abort();
}

Sha256::~Sha256() {
    // A null state_ has nothing to release.
    if (!state_) return;
    if (state_->hash) BCryptDestroyHash(state_->hash);
    if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // BCryptHashData takes a ULONG length, so larger spans are fed in pieces no longer than
        // the ULONG maximum.
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
        if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(chunk), 0)))
            std::abort();
        bytes = bytes.subspan(chunk);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    // After BCryptFinishHash the hash object takes no more data, so finish ends this object's use
    // for hashing.
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        std::abort();
    return digest;
}

}  // namespace sorrelbay::util

/*
 * Computes SHA-256 through OpenSSL's EVP digest calls: the constructor creates and initializes a
 * context, update feeds bytes, finish writes the 32-byte digest and the destructor frees the
 * context. Any OpenSSL failure, including a short digest, aborts the process.
 */
#include <openssl/evp.h>

#include <cstdlib>

#include "base/sha256.hpp"

namespace sorrelbay::util {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // A missing digest means a broken crypto library: nothing sensible can go on.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
    if (state_ && state_->ctx) EVP_MD_CTX_free(state_->ctx);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &len) != 1 || len != digest.size()) std::abort();
    return digest;
}

}  // namespace sorrelbay::util

/*
 * Computes SHA-256 digests through the OpenSSL functions that libcrypto() gives access to and
 * returns them as lowercase hex. The ok_ flag carries a failure from construction through add to
 * hex, so callers need to check only the final result. After hex the object is spent.
 */
#include "cw/core/sha256.hpp"

#include <array>

#include "cw/core/libcrypto.hpp"

namespace cw {

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const {
  libcrypto().EVP_MD_CTX_free(ctx);
}

Sha256::Sha256() : ctx_(libcrypto().EVP_MD_CTX_new()) {
  ok_ = ctx_ && libcrypto().EVP_DigestInit_ex(ctx_.get(), libcrypto().EVP_sha256(), nullptr) == 1;
}

void Sha256::add(std::span<const unsigned char> bytes) {
  ok_ = ok_ && libcrypto().EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
}

void Sha256::add(std::string_view bytes) {
  ok_ = ok_ && libcrypto().EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Sha256::hex(std::size_t bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (!ok_) return std::nullopt;
  ok_ = false;  // finalised, even when this fails
  // Asking for more bytes than the digest holds fails here, so the loop never encodes unwritten
  // zeros.
  if (libcrypto().EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size) != 1 || size < bytes)
    return std::nullopt;
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  // A failure at any step comes out as an empty string.
  return h.hex().value_or("");
}

}  // namespace cw

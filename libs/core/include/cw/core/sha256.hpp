// SHA-256 of bytes given in pieces, as lower-case hex digits (content names
// of imported media, keys of cached clips, the digests of downloaded models
// and of the updater's installer), over libcrypto.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace cw {

class Sha256 {
 public:
  Sha256();

  void add(std::span<const unsigned char> bytes);
  void add(std::string_view bytes);
  // The first `bytes` bytes of the digest (all 32 unless told) as hex; none
  // when it could not be made. Ends the digest: once per object.
  std::optional<std::string> hex(std::size_t bytes = 32);

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
  bool ok_ = false;
};

// The whole digest of `bytes` as hex; empty when it could not be made.
std::string sha256_hex(std::string_view bytes);

}  // namespace cw

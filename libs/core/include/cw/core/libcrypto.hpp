// OpenSSL's libcrypto, opened at its first use instead of with the program:
// it is bound at load, so linking it made every start resolve its thousands
// of symbols for a library only hashing and random ids need.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace cw {

// The entry points this program calls, named as in OpenSSL.
struct LibCrypto {
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
  decltype(&::HMAC) HMAC = nullptr;
  decltype(&::RAND_bytes) RAND_bytes = nullptr;
  decltype(&::SHA256) SHA256 = nullptr;
};

// The library, opened once per process (any thread) and kept open. As when
// it was linked, the program does not run without it: when it cannot be
// opened (or lacks an entry point) the process ends with the loader's text.
const LibCrypto& libcrypto();

}  // namespace cw

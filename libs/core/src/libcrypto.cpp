/*
 * Finds the libcrypto functions at run time and hands out one table of their addresses for the
 * whole process. The first call of libcrypto() fills it through LibraryTable. If that fails, the
 * reason is printed and the process aborts, so callers need no check of their own.
 */
#include "cw/core/libcrypto.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cw/core/library_table.hpp"

namespace cw {
namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

// Empty when every entry point was found, else why not.
std::string open_libcrypto(LibCrypto& lib) {
  LibraryTable table(kLibrary);
  table.get(lib.EVP_MD_CTX_new, "EVP_MD_CTX_new");
  table.get(lib.EVP_MD_CTX_free, "EVP_MD_CTX_free");
  table.get(lib.EVP_sha256, "EVP_sha256");
  table.get(lib.EVP_DigestInit_ex, "EVP_DigestInit_ex");
  table.get(lib.EVP_DigestUpdate, "EVP_DigestUpdate");
  table.get(lib.EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
  table.get(lib.HMAC, "HMAC");
  table.get(lib.RAND_bytes, "RAND_bytes");
  table.get(lib.SHA256, "SHA256");
  return table.error();
}

}  // namespace

const LibCrypto& libcrypto() {
  // Initialised once even when several threads make the first call together.
  static const LibCrypto lib = [] {
    LibCrypto opened;
    if (std::string why = open_libcrypto(opened); !why.empty()) {
      std::fprintf(stderr, "error while loading shared libraries: %s\n", why.c_str());
      std::abort();
    }
    return opened;
  }();
  return lib;
}

}  // namespace cw

#include "platform/digest/sha256.h"

#include <openssl/evp.h>

#include <new>

#include "platform/expected.h"

namespace velmo::digest {
namespace {

// Fetched once per process: the one-shot and init calls given only a name
// look the algorithm up under a lock every time.
const EVP_MD* sha256_algorithm() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return md;
}

}  // namespace

char* write_hex(const uint8_t* data, std::size_t size, char* out) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    *out++ = kHex[data[i] >> 4];
    *out++ = kHex[data[i] & 0xF];
  }
  return out;
}

std::string to_hex(const uint8_t* data, std::size_t size) {
  std::string out(size * 2, '\0');
  write_hex(data, size, out.data());
  return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::begin() {
  if (EVP_DigestInit_ex(ctx_, sha256_algorithm(), nullptr) != 1) throw InternalFault("SHA-256 is unavailable");
}

void Sha256::update(const void* data, std::size_t size) {
  if (size && EVP_DigestUpdate(ctx_, data, size) != 1) throw InternalFault("SHA-256 update failed");
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx_, out.data(), &n) != 1 || n != out.size()) throw InternalFault("SHA-256 final failed");
  return out;
}

std::string Sha256::finish_hex() {
  Sha256Digest d = finish();
  return to_hex(d.data(), d.size());
}

Sha256Digest sha256(std::string_view data) {
  thread_local Sha256 hasher;
  hasher.begin();
  hasher.update(data);
  return hasher.finish();
}

std::string sha256_hex(std::string_view data) {
  Sha256Digest d = sha256(data);
  return to_hex(d.data(), d.size());
}

}  // namespace velmo::digest

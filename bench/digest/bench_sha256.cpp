// Our SHA-256 against libcrypto's (the peer it replaced) on texts of the sizes
// the module hashes: a small JSON record up to a large artifact. Each row is
// the best of seven rounds in thread CPU time; the ratio is libcrypto's time
// over ours (above 1.0: ours is faster).
#include <openssl/evp.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/digest/sha256.h"
#include "platform/digest/sha256_blocks.h"

namespace {

double cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

volatile unsigned char g_sink;

template <class F>
double best_ns(long calls, F&& f) {
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    const double t0 = cpu_ns();
    for (long i = 0; i < calls; ++i) f();
    const double t = (cpu_ns() - t0) / static_cast<double>(calls);
    if (t < best) best = t;
  }
  return best;
}

}  // namespace

int main() {
  using namespace velmo::digest;
  std::printf("SHA extensions: %s\n", internal::cpu_has_sha_ni() ? "yes" : "no");
  std::printf("%10s %12s %12s %12s %8s %8s\n", "bytes", "ours ns", "portable ns", "libcrypto ns", "ratio",
              "port.");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  for (size_t n : {32, 256, 4096, 65536, 1 << 20}) {
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(i * 131 + (i >> 8));
    const long calls = static_cast<long>(20'000'000 / (n + 64));
    Sha256 ours;
    const double t_ours = best_ns(calls, [&] {
      ours.begin();
      ours.update(text);
      g_sink = ours.finish()[0];
    });
    const double t_port = best_ns(calls, [&] {
      uint32_t state[8] = {};
      internal::blocks_portable(state, reinterpret_cast<const uint8_t*>(text.data()), n / 64 ? n / 64 : 1);
      g_sink = static_cast<unsigned char>(state[0]);
    });
    const double t_peer = best_ns(calls, [&] {
      unsigned char out[32];
      unsigned int len = 0;
      EVP_DigestInit_ex(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, text.data(), text.size());
      EVP_DigestFinal_ex(ctx, out, &len);
      g_sink = out[0];
    });
    std::printf("%10zu %12.0f %12.0f %12.0f %8.2f %8.2f\n", n, t_ours, t_port, t_peer, t_peer / t_ours,
                t_peer / t_port);
  }
  EVP_MD_CTX_free(ctx);
  return 0;
}

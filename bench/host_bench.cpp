/*
 * Times a PBKDF2 key derivation through the method channel the app would call, so each pass
 * includes passing the arguments and the answer as well as the hashing.
 */
#include <benchmark/benchmark.h>

#include "crypto_channel.h"

namespace {

// The channel's derivation at lower strengths and at the app's own password-key strength (600,000).
void BM_Pbkdf2Sha384Channel(benchmark::State& state) {
  zv::Messenger messenger;
  zv::MethodChannel channel(&messenger, "zelvoran/crypto");
  channel.setMethodCallHandler(zv::host::HandleCryptoCall);
  // Password and salt stay the same in every run; only the rounds change, taken from the Arg
  // values below.
  const zv::ChannelMap arguments{{"password", zv::ChannelBytes(12, 'p')},
                                 {"salt", zv::ChannelBytes(16, 's')},
                                 {"rounds", std::int32_t(state.range(0))},
                                 {"length", std::int32_t{32}}};
  for (auto _ : state) {
    channel.invokeMethod("pbkdf2Sha384", arguments, [](zv::MethodAnswer a) { benchmark::DoNotOptimize(a); });
  }
}
BENCHMARK(BM_Pbkdf2Sha384Channel)->Arg(1000)->Arg(100000)->Arg(600000)->Unit(benchmark::kMillisecond);

}  // namespace

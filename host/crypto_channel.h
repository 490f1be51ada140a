#pragma once
// The host's side of the "zelvoran/crypto" channel: PBKDF2-HMAC-SHA-384 for the app.
#include <cstdint>
#include <memory>
#include <string>

#include "zv/platform/channel.h"

namespace zv::host {

inline constexpr std::int64_t kMaxRounds = 10'000'000;
inline constexpr std::int64_t kMaxLength = 64;

// Bad arguments are answered at once; a derivation runs on a pooled worker and is answered later on the
// application's thread (at once when there is no application object).
void HandleCryptoCall(const MethodCall& call, std::unique_ptr<MethodResult> result);
void DerivePbkdf2Sha384(const ChannelMap& arguments, std::unique_ptr<MethodResult> result);

// The byte list under a text key, or null when it is missing or of another type.
const ChannelBytes* BytesArgument(const ChannelMap& arguments, const std::string& key);
// A 32- or 64-bit integer under a text key, widened; 0 when missing or of another type.
std::int64_t IntegerArgument(const ChannelMap& arguments, const std::string& key);

}  // namespace zv::host

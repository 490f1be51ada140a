#pragma once
// Tests only: fixed bytes in place of the system's secure random source, so that salts, IVs, scalars
// and recovery codes can be checked byte for byte. The app never sets it.
#include <QByteArray>

#include <functional>

namespace zv::testing_only {

// Gives exactly `count` bytes.
using RandomSource = std::function<QByteArray(qsizetype count)>;

// Until it is set back to an empty function, ZvCrypto::randomBytes takes its bytes from `source`.
void setRandomSource(RandomSource source);

}  // namespace zv::testing_only

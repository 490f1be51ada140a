#pragma once
// Hands fixed bytes to the crypto code in place of the secure random source while it lives.
#include <QByteArray>

#include <memory>

#include "zv_crypto/random_source.h"

namespace zv::test {

class FixedRandom {
 public:
  // Each draw takes the next bytes of `stream`; a draw past its end gets too few bytes and fails.
  explicit FixedRandom(QByteArray stream) : state_(std::make_shared<State>()) {
    state_->stream = std::move(stream);
    testing_only::setRandomSource([state = state_](qsizetype count) {
      const QByteArray out = state->stream.mid(state->used, count);
      state->used += out.size();
      return out;
    });
  }
  ~FixedRandom() { testing_only::setRandomSource(nullptr); }
  FixedRandom(const FixedRandom&) = delete;
  FixedRandom& operator=(const FixedRandom&) = delete;

  qsizetype used() const { return state_->used; }

 private:
  struct State {
    QByteArray stream;
    qsizetype used = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zv::test

/*
 * Passes each method call straight to the handler installed for its channel, and brings at most
 * one answer back through the caller's callback. The callback travels inside a result handle that
 * the handler owns, so using the handle or dropping it both end in an answer. The value ordering
 * serves maps keyed by channel values.
 */
#include "zv/platform/channel.h"

#include <algorithm>
#include <type_traits>

namespace zv {
namespace {

class CallbackResult final : public MethodResult {
 public:
  explicit CallbackResult(AnswerCallback onAnswer) : onAnswer_(std::move(onAnswer)) {}
  // This has to happen here and not in the base destructor, where deliver is pure virtual and
  // onAnswer_ is already gone.
  ~CallbackResult() override {
    if (!answered()) notImplemented();
  }

 protected:
  void deliver(MethodAnswer answer) override {
    if (onAnswer_) onAnswer_(std::move(answer));
  }

 private:
  AnswerCallback onAnswer_;
};

}  // namespace

bool ChannelValueLess::operator()(const ChannelValue& a, const ChannelValue& b) const {
  // An int32 5 sorts before an int64 3, because index 2 is below index 3.
  if (a.index() != b.index()) return a.index() < b.index();
  return std::visit(
      [this, &b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = *std::get_if<T>(&b);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, ChannelList>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), *this);
        } else if constexpr (std::is_same_v<T, ChannelMap>) {
          return std::lexicographical_compare(
              left.begin(), left.end(), right.begin(), right.end(), [this](const auto& x, const auto& y) {
                if ((*this)(x.first, y.first)) return true;
                if ((*this)(y.first, x.first)) return false;
                return (*this)(x.second, y.second);
              });
        } else {
          return left < right;
        }
      },
      static_cast<const ChannelVariant&>(a));
}

void Messenger::setHandler(const std::string& channel, MethodHandler handler) {
  if (handler)
    handlers_[channel] = std::move(handler);
  else
    handlers_.erase(channel);
}

void Messenger::send(const std::string& channel, const MethodCall& call, AnswerCallback onAnswer) const {
  auto result = std::make_unique<CallbackResult>(std::move(onAnswer));
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    result->notImplemented();
    return;
  }
  // The handler may answer later, but call is only a reference, so it must copy what it needs
  // before returning.
  it->second(call, std::move(result));
}

}  // namespace zv

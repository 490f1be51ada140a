#pragma once
// A small method channel between the app library and the host program: named method calls whose
// arguments and answers are values of the standard codec's kinds.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zv {

struct ChannelValue;
// A total order on values, so any value can key a map (kind first, then contents).
struct ChannelValueLess {
  bool operator()(const ChannelValue& a, const ChannelValue& b) const;
};
using ChannelList = std::vector<ChannelValue>;
using ChannelMap = std::map<ChannelValue, ChannelValue, ChannelValueLess>;
using ChannelBytes = std::vector<std::uint8_t>;

using ChannelVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                    ChannelBytes, std::vector<std::int32_t>, std::vector<std::int64_t>,
                                    std::vector<double>, ChannelList, ChannelMap>;

struct ChannelValue : ChannelVariant {
  using ChannelVariant::ChannelVariant;
  using ChannelVariant::operator=;
  ChannelValue() = default;
  // A C string is text, never a bool.
  ChannelValue(const char* text) : ChannelVariant(std::string(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <class T> bool is() const { return std::holds_alternative<T>(*this); }
  template <class T> const T* as() const { return std::get_if<T>(this); }
};

struct MethodCall {
  std::string method;
  ChannelValue arguments;  // null when the call has none
};

// The one answer to a call: success with a value, an error, or "not implemented".
struct MethodAnswer {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  ChannelValue value;     // success value, or error details
  std::string code;       // error only
  std::string message;    // error only

  bool ok() const { return kind == Kind::Success; }
};

// The handle through which a handler answers a call, exactly once.
class MethodResult {
 public:
  virtual ~MethodResult() = default;
  void success(ChannelValue value = {}) { finish({MethodAnswer::Kind::Success, std::move(value), {}, {}}); }
  void error(std::string code, std::string message, ChannelValue details = {}) {
    finish({MethodAnswer::Kind::Error, std::move(details), std::move(code), std::move(message)});
  }
  void notImplemented() { finish({MethodAnswer::Kind::NotImplemented, {}, {}, {}}); }
  bool answered() const { return answered_; }

 protected:
  virtual void deliver(MethodAnswer answer) = 0;

 private:
  void finish(MethodAnswer answer) {
    if (answered_) return;  // a second answer is a handler fault; the first one stands
    answered_ = true;
    deliver(std::move(answer));
  }
  bool answered_ = false;
};

using MethodHandler = std::function<void(const MethodCall&, std::unique_ptr<MethodResult>)>;
using AnswerCallback = std::function<void(MethodAnswer)>;

// Routes calls by channel name. The host installs handlers; the app sends calls.
class Messenger {
 public:
  void setHandler(const std::string& channel, MethodHandler handler);
  // Calls the channel's handler; a channel without one answers "not implemented". A handler that
  // drops its result handle without answering also ends as "not implemented".
  void send(const std::string& channel, const MethodCall& call, AnswerCallback onAnswer) const;

 private:
  std::unordered_map<std::string, MethodHandler> handlers_;
};

class MethodChannel {
 public:
  MethodChannel(Messenger* messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void setMethodCallHandler(MethodHandler handler) { messenger_->setHandler(name_, std::move(handler)); }
  void invokeMethod(const std::string& method, ChannelValue arguments, AnswerCallback onAnswer) const {
    messenger_->send(name_, MethodCall{method, std::move(arguments)}, std::move(onAnswer));
  }

 private:
  Messenger* messenger_;
  std::string name_;
};

}  // namespace zv

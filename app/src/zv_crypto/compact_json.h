#pragma once
// A quick reader for the compact envelopes that clients write: {"name":value,...} without spaces,
// each value a text without escapes or a plain integer. Any other shape is refused, and the caller
// then reads the text with the full JSON parser, so both readings agree.
#include <cstddef>
#include <string_view>

namespace zv::crypto {

class CompactScanner {
 public:
  explicit CompactScanner(std::string_view json) : json_(json) {}

  // Calls onMember(name, value, isText) for each member in order; false when the shape is any other
  // or onMember gives up. Values are raw: a text without its quotes, an integer as written.
  template <class OnMember>
  bool scan(OnMember&& onMember) {
    if (!take('{')) return false;
    if (take('}')) return atEnd();
    do {
      std::string_view name, value;
      if (!text(name) || !take(':')) return false;
      const bool isText = next('"');
      if (!(isText ? text(value) : integer(value)) || !onMember(name, value, isText)) return false;
    } while (take(','));
    return take('}') && atEnd();
  }

 private:
  bool atEnd() const { return at_ == json_.size(); }
  bool next(char c) const { return at_ < json_.size() && json_[at_] == c; }
  bool nextDigit() const { return at_ < json_.size() && json_[at_] >= '0' && json_[at_] <= '9'; }
  bool take(char c) {
    if (!next(c)) return false;
    ++at_;
    return true;
  }
  // Printable ASCII only: escapes, control and non-ASCII characters go to the full parser.
  bool text(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    for (; at_ < json_.size() && json_[at_] != '"'; ++at_) {
      const char c = json_[at_];
      if (c < 0x20 || c > 0x7E || c == '\\') return false;
    }
    out = json_.substr(start, at_ - start);
    return take('"');
  }
  // -?(0|[1-9][0-9]*)
  bool integer(std::string_view& out) {
    const std::size_t start = at_;
    take('-');
    if (!take('0')) {
      if (!nextDigit()) return false;
      while (nextDigit()) ++at_;
    }
    out = json_.substr(start, at_ - start);
    return true;
  }

  std::string_view json_;
  std::size_t at_ = 0;
};

}  // namespace zv::crypto

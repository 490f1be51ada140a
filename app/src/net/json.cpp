#include "net/json.h"

#include <QByteArrayView>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/work_pool.h"

namespace zv {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The closing quote of the string that opens at `at`, or kNone when it never closes. A quote is
// escaped when an odd run of backslashes comes before it.
std::size_t stringEnd(std::string_view text, std::size_t at) {
  std::size_t from = at + 1;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (!found) return kNone;
    const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t slashes = 0;
    while (quote - slashes > at + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote;
    from = quote + 1;
  }
  return kNone;
}

// Where a text's top-level object is cut: the commas between its members and its closing brace, and
// for each member whose value is an array, the commas between the array's items.
struct Outline {
  std::size_t close = kNone;
  std::vector<std::size_t> memberEnds;
  // The item commas of every member in one list: member m's run from itemsFrom[m] to itemsFrom[m + 1].
  std::vector<std::size_t> itemCommas;
  std::vector<std::size_t> itemsFrom{0};
};

// The checks nlohmann's parser leaves to us, and on the way the outline when one is asked for:
// arrays and objects nest no deeper than `limit`, each bracket closes the one opened last, and no NUL
// byte stands outside a string (the parser takes one for the end of the text).
bool scanJson(std::string_view text, int limit, Outline* outline) {
  std::string open;  // the brackets open at this point
  bool inArray = false;  // the member being read is an array
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        i = stringEnd(text, i);
        if (i == kNone) return true;
        break;
      case '[':
      case '{':
        if (static_cast<int>(open.size()) >= limit) return false;
        open.push_back(text[i]);
        if (open.size() == 2) inArray = text[i] == '[';
        break;
      case ']':
      case '}':
        if (open.empty() || open.back() != (text[i] == ']' ? '[' : '{')) return false;
        open.pop_back();
        if (open.empty() && outline && outline->close == kNone) outline->close = i;
        break;
      case ',':
        if (!outline || outline->close != kNone) break;
        if (open.size() == 1) {
          outline->memberEnds.push_back(i);
          outline->itemsFrom.push_back(outline->itemCommas.size());
        } else if (open.size() == 2 && inArray) {
          outline->itemCommas.push_back(i);
        }
        break;
      case '\0':
        return false;
      default:
        break;
    }
  }
  return true;
}

// The members of an object as they are read, put straight into it. A new key is appended; a repeated
// key keeps its first place and takes the later value, as nlohmann's own parse and JavaScript's
// JSON.parse do. Keys are looked up among the members while there are few, then in a hash index of
// them: ordered_json's own insert looks every key up from the first member, which made a large object
// quadratic, and its vector (of const keys) copies every value whenever it grows.
class Members {
 public:
  // Starts on an empty `object`, with room for `count` members.
  void start(Json::object_t& object, std::size_t count = 0) {
    object_ = &object;
    slots_.clear();
    object.reserve(count);
    if (count >= kIndexFrom) reindex(std::bit_ceil(std::max<std::size_t>(64, 2 * count)));
  }

  // The value of `key`: the one read before, or a new null one.
  Json& operator[](std::string key) {
    Json::object_t& object = *object_;
    if (slots_.empty() && object.size() < kIndexFrom) {
      for (auto& [k, value] : object)
        if (k == key) return value;
    } else {
      if (2 * (object.size() + 1) > slots_.size()) reindex(std::max<std::size_t>(64, 2 * slots_.size()));
      std::size_t& slot = slotOf(key);
      if (slot != 0) return object.data()[slot - 1].second;
      slot = object.size() + 1;
    }
    if (object.size() == object.capacity()) grow();
    return object.emplace_back(std::move(key), nullptr).second;
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;

  // Twice the room, the values moved and only the keys copied.
  void grow() {
    Json::object_t grown;
    grown.reserve(std::max<std::size_t>(8, 2 * object_->size()));
    for (auto& [key, value] : *object_) grown.emplace_back(key, std::move(value));
    object_->swap(grown);
  }

  // The index is a table of open addressing, at most half full: each slot holds a member's position
  // plus one, or 0. Keys are hashed with the process's random seed, so no text can be made to collide.
  std::size_t& slotOf(std::string_view key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = qHash(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), seed_) & mask;;
         at = (at + 1) & mask) {
      std::size_t& slot = slots_[at];
      if (slot == 0 || object_->data()[slot - 1].first == key) return slot;
    }
  }
  void reindex(std::size_t size) {
    if (slots_.empty()) seed_ = QHashSeed::globalSeed();
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < object_->size(); ++i) slotOf(object_->data()[i].first) = i + 1;
  }

  Json::object_t* object_ = nullptr;
  std::vector<std::size_t> slots_;  // the index, from kIndexFrom members on
  std::size_t seed_ = 0;
};

// Builds a value from the events of nlohmann's strict parser.
class Builder {
 public:
  explicit Builder(Json& root) : root_(root) {}
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }  // the lexer's buffer, cleared next
  bool binary(Json::binary_t&) { return false; }  // never in a JSON text
  bool start_object(std::size_t) {
    Json* object = place(Json::value_t::object);
    if (objects_ == levels_.size()) levels_.emplace_back();
    Members& members = levels_[objects_++];
    members.start(object->get_ref<Json::object_t&>());
    open_.push_back(Open{nullptr, &members});
    return true;
  }
  bool key(std::string& key) {
    member_ = &(*open_.back().members)[std::move(key)];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    --objects_;
    return true;
  }
  bool start_array(std::size_t) {
    Json* array = place(Json::value_t::array);
    open_.push_back(Open{&array->get_ref<Json::array_t&>(), nullptr});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Open {
    Json::array_t* items;  // of an array
    Members* members;      // of an object
  };

  template <class Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  // Where a value read goes: the root, the end of the open array, or the member of the last key.
  template <class Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    if (Json::array_t* items = open_.back().items) return &items->emplace_back(std::forward<Value>(value));
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  Json& root_;
  std::vector<Open> open_;
  std::deque<Members> levels_;  // one for each object open at once, kept for the next at that depth
  std::size_t objects_ = 0;
  Json* member_ = nullptr;
};

// A text read strictly, values built as above; nothing when it is not JSON. Depth and NUL bytes are
// scanJson's to check.
template <class Iterator>
std::optional<Json> build(Iterator from, Iterator to) {
  Json value;
  Builder builder(value);
  if (!Json::sax_parse(from, to, &builder)) return std::nullopt;
  return value;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool blank(std::string_view text, std::size_t from, std::size_t to) {
  return std::all_of(text.begin() + from, text.begin() + to, isSpace);
}

// Walks `open`, then text[from, to), then its closing bracket: a run of members or items read as an
// object or array of its own.
class Bracketed {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  Bracketed(char open, const char* from, std::size_t size, std::size_t at)
      : open_(open), from_(from), size_(size), at_(at) {}
  char operator*() const {
    return at_ == 0 ? open_ : at_ == size_ + 1 ? (open_ == '[' ? ']' : '}') : from_[at_ - 1];
  }
  Bracketed& operator++() {
    ++at_;
    return *this;
  }
  Bracketed operator++(int) {
    Bracketed before = *this;
    ++at_;
    return before;
  }
  bool operator==(const Bracketed& other) const { return at_ == other.at_; }
  bool operator!=(const Bracketed& other) const { return at_ != other.at_; }

 private:
  char open_;
  const char* from_;
  std::size_t size_;
  std::size_t at_;
};

// A piece of a large object read on its own: a run of its members, read as an object ('{'), or a
// run of one member's array items, read as an array ('[').
struct Piece {
  std::size_t from, to;
  char open;
  std::size_t key;  // of a run of items: the member's, in Cut::keys
  std::optional<Json> value;
};

struct Cut {
  std::vector<Piece> pieces;
  std::vector<std::string> keys;
};

// The member `"key": [...]` at text[from, to): its key and where its array's brackets stand; nothing
// for any other member.
struct ArrayMember {
  std::string key;
  std::size_t open, close;
};
std::optional<ArrayMember> arrayMember(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t k = from;
  while (k < to && isSpace(text[k])) ++k;
  if (k == to || text[k] != '"') return std::nullopt;
  const std::size_t keyEnd = stringEnd(text, k);
  if (keyEnd == kNone || keyEnd >= to) return std::nullopt;
  std::optional<Json> key = build(text.data() + k, text.data() + keyEnd + 1);
  if (!key || !key->is_string()) return std::nullopt;
  std::size_t v = keyEnd + 1;
  while (v < to && isSpace(text[v])) ++v;
  if (v == to || text[v] != ':') return std::nullopt;
  ++v;
  while (v < to && isSpace(text[v])) ++v;
  std::size_t end = to;
  while (end > v && isSpace(text[end - 1])) --end;
  if (end - v < 2 || text[v] != '[' || text[end - 1] != ']') return std::nullopt;
  return ArrayMember{std::move(key->get_ref<std::string&>()), v, end - 1};
}

// A large object cut into pieces of about `pieceSize`: runs of whole members, and the items of a
// member whose array is longer than that in runs of their own. Nothing when the text is not a
// top-level object that can be cut safely (it is then parsed whole).
std::optional<Cut> cutObject(std::string_view text, const Outline& outline, std::size_t pieceSize) {
  std::size_t open = 0;
  while (open < text.size() && isSpace(text[open])) ++open;
  if (open == text.size() || text[open] != '{' || outline.close == kNone) return std::nullopt;
  if (!blank(text, outline.close + 1, text.size())) return std::nullopt;
  Cut cut;
  std::size_t run = open + 1;  // where the members not yet in a piece begin
  std::size_t from = open + 1;
  for (std::size_t m = 0; m <= outline.memberEnds.size(); ++m) {
    const std::size_t to = m < outline.memberEnds.size() ? outline.memberEnds[m] : outline.close;
    const std::size_t* commasFrom = outline.itemCommas.data() + outline.itemsFrom[m];
    const std::span<const std::size_t> commas(
        commasFrom, m + 1 < outline.itemsFrom.size() ? outline.itemCommas.data() + outline.itemsFrom[m + 1]
                                                     : outline.itemCommas.data() + outline.itemCommas.size());
    std::optional<ArrayMember> array;
    if (to - from > pieceSize && !commas.empty()) array = arrayMember(text, from, to);
    if (array) {
      if (run < from) cut.pieces.push_back(Piece{run, from - 1, '{', 0, {}});
      std::size_t start = array->open + 1;
      for (std::size_t c = 0; c <= commas.size(); ++c) {
        const bool last = c == commas.size();
        const std::size_t stop = last ? array->close : commas[c];
        if (!last && stop - start < pieceSize) continue;
        cut.pieces.push_back(Piece{start, stop, '[', cut.keys.size(), {}});
        start = stop + 1;
      }
      cut.keys.push_back(std::move(array->key));
      run = to + 1;
    } else if (to - run >= pieceSize || to == outline.close) {
      cut.pieces.push_back(Piece{run, to, '{', 0, {}});
      run = to + 1;
    }
    from = to + 1;
  }
  // Beside a cut, a run with nothing in it stands between two commas, or after a trailing one: the
  // brackets put around it would hide that.
  if (cut.pieces.size() > 1)
    for (const Piece& piece : cut.pieces)
      if (blank(text, piece.from, piece.to)) return std::nullopt;
  return cut;
}

constexpr std::size_t kCutFrom = 256 * 1024;  // smaller texts are parsed in one go
constexpr std::size_t kPieceLeast = 64 * 1024;

int pieceWorkers() { return std::clamp(workPool().maxThreadCount(), 1, 8); }

// The pieces of a cut object parsed side by side on workers and put together: the members in their
// order, a cut member's runs of items joined. Nothing when a piece fails.
std::optional<Json> parseInPieces(std::string_view text, const Outline& outline, std::size_t pieceSize) {
  std::optional<Cut> cut = cutObject(text, outline, std::max<std::size_t>(pieceSize, 1));
  if (!cut) return std::nullopt;
  std::vector<Piece>& pieces = cut->pieces;
  QtConcurrent::blockingMap(&workPool(), pieces, [text](Piece& piece) {
    const char* from = text.data() + piece.from;
    const std::size_t size = piece.to - piece.from;
    piece.value = build(Bracketed(piece.open, from, size, 0), Bracketed(piece.open, from, size, size + 2));
  });
  for (const Piece& piece : pieces)
    if (!piece.value) return std::nullopt;
  Json out = Json::object();
  std::size_t count = cut->keys.size();
  for (const Piece& piece : pieces) count += piece.open == '{' ? piece.value->size() : 0;
  Members members;
  members.start(out.get_ref<Json::object_t&>(), count);
  for (std::size_t p = 0; p < pieces.size();) {
    if (pieces[p].open == '{') {
      for (auto& [key, value] : pieces[p].value->get_ref<Json::object_t&>()) members[key] = std::move(value);
      ++p;
      continue;
    }
    std::size_t end = p, count = 0;
    for (; end < pieces.size() && pieces[end].open == '[' && pieces[end].key == pieces[p].key; ++end)
      count += pieces[end].value->size();
    Json array = Json::array();
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(count);
    for (; p < end; ++p)
      for (Json& item : pieces[p].value->get_ref<Json::array_t&>()) items.push_back(std::move(item));
    members[std::move(cut->keys[pieces[end - 1].key])] = std::move(array);
  }
  return out;
}

}  // namespace

bool jsonOutlineSound(std::string_view text, int depthLimit) { return scanJson(text, depthLimit, nullptr); }

std::optional<Json> parseJsonInPieces(std::string_view bytes, std::size_t pieceSize) {
  Outline outline;
  if (!scanJson(bytes, kJsonDepthMax, &outline)) return std::nullopt;
  if (pieceSize == 0) pieceSize = std::max(kPieceLeast, bytes.size() / (2 * pieceWorkers()));
  return parseInPieces(bytes, outline, pieceSize);
}

std::optional<Json> parseJson(std::string_view bytes) {
  Outline outline;
  const bool large = bytes.size() >= kCutFrom && pieceWorkers() >= 2;
  if (!scanJson(bytes, kJsonDepthMax, large ? &outline : nullptr)) return std::nullopt;
  if (large) {
    const std::size_t pieceSize = std::max(kPieceLeast, bytes.size() / (2 * pieceWorkers()));
    if (std::optional<Json> value = parseInPieces(bytes, outline, pieceSize)) return value;
  }
  return build(bytes.data(), bytes.data() + bytes.size());
}

std::optional<Json> parseJson(const QByteArray& bytes) {
  return parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QByteArray dumpJson(const Json& value) { return QByteArray::fromStdString(value.dump()); }

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool has(const Json& object, std::string_view key) { return member(object, key) != nullptr; }

bool hasValue(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && !value->is_null();
}

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

bool isTrue(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && isTrue(*value);
}

std::optional<qint64> wholeNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(n);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is exact in a double; every whole double below it fits.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<qint64>(d);
  }
  return std::nullopt;
}

std::optional<qint64> wholeNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? wholeNumber(*value) : std::nullopt;
}

std::optional<double> number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<double> number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? number(*value) : std::nullopt;
}

std::optional<QString> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<QString> text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? text(*value) : std::nullopt;
}

namespace {

// Seconds east of UTC from "+03:00", "+0300" or "+03"; nullopt when out of range.
std::optional<int> offsetSeconds(const QString& zone) {
  const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
  const QString digits = zone.mid(1).remove(QLatin1Char(':'));
  const int hours = digits.left(2).toInt();
  const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
  if (hours > 23 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<QDateTime> parseIso(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                     R"( ?(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = pattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const int millis = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), millis);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime);
  if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) return QDateTime(date, time, Qt::UTC);
  const std::optional<int> offset = offsetSeconds(zone);
  if (!offset) return std::nullopt;
  return QDateTime(date, time, QTimeZone(*offset));
}

QString isoUtc(qint64 epochMicros) {
  const qint64 micros = ((epochMicros % 1000000) + 1000000) % 1000000;
  const qint64 seconds = (epochMicros - micros) / 1000000;
  const QString base = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  const QString fraction = micros % 1000 == 0 ? QString::number(micros / 1000).rightJustified(3, QLatin1Char('0'))
                                              : QString::number(micros).rightJustified(6, QLatin1Char('0'));
  return base + QLatin1Char('.') + fraction + QLatin1Char('Z');
}

QString isoUtc(const QDateTime& time) { return isoUtc(time.toMSecsSinceEpoch() * 1000); }

}  // namespace zv

#include "json.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "work_pool.h"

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
  std::vector<std::vector<std::size_t>> itemCommas{1};
};

// The nesting check, and on the way the outline when one is asked for.
bool scanJson(std::string_view text, int limit, Outline* outline) {
  int depth = 0;
  bool inArray = false;  // the member being read is an array
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        i = stringEnd(text, i);
        if (i == kNone) return true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        if (depth == 2) inArray = text[i] == '[';
        break;
      case ']':
      case '}':
        if (--depth < 0) return false;  // closes more than it opened: not JSON
        if (depth == 0 && outline && outline->close == kNone) outline->close = i;
        break;
      case ',':
        if (!outline || outline->close != kNone) break;
        if (depth == 1) {
          outline->memberEnds.push_back(i);
          outline->itemCommas.emplace_back();
        } else if (depth == 2 && inArray) {
          outline->itemCommas.back().push_back(i);
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks `[`, then text[from, to), then `]`: a run of array items read as an array of its own.
class Bracketed {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  Bracketed(const char* from, std::size_t size, std::size_t at) : from_(from), size_(size), at_(at) {}
  char operator*() const { return at_ == 0 ? '[' : at_ == size_ + 1 ? ']' : from_[at_ - 1]; }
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
  const char* from_;
  std::size_t size_;
  std::size_t at_;
};

// A piece of a large text parsed on its own: a member's whole value, or a run of its array's items.
struct Piece {
  std::size_t from, to;
  bool items;  // a run of array items, joined with the member's other runs
  Json value;
};

struct Member {
  std::string key;
  std::vector<std::size_t> pieces;
};

// A large object's members, cut into pieces of about `pieceSize`; nullopt when the text is not a
// top-level object that can be cut safely (it is then parsed whole).
std::optional<std::pair<std::vector<Member>, std::vector<Piece>>> cutObject(std::string_view text,
                                                                               const Outline& outline,
                                                                               std::size_t pieceSize) {
  std::size_t open = 0;
  while (open < text.size() && isSpace(text[open])) ++open;
  if (open == text.size() || text[open] != '{' || outline.close == kNone) return std::nullopt;
  for (std::size_t i = outline.close + 1; i < text.size(); ++i)
    if (!isSpace(text[i])) return std::nullopt;
  std::vector<std::size_t> ends = outline.memberEnds;
  ends.push_back(outline.close);
  std::vector<Member> members;
  std::vector<Piece> pieces;
  std::size_t from = open + 1;
  for (std::size_t m = 0; m < ends.size(); ++m) {
    const std::size_t to = ends[m];
    std::size_t k = from;
    while (k < to && isSpace(text[k])) ++k;
    if (k == to && ends.size() == 1) break;  // {}
    if (k == to || text[k] != '"') return std::nullopt;
    const std::size_t keyEnd = stringEnd(text, k);
    if (keyEnd == kNone || keyEnd >= to) return std::nullopt;
    Json key = Json::parse(text.begin() + k, text.begin() + keyEnd + 1, nullptr, false);
    if (!key.is_string()) return std::nullopt;
    std::size_t v = keyEnd + 1;
    while (v < to && isSpace(text[v])) ++v;
    if (v == to || text[v] != ':') return std::nullopt;
    ++v;
    while (v < to && isSpace(text[v])) ++v;
    std::size_t end = to;
    while (end > v && isSpace(text[end - 1])) --end;
    Member member{key.get<std::string>(), {}};
    const std::vector<std::size_t>& commas = outline.itemCommas[m];
    if (end - v > pieceSize && text[v] == '[' && text[end - 1] == ']' && !commas.empty()) {
      std::size_t start = v + 1;
      for (std::size_t c = 0; c <= commas.size(); ++c) {
        const bool last = c == commas.size();
        const std::size_t stop = last ? end - 1 : commas[c];
        if (!last && stop - start < pieceSize) continue;
        // After a cut, a run with nothing in it is a trailing comma, which "[ ]" would hide.
        if (last && !member.pieces.empty() &&
            std::all_of(text.begin() + start, text.begin() + stop, isSpace))
          return std::nullopt;
        member.pieces.push_back(pieces.size());
        pieces.push_back(Piece{start, stop, true, {}});
        start = stop + 1;
      }
    } else {
      member.pieces.push_back(pieces.size());
      pieces.push_back(Piece{v, end, false, {}});
    }
    members.push_back(std::move(member));
    from = to + 1;
  }
  return std::make_pair(std::move(members), std::move(pieces));
}

constexpr std::size_t kCutFrom = 256 * 1024;  // smaller texts are parsed in one go
constexpr std::size_t kPieceLeast = 64 * 1024;

// A large object is cut at its members and its long arrays' items, and the pieces are parsed side by
// side on workers. Nothing when it cannot be cut, or a piece fails: the whole parse then has the say.
std::optional<Json> parseInPieces(std::string_view text, const Outline& outline) {
  const int workers = std::clamp(workPool().maxThreadCount(), 1, 8);
  if (workers < 2) return std::nullopt;
  auto cut = cutObject(text, outline, std::max(kPieceLeast, text.size() / (2 * workers)));
  if (!cut) return std::nullopt;
  auto& [members, pieces] = *cut;
  QtConcurrent::blockingMap(&workPool(), pieces, [text](Piece& piece) {
    const char* from = text.data() + piece.from;
    const std::size_t size = piece.to - piece.from;
    piece.value = piece.items ? Json::parse(Bracketed(from, size, 0), Bracketed(from, size, size + 2), nullptr, false)
                              : Json::parse(from, from + size, nullptr, false);
  });
  for (const Piece& piece : pieces)
    if (piece.value.is_discarded()) return std::nullopt;
  Json out = Json::object();
  for (Member& member : members) {
    if (!pieces[member.pieces.front()].items) {
      out[member.key] = std::move(pieces[member.pieces.front()].value);
      continue;
    }
    std::size_t count = 0;
    for (const std::size_t p : member.pieces) count += pieces[p].value.size();
    Json array = Json::array();
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(count);
    for (const std::size_t p : member.pieces)
      for (Json& item : pieces[p].value.get_ref<Json::array_t&>()) items.push_back(std::move(item));
    out[member.key] = std::move(array);
  }
  return out;
}

}  // namespace

bool jsonDepthWithin(std::string_view text, int limit) { return scanJson(text, limit, nullptr); }

std::optional<Json> parseJsonInPieces(std::string_view bytes) {
  Outline outline;
  if (!scanJson(bytes, kJsonDepthMax, &outline)) return std::nullopt;
  return parseInPieces(bytes, outline);
}

std::optional<Json> parseJson(std::string_view bytes) {
  Outline outline;
  const bool large = bytes.size() >= kCutFrom;
  if (!scanJson(bytes, kJsonDepthMax, large ? &outline : nullptr)) return std::nullopt;
  if (large)
    if (std::optional<Json> value = parseInPieces(bytes, outline)) return value;
  Json value = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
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

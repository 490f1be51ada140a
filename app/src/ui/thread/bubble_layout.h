#pragma once
// One row of the message list measured for a width: where each part of a bubble lies, how the row
// paints itself and what a point in it hits. Coordinates are the row's own: (0, 0) is the top left of
// the list item, inside the list's side padding.
#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

#include "ui/kit/bubble_cards.h"
#include "ui/thread/message_layout.h"

class QPainter;

namespace zv {

struct PreviewCardText;

struct RowInput {
  RowKind kind = RowKind::Message;
  const ChatMessage* message = nullptr;  // null for the notice
  BubbleFacts facts;
  bool e2e = false;                         // the notice's wording
  const MessageCardRule* card = nullptr;    // the message's card kind, when it has one
  std::optional<QSize> cardSize;            // the size of its living card widget
};

struct RowMetrics {
  qreal itemWidth = 400;
  qreal widthLimit = 280;
  qreal scale = 1.0;  // the chat text size
};

class RowLayout {
 public:
  static constexpr qreal kCardPad = 8;  // around a card inside its frame: its texts keep off the edge
  enum class Part {
    Notice, Day, System,                                    // rows that are not bubbles
    Sender, Forwarded, Quote,                               // above the body
    Text, Preview, PlainCard, SafeNote, Card, Caption,      // the body
    LinkPreview, Warning, Meta, Chips,                      // below it
  };
  struct Chip {
    QString emoji;
    int count = 0;
    bool mine = false;
    QRectF rect;
    QString label() const;  // the emoji, then a space and the count when above 1
  };
  struct Hit {
    enum class Kind { None, Row, Bubble, Link, Quote, Chip, LinkPreview };
    Kind kind = Kind::None;
    QString value;  // the link, quoted message id or emoji
  };
  struct Look {
    qreal highlight = 0;  // 0..1: the jump tint
    qreal swipe = 0;      // the swipe-to-reply offset
  };

  static RowLayout make(const RowInput& input, const RowMetrics& metrics);
  // A cheap guess of a row's height before it is measured.
  static qreal estimate(const RowInput& input, const RowMetrics& metrics);

  qreal height() const { return height_; }
  bool has(Part part) const;
  QRectF rect(Part part) const;  // empty when absent
  QRectF frame() const { return frame_; }
  // Where the row paints anything in its plain look (bubble, shadow, chips, panel), with a little room
  // for antialiasing; the full row for a day chip, whose label is read when painted.
  QRectF painted() const;
  bool mine() const { return mine_; }
  bool framed() const { return framed_; }
  Tick tick() const { return tick_; }
  const std::vector<Chip>& chips() const { return chips_; }
  // The texts of the meta row: "edited" mark, view count, time ("" when absent).
  QString editedText() const { return edited_; }
  QString viewsText() const { return views_; }
  QString timeText() const { return time_; }
  // The links of the body text and caption, as they were found in the text.
  QStringList links() const;
  // The wrapped text laid for a part (the notice, the body, ...); "" when the part has none.
  QString laidText(Part part) const;

  Hit hit(QPointF point) const;
  void paint(QPainter& painter, const Look& look) const;

 private:
  struct Piece {
    int start = 0;
    int length = 0;
    QString link;            // "" for a mention
    bool targetsMe = false;  // a mention of the reader
  };
  // A wrapped text laid out once; painted at `at` in the colour of its role.
  struct Text {
    std::shared_ptr<QTextLayout> layout;
    std::vector<Piece> pieces;
    QPointF at;
    QColor color;
    Part part = Part::Text;
  };
  // One line of text, cut with an ellipsis when too long.
  struct Line {
    QString text;
    QFont font;
    QColor color;
    QRectF rect;
  };
  struct Block;

  void layNotice(const RowInput& in, const RowMetrics& mx);
  void layDay(const RowInput& in, const RowMetrics& mx);
  void laySystem(const RowInput& in, const RowMetrics& mx);
  void layBubble(const RowInput& in, const RowMetrics& mx);
  void paintBubble(QPainter& p) const;
  void paintFrame(QPainter& p) const;
  void paintMeta(QPainter& p) const;
  void paintChips(QPainter& p) const;
  std::optional<QString> linkAt(const Text& text, QPointF point) const;
  void setPart(Part part, const QRectF& rect) { parts_[static_cast<int>(part)] = rect; }

  RowKind kind_ = RowKind::Message;
  qreal width_ = 0;
  qreal height_ = 0;
  QRectF parts_[static_cast<int>(Part::Chips) + 1];
  QRectF frame_;
  bool mine_ = false;
  bool framed_ = true;
  bool e2e_ = false;
  Tick tick_ = Tick::None;
  QDateTime day_;  // the day chip's time; its label is read when painted
  QString edited_, views_, time_;
  QString quoteId_, linkPreviewUrl_;
  std::shared_ptr<const PreviewCardText> previewCard_;  // the link preview card under a text
  char32_t bodyIcon_ = 0;      // the plain card's or safe note's icon
  qreal metaSize_ = 11;
  std::vector<Line> lines_;    // single lines: sender, forwarded, quote, link preview, safe note
  std::vector<Text> texts_;    // wrapped texts: body, caption, preview, notice, system, plain card, warning
  std::vector<Chip> chips_;
};

}  // namespace zv

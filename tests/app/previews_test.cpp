/*
 * Checks the one-line texts that stand for a chat message, in full and in the shorter list form,
 * in English and Swahili. Each table row is turned into a message, and the two preview functions
 * are called on it under either language. The language is a global setting, so it is switched
 * before each pair of checks and set to Swahili after each case.
 */
#include <gtest/gtest.h>

#include "base/lang.h"
#include "chat/previews.h"
#include "qt_print.h"

namespace zv {
namespace {

// One row: the message's kind, text and JSON payload, whether it has media, and the four expected
// texts. Full and list texts are separate because they differ for some kinds.
struct PreviewCase {
  const char* kind;
  const char* text;
  const char* payload;  // JSON
  bool withMedia;
  const char* full_en;
  const char* full_sw;
  const char* list_en;
  const char* list_sw;
};

class Previews : public ::testing::TestWithParam<PreviewCase> {
 protected:
  // Runs after failed checks too, so a case cannot leave English behind for later tests.
  void TearDown() override { appLanguage().setValue(QStringLiteral("sw")); }
};

ChatMessage messageOf(const PreviewCase& c) {
  ChatMessage message;
  message.kind = QString::fromUtf8(c.kind);
  message.text = QString::fromUtf8(c.text);
  // Rows without data use {}, which parses to an object without keys, so lookups of a missing name
  // or question are covered as well.
  message.data = Json::parse(c.payload);
  // The file name matters to the file rows alone; for photos, videos and voice messages it must
  // not appear in the preview.
  if (c.withMedia) message.media = ChatMedia{.mediaId = "m1", .name = "ripoti.pdf"};
  return message;
}

// Both languages are read from the same message, which shows that the text is chosen at the time
// of the call and not stored when the message is built.
TEST_P(Previews, GiveTheTextOfTheKindInBothLanguages) {
  const PreviewCase& c = GetParam();
  const ChatMessage message = messageOf(c);
  appLanguage().setValue(QStringLiteral("en"));
  EXPECT_EQ(previewOf(message), QString::fromUtf8(c.full_en));
  EXPECT_EQ(listPreviewOf(message), QString::fromUtf8(c.list_en));
  appLanguage().setValue(QStringLiteral("sw"));
  EXPECT_EQ(previewOf(message), QString::fromUtf8(c.full_sw));
  EXPECT_EQ(listPreviewOf(message), QString::fromUtf8(c.list_sw));
}

// Some rows pin down fallbacks. A contact whose name is the number 7 gives "Contact: " with
// nothing behind it, a game without "g" counts as Drafti, and a file without media leaves the name
// empty. A caption replaces "Photo" in both forms, but in the list a video stays "Video". The list
// also leaves out contact names, poll questions, file names and places. An unknown kind such as
// "hologram" points to the website and does not show its text "x".
INSTANTIATE_TEST_SUITE_P(
    Kinds, Previews,
    ::testing::Values(
        PreviewCase{"text", "Habari\nyako", "{}", false, "Habari\nyako", "Habari\nyako", "Habari\nyako", "Habari\nyako"},
        PreviewCase{"system", "Amina joined", "{}", false, "Amina joined", "Amina joined", "Amina joined", "Amina joined"},
        PreviewCase{"deleted", "", "{}", false, "This message was deleted", "Ujumbe huu umefutwa",
                    "This message was deleted", "Ujumbe huu umefutwa"},
        PreviewCase{"locked", "", "{}", false,
                    "Waiting for this message. It can be read once a member shares this chat's key.",
                    "Inasubiri ujumbe huu. Utasomeka mwanachama akishiriki ufunguo wa chat hii.",
                    "Waiting for this message. It can be read once a member shares this chat's key.",
                    "Inasubiri ujumbe huu. Utasomeka mwanachama akishiriki ufunguo wa chat hii."},
        PreviewCase{"image", "", "{}", true, "Photo", "Picha", "Photo", "Picha"},
        PreviewCase{"image", "Tazama", "{}", true, "Tazama", "Tazama", "Tazama", "Tazama"},
        PreviewCase{"video", "", "{}", true, "Video", "Video", "Video", "Video"},
        PreviewCase{"video", "Goli!", "{}", true, "Goli!", "Goli!", "Video", "Video"},
        PreviewCase{"sticker", "", "{}", false, "Sticker", "Sticker", "Sticker", "Sticker"},
        PreviewCase{"michango", "", "{}", false, "Michango", "Michango", "Michango", "Michango"},
        PreviewCase{"event", "", "{}", false, "Event", "Tukio", "Event", "Tukio"},
        PreviewCase{"order", "", "{}", false, "Order", "Oda", "Order", "Oda"},
        PreviewCase{"debt", "", "{}", false, "Debt", "Deni", "Debt", "Deni"},
        PreviewCase{"product", "", "{}", false, "Item", "Bidhaa", "Item", "Bidhaa"},
        PreviewCase{"contact", "", R"({"name":"Neema"})", false, "Contact: Neema", "Contact: Neema", "Contact",
                    "Contact"},
        PreviewCase{"contact", "", R"({"name":7})", false, "Contact: ", "Contact: ", "Contact", "Contact"},
        PreviewCase{"poll", "", R"({"q":"Lini?"})", false, "Poll: Lini?", "Poll: Lini?", "Poll", "Kura"},
        PreviewCase{"poll", "", "{}", false, "Poll: ", "Poll: ", "Poll", "Kura"},
        PreviewCase{"game", "", R"({"g":"bao"})", false, "Bao", "Bao", "Bao", "Bao"},
        PreviewCase{"game", "", "{}", false, "Drafti", "Drafti", "Drafti", "Drafti"},
        PreviewCase{"notice", "Kikao saa nne", "{}", false, "Announcement: Kikao saa nne", "Tangazo: Kikao saa nne",
                    "Announcement: Kikao saa nne", "Tangazo: Kikao saa nne"},
        PreviewCase{"viewonce", "", R"({"kind":"video"})", true, "View once video", "Video ya kuona mara moja",
                    "View once video", "Video ya kuona mara moja"},
        PreviewCase{"viewonce", "", R"({"kind":"image"})", true, "View once photo", "Picha ya kuona mara moja",
                    "View once photo", "Picha ya kuona mara moja"},
        PreviewCase{"voice", "", "{}", true, "Voice message", "Ujumbe wa sauti", "Voice message", "Ujumbe wa sauti"},
        PreviewCase{"file", "", "{}", true, "Document: ripoti.pdf", "Document: ripoti.pdf", "File", "Faili"},
        PreviewCase{"file", "", "{}", false, "Document: ", "Document: ", "File", "Faili"},
        PreviewCase{"location", "Posta", "{}", false, "Location: Posta", "Location: Posta", "Location", "Mahali"},
        PreviewCase{"location", "", "{}", false, "Location", "Location", "Location", "Mahali"},
        PreviewCase{"live", "", "{}", false, "Live location", "Mahali moja kwa moja", "Location", "Mahali"},
        PreviewCase{"sos", "", "{}", false, "Emergency alert", "Taarifa ya dharura", "Emergency alert",
                    "Taarifa ya dharura"},
        PreviewCase{"sos_end", "", "{}", false, "Safe now", "Sasa yuko salama", "Safe now", "Sasa yuko salama"},
        PreviewCase{"hologram", "x", "{}", false, "Open this on the Zelvoran website.",
                    "Fungua hii kwenye tovuti ya Zelvoran.", "Open this on the Zelvoran website.",
                    "Fungua hii kwenye tovuti ya Zelvoran."}));

}  // namespace
}  // namespace zv

#pragma once
// Communities (Jumuiya): the kinds, the people-count text, invite codes from pasted links, and the
// value readers every community screen uses on server records.
#include <QString>

#include "net/json.h"

namespace zv {

struct JumuiyaKind {
  const char* key;
  const char* english;
  const char* swahili;
};

// The six kinds, in the order the edit page shows them.
const JumuiyaKind (&jumuiyaKinds())[6];
// The kind of a key; anything else, a missing value included, is "other".
const JumuiyaKind& jumuiyaKindEntry(const Json* kind);
// "1 person" / "Mtu 1", else "n people" / "Watu n".
QString jumuiyaPeople(qint64 count);
// The invite code in a pasted text: a bare code, or the `jumuiya` value of an invite link.
QString jumuiyaCodeFrom(const QString& text);

namespace jumuiya {
// Readers of record values: the text form ("" when missing), a whole number (fraction cut, 0 when
// missing or not a number) and a list of maps (other entries dropped).
QString _s(const Json* value);
qint64 _i(const Json* value);
Json _l(const Json* value);
}  // namespace jumuiya

}  // namespace zv

#pragma once
// Plugs the sticker, view-once and announcement bodies into the message list.
namespace zv {

void useExpressionCards();

}  // namespace zv

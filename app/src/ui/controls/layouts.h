#pragma once
// Emptying layouts that are built again.

class QLayout;
class QWidget;

namespace zv {

// Empties a layout and the layouts inside it. Each widget is hidden and taken out of its parent at once
// (a tap may still be running inside it) and deleted when the event loop is next free.
void clearLayout(QLayout* layout);
// Empties the widget's layout that way and deletes it, so that a new one can be set.
void dropLayout(QWidget* widget);

}  // namespace zv

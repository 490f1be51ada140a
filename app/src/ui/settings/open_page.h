#pragma once
// Opening an account page from a pane that may sit in a window over the shell.
#include <QVariant>
#include <functional>

class QWidget;

namespace zv {

class ZvPage;

// Pushes the page on the navigator of `from`'s window; a window that holds `from` closes first. `closed`
// runs with the page's result when it closes. Without a navigator the page is dropped.
void openAccountPage(QWidget* from, ZvPage* page, std::function<void(QVariant)> closed = {});

}  // namespace zv

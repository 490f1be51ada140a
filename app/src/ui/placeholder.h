#pragma once
#include <QWidget>

namespace zv {

// The first root view, shown until start-up has something to show.
QWidget* makePlaceholderRoot(QWidget* parent);

}  // namespace zv

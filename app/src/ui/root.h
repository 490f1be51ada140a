#pragma once
// The root view: the app lock gate over the call-return frame over the one navigator. It follows
// the app language and theme: every page rebuilds its texts and colours when either changes.
#include <QWidget>

#include "ui/kit/frame.h"

namespace zv {

class Navigator;

class ZelvoranApp : public QWidget {
  Q_OBJECT
 public:
  explicit ZelvoranApp(QWidget* parent = nullptr);
  Navigator* navigator() const { return navigator_; }

 private:
  void rebuildAll();
  Navigator* navigator_;
};

}  // namespace zv

/*
 * Holds the one pane maker in a function static, replaced by the setter and read by reference.
 */
#include "ui/kit/pane_hook.h"

namespace zv {
namespace {

PaneFactory& factorySlot() {
  static PaneFactory factory;
  return factory;
}

}  // namespace

void setPaneFactory(PaneFactory factory) { factorySlot() = std::move(factory); }

const PaneFactory& paneFactory() { return factorySlot(); }

}  // namespace zv

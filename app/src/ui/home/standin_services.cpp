#include "ui/home/standin_services.h"

namespace zv {


}  // namespace zv

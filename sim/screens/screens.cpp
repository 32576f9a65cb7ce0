#include "screens.h"

namespace sim::screens {

bool writePng(const std::vector<DrawOp> &, int, int, const std::string &pngPath,
              std::string *error) {
    if (error)
        *error = pngPath + ": screens are not rendered yet";
    return false;
}

} // namespace sim::screens

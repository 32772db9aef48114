#include "camctl.h"

namespace camctl {

// This build has no webcam source.
std::string WebcamSizes() { return ""; }

}  // namespace camctl

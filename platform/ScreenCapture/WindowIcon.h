#pragma once

#include "platform/Imaging/Image.h"

#include <optional>
#include <string>

namespace platform {

// What a window shows as its icon: the picture the window gives itself, or,
// when it gives none, the icon its application's desktop entry names (an
// icon-theme name or an absolute file path). Both missing: no icon known.
struct WindowIcon {
    std::optional<Image> image;  // BGRA with straight (not premultiplied) alpha
    std::optional<std::string> iconName;
};

} // namespace platform

#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

#include <string>

// The asset catalogue: named colours (resources/Colors.json, "#RRGGBB" or
// "#RRGGBBAA") and named images (resources/images/<name>.svg) of the main
// bundle, each resource folder read once, on its first use. A name the catalogue lacks is printed once
// and drawn in a loud magenta in debug builds (a neutral grey otherwise), so
// a typo shows on screen instead of crashing.
class Assets {
public:
    static QColor color(const std::string& name);
    // The image rendered at a size in device-independent pixels for a device
    // pixel ratio; the picture keeps its aspect ratio and is centred.
    static QPixmap image(const std::string& name, QSize size, qreal devicePixelRatio = 1.0);
    // True when the catalogue holds the name (colour or image).
    static bool hasColor(const std::string& name);
    static bool hasImage(const std::string& name);
    // The colour used for names the catalogue lacks.
    static QColor missingColor();
};

// The named colours the screens use.
struct ColorResource {
    static QColor brandDefault() { return Assets::color("BrandDefault"); }
    static QColor brandWeaker() { return Assets::color("BrandWeaker"); }
    static QColor dangerDefault() { return Assets::color("DangerDefault"); }
    static QColor dangerStrong() { return Assets::color("DangerStrong"); }
    static QColor inkDefault() { return Assets::color("InkDefault"); }
    static QColor inkStrong() { return Assets::color("InkStrong"); }
    static QColor inkStronger() { return Assets::color("InkStronger"); }
    static QColor inkWeak() { return Assets::color("InkWeak"); }
    static QColor inkWeaker() { return Assets::color("InkWeaker"); }
    static QColor inkWeakest() { return Assets::color("InkWeakest"); }
    static QColor screenshotArea() { return Assets::color("ScreenshotArea"); }
    static QColor screenshotBorder() { return Assets::color("ScreenshotBorder"); }
    static QColor success() { return Assets::color("Success"); }
    static QColor typo() { return Assets::color("Typo"); }
};

// The named images the screens use; "LargeIcon" and "MenuBarIcon" are asked
// for by name where they are drawn.
struct ImageResource {
    static QPixmap stars(QSize size, qreal dpr = 1.0) { return Assets::image("Stars", size, dpr); }
    static QPixmap ellipsis(QSize size, qreal dpr = 1.0) { return Assets::image("ellipsis", size, dpr); }
};

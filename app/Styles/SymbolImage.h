#pragma once

#include <QColor>
#include <QPixmap>

#include <string>

// The symbols the screens name ("gear", "arrow.backward", "xmark.circle",
// "checkmark.circle.fill", "rays", "display", ...), drawn in one colour at a
// size. A symbol comes from the desktop's freedesktop icon theme (its
// symbolic icons, recoloured) where one fits, else from our own drawing, so a
// screen never shows an empty square: an unknown name draws a small dot.
class SymbolImage {
public:
    // The picture of the symbol filling a square of `size` device-independent
    // pixels, for a device pixel ratio.
    static QPixmap pixmap(const std::string& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    // The theme icon that stands for a symbol name; empty when we draw it ourselves.
    static std::string themeIconName(const std::string& name);
    // True when we draw the symbol ourselves (no theme needed).
    static bool isDrawn(const std::string& name);
    // "rays" drawn with `active` of its eight rays highlighted, for the
    // variable-colour effect; the others are faint.
    static QPixmap rays(const QColor& color, int size, int activeRay, qreal devicePixelRatio = 1.0);
};

/*
 * Produces single-colour square pixmaps for named symbols. pixmap tries the hand-drawn shapes in
 * drawOwn first, then a mapped icon-theme name, found as an SVG under each theme root's scalable
 * folders and recoloured, and at last draws a small centred dot. Theme file lookups are cached by
 * icon name, misses included. rays is shared by drawOwn and by the animated SymbolView, which
 * passes the lit ray's index.
 */
#include "Styles/SymbolImage.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <vector>

namespace {

// Symbol names mapped to the desktop icon theme's symbolic icons.
const std::map<std::string, std::string>& themeNames() {
    // A function-local static, built on the first call and kept for the life of the program.
    static const std::map<std::string, std::string> names{
        {"gear", "emblem-system-symbolic"},
        {"arrow.backward", "go-previous-symbolic"},
        {"display", "video-display-symbolic"},
        {"macwindow", "window-new-symbolic"},
        {"house.fill", "go-home-symbolic"},
        {"pause.fill", "media-playback-pause-symbolic"},
        {"play.fill", "media-playback-start-symbolic"},
        {"camera", "camera-photo-symbolic"},
        {"slider.horizontal.3", "emblem-system-symbolic"},
    };
    return names;
}

// Where the theme's symbolic icons live; Adwaita first, the desktop's own
// theme after it.
std::vector<std::filesystem::path> themeRoots() {
    std::vector<std::filesystem::path> roots;
    // The current theme name, then Adwaita, then breeze, under each search path in turn; an empty
    // theme name is skipped, and the fixed Adwaita path is appended last.
    QStringList themes{QIcon::themeName(), QStringLiteral("Adwaita"), QStringLiteral("breeze")};
    for (const auto& base : QIcon::themeSearchPaths()) {
        for (const auto& theme : themes) {
            if (!theme.isEmpty()) {
                roots.emplace_back(std::filesystem::path(base.toStdString()) / theme.toStdString());
            }
        }
    }
    roots.emplace_back("/usr/share/icons/Adwaita");
    return roots;
}

std::filesystem::path findThemeFile(const std::string& iconName) {
    // Misses are stored as an empty path too, so each icon name walks the disk at most once.
    static std::map<std::string, std::filesystem::path> cache;
    if (auto found = cache.find(iconName); found != cache.end()) {
        return found->second;
    }
    std::filesystem::path result;
    for (const auto& root : themeRoots()) {
        std::error_code error;
        auto scalable = root / "scalable";
        // The error_code overloads report a missing or unreadable folder instead of throwing. An
        // error also ends the folder walk below.
        if (!std::filesystem::is_directory(scalable, error)) {
            continue;
        }
        // Each subfolder of scalable is tried for iconName.svg, and the first match wins.
        // directory_iterator leaves the order of the subfolders unspecified.
        for (std::filesystem::directory_iterator it(scalable, error), end; !error && it != end; it.increment(error)) {
            auto candidate = it->path() / (iconName + ".svg");
            if (std::filesystem::is_regular_file(candidate, error)) {
                result = candidate;
                break;
            }
        }
        if (!result.empty()) {
            break;
        }
    }
    cache.emplace(iconName, result);
    return result;
}

QPixmap blank(int size, qreal dpr) {
    // The pixel size is size times dpr, and setting the ratio lets painters use logical units: 20
    // at a ratio of 2.0 is 40 by 40 pixels.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Paints the pixmap's opaque parts in one colour.
void tint(QPixmap& pixmap, const QColor& color) {
    QPainter painter(&pixmap);
    // SourceIn keeps each pixel's alpha and replaces its colour, so the theme shape keeps its
    // antialiased edges in the new colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
}

void drawCircleWith(QPainter& p, double s, const QColor& color, bool filled, const std::function<void(QPainter&)>& inner) {
    // The ring is inset by 6% on each side, a diameter of 88% of s.
    QRectF circle(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(circle);
        // The inner mark is cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // In Clear mode every pixel inner touches becomes transparent, whatever colour it paints
        // with. Restoring SourceOver afterwards keeps later drawing with this painter normal.
        inner(p);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setPen(QPen(color, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        inner(p);
    }
}

bool drawOwn(const std::string& name, QPainter& p, double s, const QColor& color) {
    // This rounded pen is used only by "number".
    QPen line(color, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name == "circle.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        return true;
    }
    if (name == "xmark.circle" || name == "xmark.circle.fill") {
        drawCircleWith(p, s, color, name == "xmark.circle.fill", [&](QPainter& q) {
            // In the filled variant the black only marks pixels to clear. The outline variant
            // draws the cross in the symbol's colour.
            q.setPen(QPen(name == "xmark.circle.fill" ? Qt::black : color, s * 0.08, Qt::SolidLine, Qt::RoundCap));
            q.drawLine(QPointF(s * 0.36, s * 0.36), QPointF(s * 0.64, s * 0.64));
            q.drawLine(QPointF(s * 0.64, s * 0.36), QPointF(s * 0.36, s * 0.64));
        });
        return true;
    }
    if (name == "checkmark.circle.fill") {
        drawCircleWith(p, s, color, true, [&](QPainter& q) {
            q.setPen(QPen(Qt::black, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.setBrush(Qt::NoBrush);
            QPainterPath tick;
            tick.moveTo(s * 0.3, s * 0.52);
            tick.lineTo(s * 0.45, s * 0.66);
            tick.lineTo(s * 0.71, s * 0.37);
            q.drawPath(tick);
        });
        return true;
    }
    if (name == "questionmark.circle.fill") {
        drawCircleWith(p, s, color, true, [&](QPainter& q) {
            QFont font;
            // A pixel size must be positive, and max keeps it at least 1 for tiny symbols.
            font.setPixelSize(std::max(1, static_cast<int>(s * 0.62)));
            font.setBold(true);
            q.setFont(font);
            q.setPen(Qt::black);
            q.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
        });
        return true;
    }
    if (name == "stop.circle.fill" || name == "record.circle.fill" || name == "pause.circle.fill") {
        drawCircleWith(p, s, color, true, [&](QPainter& q) {
            q.setPen(Qt::NoPen);
            q.setBrush(Qt::black);
            if (name == "stop.circle.fill") {
                q.drawRoundedRect(QRectF(s * 0.34, s * 0.34, s * 0.32, s * 0.32), s * 0.04, s * 0.04);
            } else if (name == "record.circle.fill") {
                q.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
            } else {
                q.drawRoundedRect(QRectF(s * 0.35, s * 0.3, s * 0.1, s * 0.4), s * 0.03, s * 0.03);
                q.drawRoundedRect(QRectF(s * 0.55, s * 0.3, s * 0.1, s * 0.4), s * 0.03, s * 0.03);
            }
        });
        return true;
    }
    if (name == "slowmo") {
        // A ring of dots, densest at the top: an activity mark.
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            // Subtracting π/2 puts dot 0 at the top, since Qt's y axis points down.
            double angle = (i / 8.0) * 2 * M_PI - M_PI / 2;
            QColor dot = color;
            // Dot 0 is opaque and larger (0.09s); the others fade around the ring: dot 1 has alpha
            // 0.25 + 0.75 × 7/8 ≈ 0.91, and dot 7 about 0.34.
            dot.setAlphaF(0.25 + 0.75 * (i % 8 == 0 ? 1.0 : (8 - i) / 8.0));
            p.setBrush(dot);
            double r = s * (i == 0 ? 0.09 : 0.07);
            p.drawEllipse(QPointF(s / 2 + std::cos(angle) * s * 0.36, s / 2 + std::sin(angle) * s * 0.36), r, r);
        }
        return true;
    }
    if (name == "rays") {
        // -1 lights every ray.
        p.drawPixmap(0, 0, SymbolImage::rays(color, static_cast<int>(s), -1));
        return true;
    }
    if (name == "number") {
        p.setPen(line);
        p.drawLine(QPointF(s * 0.4, s * 0.15), QPointF(s * 0.32, s * 0.85));
        p.drawLine(QPointF(s * 0.68, s * 0.15), QPointF(s * 0.6, s * 0.85));
        p.drawLine(QPointF(s * 0.18, s * 0.38), QPointF(s * 0.84, s * 0.38));
        p.drawLine(QPointF(s * 0.16, s * 0.62), QPointF(s * 0.82, s * 0.62));
        return true;
    }
    // false sends pixmap on to the theme lookup, and it is also how isDrawn learns a name is not
    // drawn here.
    return false;
}

} // namespace

std::string SymbolImage::themeIconName(const std::string& name) {
    auto found = themeNames().find(name);
    // Returns an empty string for names missing from the map.
    return found == themeNames().end() ? std::string() : found->second;
}

bool SymbolImage::isDrawn(const std::string& name) {
    // A 4-pixel scratch is painted only to learn whether drawOwn knows the name; the drawing is
    // thrown away.
    QPixmap scratch = blank(4, 1.0);
    QPainter painter(&scratch);
    return drawOwn(name, painter, 4, Qt::black);
}

QPixmap SymbolImage::rays(const QColor& color, int size, int activeRay, qreal dpr) {
    QPixmap pixmap = blank(size, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    double s = size;
    for (int i = 0; i < 8; ++i) {
        double angle = (i / 8.0) * 2 * M_PI - M_PI / 2;
        QColor ray = color;
        // Without an active ray all show; with one, the others are faint
        // (inactive layers hidden).
        ray.setAlphaF(activeRay < 0 || i == activeRay ? 1.0 : (((i - activeRay + 8) % 8) == 7 ? 0.45 : 0.15));
        p.setPen(QPen(ray, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        // Each ray runs from 0.2s to 0.42s out from the centre, with a stroke of 0.1s.
        p.drawLine(QPointF(s / 2 + std::cos(angle) * s * 0.2, s / 2 + std::sin(angle) * s * 0.2),
                   QPointF(s / 2 + std::cos(angle) * s * 0.42, s / 2 + std::sin(angle) * s * 0.42));
    }
    return pixmap;
}

QPixmap SymbolImage::pixmap(const std::string& name, const QColor& color, int size, qreal dpr) {
    QPixmap pixmap = blank(size, dpr);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (drawOwn(name, painter, size, color)) {
            return pixmap;
        }
    }
    if (auto iconName = themeIconName(name); !iconName.empty()) {
        auto file = findThemeFile(iconName);
        QSvgRenderer renderer;
        if (!file.empty() && renderer.load(QString::fromStdString(file.string()))) {
            {
                QPainter painter(&pixmap);
                painter.setRenderHint(QPainter::Antialiasing);
                renderer.render(&painter, QRectF(0, 0, size, size));
            }
            tint(pixmap, color);
            return pixmap;
        }
    }
    // Neither the theme nor our drawing knows it: a small dot keeps the layout honest.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot's radius is 18% of the size: 3.6 for a 20-pixel symbol.
    painter.drawEllipse(QPointF(size / 2.0, size / 2.0), size * 0.18, size * 0.18);
    return pixmap;
}

#pragma once

#include <QFont>

#include <optional>
#include <string>

// Makes fonts by family name, size and weight. Sizes are device-independent
// pixels, so a screen looks the same whatever the desktop's DPI setting.
class FontProvider {
public:
    virtual ~FontProvider() = default;
    // With a name, that family (loaded from the bundle's font files when the
    // desktop lacks it); without one, the desktop's default sans.
    virtual QFont font(const std::optional<std::string>& name, double size, QFont::Weight weight) const = 0;
};

class AppFontProvider : public FontProvider {
public:
    QFont font(const std::optional<std::string>& name, double size, QFont::Weight weight) const override;
};

namespace Font {

// Everything but the brand title: the desktop's sans.
struct Content {
    AppFontProvider fontProvider;
    QFont operator()(double size, QFont::Weight weight = QFont::Normal) const {
        return fontProvider.font(std::nullopt, size, weight);
    }
};

// The brand title's soft display serif.
struct Brand {
    static constexpr const char* familyName = "Recoleta Medium";
    AppFontProvider fontProvider;
    QFont operator()(double size, QFont::Weight weight = QFont::Normal) const {
        return fontProvider.font(familyName, size, weight);
    }
};

inline QFont content(double size, QFont::Weight weight = QFont::Normal) { return Content{}(size, weight); }
inline QFont brand(double size, QFont::Weight weight = QFont::Normal) { return Brand{}(size, weight); }

} // namespace Font

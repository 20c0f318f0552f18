#include "Styles/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <mutex>

namespace {

// The brand face is a free soft serif from the desktop's font packages
// (TeX Gyre Bonum); a family name fontconfig lacks would silently become the
// sans, so the files are loaded into the application's font database once.
const char* const brandFontFiles[] = {
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-regular.otf",
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-bold.otf",
    "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
    "/usr/share/fonts/opentype/urw-base35/URWBookman-Demi.otf",
};

QString brandFamily() {
    static QString family = [] {
        QString loaded;
        for (const char* file : brandFontFiles) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) {
                continue;
            }
            int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file));
            auto families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty() && loaded.isEmpty()) {
                loaded = families.first();
            }
        }
        return loaded;
    }();
    return family;
}

} // namespace

QFont AppFontProvider::font(const std::optional<std::string>& name, double size, QFont::Weight weight) const {
    QFont font = QGuiApplication::font();
    if (name) {
        QString family = *name == Font::Brand::familyName ? brandFamily() : QString::fromStdString(*name);
        if (!family.isEmpty()) {
            font.setFamilies({family});
        }
    }
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

/*
 * Serves named colours and SVG images from the main bundle's resource folder. catalogue() reads
 * each folder once into a Catalogue kept for the program's life. color() and image() fall back to
 * missingColor() for unknown names, and reportMissing prints each missing name once.
 */
#include "Styles/Assets.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace {

// colors and images are filled once, under catalogue()'s own lock, when the entry is created. The
// member mutex guards only reported.
struct Catalogue {
    std::map<std::string, QColor> colors;
    std::filesystem::path images;
    std::set<std::string> reported;
    std::mutex mutex;
};

// Reads the colours of a resource folder; a folder without Colors.json (or a
// bundle without a folder) has none.
std::map<std::string, QColor> readColors(const platform::Bundle& bundle) {
    std::map<std::string, QColor> colors;
    auto path = bundle.pathForResource("Colors.json");
    if (!path) {
        return colors;
    }
    std::ifstream in(*path, std::ios::binary);
    // Parsing without exceptions turns malformed or unreadable JSON into a non-object, so the
    // folder gets no colours.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
        return colors;
    }
    for (const auto& [name, value] : json.items()) {
        if (!value.is_string()) {
            continue;
        }
        // Qt reads 8-digit colours as #AARRGGBB; the file says #RRGGBBAA.
        auto text = QString::fromStdString(value.get<std::string>());
        QColor color;
        // For example, "#11223380" gives RGB 11,22,33 with alpha 0x80 (128). "#112233zz" fails the
        // hex parse, becomes invalid and is skipped. Every other form goes to QColor as it is.
        if (text.size() == 9 && text.startsWith('#')) {
            color = QColor(text.left(7));
            bool ok = false;
            int alpha = text.mid(7, 2).toInt(&ok, 16);
            if (ok) {
                color.setAlpha(alpha);
            } else {
                color = QColor();
            }
        } else {
            color = QColor(text);
        }
        // Invalid entries are dropped, so color() treats them as missing.
        if (color.isValid()) {
            colors.emplace(name, color);
        }
    }
    return colors;
}

// The catalogue of the main bundle in use now. Each resource folder is read
// once and kept under its path: a bundle installed later (another resource
// folder) gets its own catalogue instead of the first one's.
Catalogue& catalogue() {
    static std::mutex mutex;
    // Never freed. std::map nodes do not move when other entries are added, so a returned
    // reference stays valid.
    static auto* catalogues = new std::map<std::filesystem::path, Catalogue>;
    const auto& bundle = platform::Bundle::main();
    std::lock_guard lock(mutex);
    auto [found, made] = catalogues->try_emplace(bundle.resourcePath());
    if (made) {
        found->second.colors = readColors(bundle);
        // A bundle without a resource path leaves images empty, which makes hasImage false for
        // every name.
        if (!bundle.resourcePath().empty()) {
            found->second.images = bundle.resourcePath() / "images";
        }
    }
    return found->second;
}

void reportMissing(const std::string& kind, const std::string& name) {
    auto& shared = catalogue();
    std::lock_guard lock(shared.mutex);
    // set::insert reports true only the first time, so each kind and name pair prints once.
    if (shared.reported.insert(kind + ":" + name).second) {
        platform::printLine("missing " + kind + " asset: " + name);
    }
}

std::filesystem::path imagePath(const std::string& name) {
    return catalogue().images / (name + ".svg");
}

} // namespace

QColor Assets::missingColor() {
#ifdef NDEBUG
    return QColor(0x88, 0x88, 0x88);
#else
    return QColor(0xff, 0x00, 0xff);
#endif
}

bool Assets::hasColor(const std::string& name) {
    return catalogue().colors.count(name) > 0;
}

QColor Assets::color(const std::string& name) {
    const auto& colors = catalogue().colors;
    if (auto found = colors.find(name); found != colors.end()) {
        return found->second;
    }
    reportMissing("colour", name);
    return missingColor();
}

bool Assets::hasImage(const std::string& name) {
    std::error_code error;
    // A name containing '/' is refused, which limits lookups to files directly inside the images
    // folder. The error_code overload returns false instead of throwing.
    return !name.empty() && name.find('/') == std::string::npos && !catalogue().images.empty() &&
           std::filesystem::is_regular_file(imagePath(name), error);
}

QPixmap Assets::image(const std::string& name, QSize size, qreal devicePixelRatio) {
    // The physical size is the logical size times the ratio, for example 16x16 at 2.0 becomes
    // 32x32. The ratio set on the pixmap makes it paint at 16x16.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer;
    if (hasImage(name)) {
        renderer.load(QString::fromStdString(imagePath(name).string()));
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The renderer is invalid when the file is absent or is not a loadable SVG. The whole area is
    // then filled with the missing colour.
    if (!renderer.isValid()) {
        reportMissing("image", name);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), missingColor());
        return pixmap;
    }
    // An SVG without a default size is drawn filling the requested size.
    QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(size) : QSizeF(renderer.defaultSize());
    QSizeF fitted = natural.scaled(QSizeF(size), Qt::KeepAspectRatio);
    // Centres the fitted picture. For example, a 40x20 picture in a 20x20 area fits to 20x10 and
    // is placed 5 down from the top.
    QRectF target(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    renderer.render(&painter, target);
    return pixmap;
}

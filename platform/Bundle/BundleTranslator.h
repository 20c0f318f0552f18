#pragma once

#include <QString>
#include <QTranslator>

namespace platform {

// Serves the main bundle's string tables to Qt's translation lookup, so that
// QCoreApplication::translate(context, key, nullptr, n) (and tr()) answers a
// counted entry's form for n, and Qt puts n in place of its "%n". A key the
// tables lack answers nothing, and Qt keeps the key. The bundle is read at
// each lookup, so an installed test bundle counts.
class BundleTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    // Installs one on the running application, owned by it.
    static void install();

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// The text of the string-table entry `key` for `count`, through Qt's
// translation lookup: "1 step captured", "2 steps captured".
QString localizedString(const char* key, int count);

} // namespace platform

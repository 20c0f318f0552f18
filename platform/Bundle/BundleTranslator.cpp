/*
 * Connects the main bundle's string tables to Qt's translation lookup. install() puts one
 * translator on the running application, translate() reads the bundle at each call, and
 * localizedString() goes through Qt so that Qt fills in the count.
 */
#include "platform/Bundle/BundleTranslator.h"

#include "platform/Bundle/Bundle.h"

#include <QCoreApplication>

namespace platform {

void BundleTranslator::install() {
    if (auto* application = QCoreApplication::instance()) {
        // The application is the parent, so Qt's object tree deletes the translator. With no
        // application, nothing is installed.
        QCoreApplication::installTranslator(new BundleTranslator(application));
    }
}

QString BundleTranslator::translate(const char*, const char* sourceText, const char*, int n) const {
    if (!sourceText) {
        return {};
    }
    const Bundle& bundle = Bundle::main();
    // Without a count (n is -1) a counted entry answers its "other" form.
    if (auto form = bundle.pluralString(sourceText, n)) {
        return QString::fromStdString(*form);
    }
    std::string text = bundle.localizedString(sourceText);
    // A key with no entry comes back as itself, and the empty answer tells Qt to keep its own
    // source text.
    return text == sourceText ? QString() : QString::fromStdString(text);
}

QString localizedString(const char* key, int count) {
    return QCoreApplication::translate("Quorvane", key, nullptr, count);
}

} // namespace platform

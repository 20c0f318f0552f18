/*
 * Installs an accessibility factory that gives each QTabBar an interface with one PageTab child
 * per tab. The bar creates tab interfaces lazily in child(), registers each with QAccessible and
 * keeps its id by index, so repeated queries return the same object; the bar deletes them all when
 * it is destroyed. Each tab holds only a guarded pointer to the bar and its index, and reads name,
 * state, place and tooltip from the bar on every call.
 */
#include "platform/Ui/AccessibleTabBar.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>

#include <map>

namespace platform {
namespace {

// One tab of the bar; valid while the bar has that many tabs.
class AccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleTab(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // The QPointer turns null once the bar is destroyed, so a tab still held by a screen reader
    // reads invalid. A bar shrunk from 5 tabs to 3 leaves the tabs at index 3 and 4 invalid.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::State state() const override {
        if (!isValid()) {
            QAccessible::State invalid;
            invalid.invalid = true;
            return invalid;
        }
        // Starts from the bar's state, then sets the focus only on the current tab while the bar
        // itself holds the keyboard focus, and marks the current tab selected.
        QAccessible::State state = parent()->state();
        const bool current = index_ == bar_->currentIndex();
        state.focused = current && bar_->hasFocus();
        state.selectable = true;
        state.selected = current;
        return state;
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect tab = bar_->tabRect(index_);
        // tabRect is in the bar's coordinates; the interface must report screen coordinates, hence
        // the mapping.
        return {bar_->mapToGlobal(tab.topLeft()), tab.size()};
    }
    QString text(QAccessible::Text type) const override {
        if (!isValid()) {
            return {};
        }
        if (type == QAccessible::Name) {
            QString name = bar_->accessibleTabName(index_);
            // An accessible tab name set on the bar wins; otherwise the visible label is read with
            // its mnemonic marker removed.
            return name.isEmpty() ? withoutMnemonic(bar_->tabText(index_)) : name;
        }
        return type == QAccessible::Description ? bar_->tabToolTip(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction()) {
            bar_->setCurrentIndex(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // "&Displays" reads "Displays", "R&&D" reads "R&D".
    static QString withoutMnemonic(const QString& label) {
        QString text;
        for (qsizetype at = 0; at < label.size(); ++at) {
            // An ampersand is dropped and the character after it is kept as it is, so a doubled
            // one yields one ampersand. A lone ampersand at the very end is kept.
            if (label[at] == u'&' && at + 1 < label.size()) {
                ++at;
            }
            text += label[at];
        }
        return text;
    }

    QPointer<QTabBar> bar_;
    int index_;
};

class AccessibleBar : public QAccessibleWidget {
public:
    explicit AccessibleBar(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~AccessibleBar() override {
        for (const auto& [index, id] : tabs_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count()) {
            return nullptr;
        }
        auto found = tabs_.find(index);
        if (found == tabs_.end()) {
            // A new index gets a registered interface once; after that the same index always
            // returns the same id while the bar lives.
            found = tabs_.emplace(index, QAccessible::registerAccessibleInterface(new AccessibleTab(bar(), index))).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : tabs_) {
            if (QAccessible::accessibleInterface(id) == child) {
                // An id kept for a tab index past the bar's current count is not reported as a
                // child.
                return index < bar()->count() ? index : -1;
            }
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    mutable std::map<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* tabBarInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("QTabBar") && object && object->isWidgetType()) {
        return new AccessibleBar(static_cast<QTabBar*>(object));
    }
    return nullptr;
}

} // namespace

void AccessibleTabBar::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&tabBarInterface);
        return true;
    }();
    (void)installed;
}

} // namespace platform

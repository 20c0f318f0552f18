#pragma once

#include "platform/Dispatch/AssertMain.h"
#include "platform/Tray/StatusItem.h"

namespace platform {

// A tray item for tests: keeps the icon it was given, sits where the test
// says and clicks when the test clicks it.
class FakeStatusItem : public StatusItem {
public:
    void setIcon(const QIcon& icon) override {
        assertMain();
        icon_ = icon;
        ++iconChanges_;
    }
    void setToolTip(const QString& text) override {
        assertMain();
        toolTip_ = text;
    }
    void setClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
    // Takes the menu when the test plays a host that shows it itself.
    bool offerHostMenu(QMenu* menu) override {
        assertMain();
        hostMenu_ = showsHostMenu_ ? menu : nullptr;
        return hostMenu_ != nullptr;
    }
    QRect geometry() const override { return geometry_; }
    std::optional<QPoint> lastClickPlace() const override { return lastClickPlace_; }
    int iconSize() const override { return 22; }

    void setGeometry(QRect geometry) { geometry_ = geometry; }
    void setLastClickPlace(std::optional<QPoint> place) { lastClickPlace_ = place; }
    // Plays a StatusNotifierItem host: set before the owner is made.
    void setShowsHostMenu(bool shows) { showsHostMenu_ = shows; }
    QMenu* hostMenu() const { return hostMenu_; }
    const QString& toolTip() const { return toolTip_; }
    void click(Click click) {
        if (handler_) {
            handler_(click);
        }
    }
    const QIcon& icon() const { return icon_; }
    int iconChanges() const { return iconChanges_; }

private:
    QIcon icon_;
    QString toolTip_;
    ClickHandler handler_;
    bool showsHostMenu_ = false;
    QMenu* hostMenu_ = nullptr;
    QRect geometry_{1800, 0, 24, 24};
    std::optional<QPoint> lastClickPlace_;
    int iconChanges_ = 0;
};

} // namespace platform

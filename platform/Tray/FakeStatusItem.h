#pragma once

#include "platform/Tray/StatusItem.h"

namespace platform {

// A tray item for tests: keeps the icon it was given, sits where the test
// says and clicks when the test clicks it.
class FakeStatusItem : public StatusItem {
public:
    void setIcon(const QIcon& icon) override {
        icon_ = icon;
        ++iconChanges_;
    }
    void setClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
    QRect geometry() const override { return geometry_; }
    int iconSize() const override { return 22; }

    void setGeometry(QRect geometry) { geometry_ = geometry; }
    void click(Click click) {
        if (handler_) {
            handler_(click);
        }
    }
    const QIcon& icon() const { return icon_; }
    int iconChanges() const { return iconChanges_; }

private:
    QIcon icon_;
    ClickHandler handler_;
    QRect geometry_{1800, 0, 24, 24};
    int iconChanges_ = 0;
};

} // namespace platform

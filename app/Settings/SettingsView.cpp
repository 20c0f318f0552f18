#include "Settings/SettingsView.h"

struct SettingsView::Slot {
    SlotState state;
};

SettingsView::SettingsView(const ScreenEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    slots_.resize(2);
}

SettingsView::~SettingsView() = default;

const SettingsView::SlotState& SettingsView::slotState(FocusField slot) const {
    return slots_[static_cast<std::size_t>(slot)].state;
}

void SettingsView::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

#include "Permission/PermissionView.h"

PermissionView::PermissionView(const ScreenEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {}

PermissionView::~PermissionView() = default;

void PermissionView::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void PermissionView::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }
void PermissionView::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

/*
 * Builds the uploading screen as one column, top to bottom: a header with dashboard and
 * documentation buttons, a pulse, and a loading pill. The constructor keeps pointers to the two
 * buttons, the pill and the pill's symbol for the accessors. The header's buttons call back into
 * openDashboard and openDocumentation.
 */
#include "Menu/Screenshot/UploadingScreenshotView.h"

#include "Shared/ScreenEnvironment.h"
#include "Shared/WebAppURL.h"
#include "Styles/Assets.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/PulseView.h"
#include "Styles/ScreenParts.h"
#include "Styles/SymbolView.h"

#include "platform/Workspace/Workspace.h"

#include <QVBoxLayout>

UploadingScreenshotView::UploadingScreenshotView(const ScreenEnvironment&, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new ScreenHeader({{"house.fill", "a11y.header.dashboard", [this] { openDashboard(); }},
                                     {"questionmark.circle.fill", "a11y.header.documentation",
                                      [this] { openDocumentation(); }}});
    // The header returns its buttons in the order they were given, so index 0 is the dashboard and
    // index 1 is the documentation.
    dashboardButton_ = header->buttons()[0];
    documentationButton_ = header->buttons()[1];
    column->addWidget(header);
    column->addSpacing(14);

    column->addSpacing(14);
    column->addWidget(new PulseView(ColorResource::brandDefault()), 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto* pill = new LoadingPill("screenshot.uploading", "Uploading your screenshot…");
    statusPill_ = pill;
    // The symbol is read from the pill before the pill joins the layout, which then parents both.
    statusSymbol_ = pill->symbol();
    column->addSpacing(20);
    column->addWidget(pill);
    column->addSpacing(20);
}

void UploadingScreenshotView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    isSymbolAnimating_ = !isSymbolAnimating_;
}

void UploadingScreenshotView::openDashboard() {
    openWebAppDashboard();
}

void UploadingScreenshotView::openDocumentation() {
    platform::Workspace::shared().openURL(documentationSiteURL);
}

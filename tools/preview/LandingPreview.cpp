/*
 * Registers the "landing" preview, which renders LandingView on white at the popover's width in
 * three states: idle, showing the unreachable notice, and waiting with polling switched on. Each
 * view lives in its own scope and is built from the same preview environment, so one state's
 * settings never reach another view.
 */
#include "Preview.h"
#include "ScreenPreviewEnvironment.h"

#include "Menu/LandingView/LandingView.h"

namespace {

constexpr int popoverWidth = 320;

void landing(PreviewContext& context) {
    auto environment = previewEnvironment();
    {
        LandingView idle(environment);
        onWhite(idle);
        context.save(idle, "landing-idle", popoverWidth);
    }
    {
        // After a press that could not reach the service.
        LandingView unreachable(environment);
        onWhite(unreachable);
        unreachable.viewModel().notice().set(std::string("landing.notice.unreachable"));
        context.save(unreachable, "landing-unreachable", popoverWidth);
    }
    {
        LandingView waiting(environment);
        onWhite(waiting);
        // Only this state is saved with the extra 300 argument.
        waiting.viewModel().shouldContinuePolling().set(true);
        context.save(waiting, "landing-waiting", popoverWidth, 300);
    }
}

PreviewRegistration registration("landing", landing);

} // namespace

/*
 * Saves the permission screen once for each combination of fake accessibility and screen-capture
 * answers, at the view's fixed frame size, and registers this under "permission".
 */
#include "Preview.h"
#include "ScreenPreviewEnvironment.h"

#include "Permission/PermissionView.h"

namespace {

void permissions(PreviewContext& context) {
    struct State {
        const char* name;
        bool accessibility;
        bool screenCapture;
    };
    for (auto state : {State{"permission-none", false, false}, State{"permission-one", true, false},
                       State{"permission-both", true, true}}) {
        // Each state builds its own environment, so each view reads only its own pair of answers.
        auto environment = previewEnvironment(state.accessibility, state.screenCapture);
        PermissionView view(environment);
        view.setFixedSize(PermissionView::frameWidth, PermissionView::frameHeight);
        context.save(view, state.name, PermissionView::frameWidth);
        // Hidden after saving, so the next state's view is the only one showing.
        view.hide();
    }
}

PreviewRegistration registration("permission", permissions);

} // namespace

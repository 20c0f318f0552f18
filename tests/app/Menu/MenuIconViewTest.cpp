/*
 * Tests the menu bar icon: the badge text for each state, the pictures drawn at two scales, and
 * which states animate after start.
 */
#include "Menu/MenuIconView.h"

#include <QImage>

#include <gtest/gtest.h>

// The badge shows the step number from 1 upward; a count of zero or below, the loading state and
// the idle state show no badge.
TEST(MenuIconViewTest, BadgeShowsTheStepFromOneUp) {
    struct Case {
        MenuIconState state;
        std::optional<QString> badge;
    };
    const Case cases[] = {
        {MenuIconState::loadingSession(0), std::nullopt}, {MenuIconState::recording(1), "1"},
        {MenuIconState::recording(123), "123"},           {MenuIconState::pause(5), "5"},
        {MenuIconState::pause(-2), std::nullopt},         {MenuIconState::idle(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuIconView::badgeText(c.state), c.badge) << c.state.description();
    }
    // A badge is drawn: the same state with and without a count differs.
    EXPECT_NE(MenuIconView::render(MenuIconState::pause(0), 0, 22, 1.0).toImage(),
              MenuIconView::render(MenuIconState::pause(5), 0, 22, 1.0).toImage());
}

// Each state renders at 22 logical pixels, so the pixmap is 44 pixels at scale 2, and no two of
// the four states look alike at scale 1.
TEST(MenuIconViewTest, FourStatesDifferAndDrawCrispAtBothScales) {
    const MenuIconState states[] = {MenuIconState::idle(), MenuIconState::loadingSession(0),
                                    MenuIconState::recording(0), MenuIconState::pause(0)};
    std::vector<QImage> images;
    for (const auto& state : states) {
        for (qreal dpr : {1.0, 2.0}) {
            QPixmap pixmap = MenuIconView::render(state, 0, 22, dpr);
            EXPECT_EQ(pixmap.size(), QSize(22, 22) * dpr) << state.description();
            EXPECT_EQ(pixmap.devicePixelRatio(), dpr);
        }
        QImage image = MenuIconView::render(state, 0, 22, 1.0).toImage();
        for (const auto& other : images) {
            EXPECT_NE(image, other) << state.description();
        }
        images.push_back(image);
    }
}

// Starting the view emits one icon at once; only the loading and recording states have more than
// one frame and keep animating.
TEST(MenuIconViewTest, OnlyTheWaitingAndRecordingPicturesAnimate) {
    struct Case {
        MenuIconState state;
        bool animates;
    };
    const Case cases[] = {{MenuIconState::idle(), false},
                          {MenuIconState::loadingSession(0), true},
                          {MenuIconState::recording(2), true},
                          {MenuIconState::pause(2), false}};
    for (const auto& c : cases) {
        MenuIconView view(c.state);
        int emitted = 0;
        QObject::connect(&view, &MenuIconView::iconChanged, [&](const QIcon&) { ++emitted; });
        view.start();
        EXPECT_EQ(emitted, 1) << c.state.description();
        EXPECT_EQ(view.isAnimating(), c.animates) << c.state.description();
        EXPECT_EQ(view.frameCount() > 1, c.animates);
        if (c.animates) {
            // A frame halfway through the animation must look different from the first frame.
            EXPECT_NE(MenuIconView::render(c.state, 0, 22, 1.0).toImage(),
                      MenuIconView::render(c.state, view.frameCount() / 2, 22, 1.0).toImage());
        }
    }
}

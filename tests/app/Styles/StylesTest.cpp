/*
 * Checks the app's style helpers by building each widget directly and reading results back: button
 * padding and colours per size and type, the styled button's size, cursor and disabled look, a
 * circular outlined button's pixels, the toggle's thumb travel, named colours and images with
 * their fallbacks, symbol drawings, font sizes and families, and the pulse view's animation. Most
 * visual checks grab the widget into an image and sample single pixels. The last test swaps the
 * installed bundle to show that asset lookups follow whichever bundle is current, and it puts the
 * previous bundle back before it ends.
 */
#include "Styles/Assets.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/Fonts.h"
#include "Styles/PulseView.h"
#include "Styles/SymbolImage.h"

#include "support/TestEnvironment.h"

#include <QFontInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Style = CustomButtonStyle;
using Type = CustomButtonStyle::ButtonStyleType;

// Expected pressed fill for the filled kinds: the same colour at half its alpha, so an opaque
// colour (alpha 1.0) becomes alpha 0.5. The colour is taken by value, so the caller's copy is
// unchanged.
QColor half(QColor color) {
    color.setAlphaF(color.alphaF() * 0.5);
    return color;
}

} // namespace

TEST(CustomButtonStyleTest, PaddingPerSize) {
    struct Row {
        Style::ButtonSize size;
        int vertical;
        int horizontal;
    };
    for (auto row : {Row{Style::ButtonSize::large, 14, 48}, Row{Style::ButtonSize::medium, 12, 30},
                     Row{Style::ButtonSize::small, 8, 16}, Row{Style::ButtonSize::toolbar, 8, 8}}) {
        auto padding = Style::padding(row.size);
        // Padding is symmetric: horizontal goes on the left and right and vertical on the top and
        // bottom, so medium gives QMargins(30, 12, 30, 12).
        EXPECT_EQ(padding, QMargins(row.horizontal, row.vertical, row.horizontal, row.vertical));
    }
}

TEST(CustomButtonStyleTest, FillLabelAndBorderPerStyleTypeAndPressedState) {
    QColor given(10, 200, 30);
    struct Row {
        Type type;
        QColor idle;
        QColor pressed;
        QColor label;
        QColor border;
    };
    // Naked keeps the given colour whether pressed or not. BorderOnly has no fill and carries the
    // colour on its border. The three filled kinds halve their alpha when pressed.
    const Row rows[] = {
        {Type::naked(given), given, given, ColorResource::inkStrong(), Qt::transparent},
        {Type::borderOnly(given), Qt::transparent, Qt::transparent, Qt::white, given},
        {Type::special(), ColorResource::brandDefault(), half(ColorResource::brandDefault()), Qt::white, Qt::transparent},
        {Type::danger(), ColorResource::dangerDefault(), half(ColorResource::dangerDefault()), Qt::white, Qt::transparent},
        {Type::plain(), ColorResource::inkWeaker(), half(ColorResource::inkWeaker()), Qt::white, Qt::transparent},
    };
    for (const auto& row : rows) {
        Style style{Style::ButtonSize::medium, row.type, ShapeType::rectangle(8)};
        // The kind goes into each failure message so a failing row can be told apart from the
        // others.
        EXPECT_EQ(style.background(false), row.idle) << static_cast<int>(row.type.kind());
        EXPECT_EQ(style.background(true), row.pressed) << static_cast<int>(row.type.kind());
        EXPECT_EQ(style.labelColor(), QColor(row.label)) << static_cast<int>(row.type.kind());
        // Transparency of the border is compared first, and the exact colour only for visible
        // borders. Rows expecting Qt::transparent therefore pass whatever RGB a transparent border
        // carries.
        EXPECT_EQ(style.borderColor().alpha() == 0, QColor(row.border).alpha() == 0);
        if (QColor(row.border).alpha() != 0) {
            EXPECT_EQ(style.borderColor(), row.border);
        }
    }
}

TEST(CustomButtonStyleTest, ButtonIsLabelPlusPaddingLooksTheSameDisabledAndShowsTheHand) {
    StyledButton button({Style::ButtonSize::medium, Type::special(), ShapeType::rectangle(8)}, "Log in");
    QFontMetrics metrics(button.label()->font());
    // Medium padding is 30 on each side and 12 at top and bottom (see PaddingPerSize), so the
    // button is 60 wider and 24 taller than its label.
    EXPECT_EQ(button.sizeHint().width(), button.label()->sizeHint().width() + 60);
    EXPECT_EQ(button.sizeHint().height(), button.label()->sizeHint().height() + 24);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // Resizing to the hint gives both grabs the same size, so the images can be compared pixel for
    // pixel. Equality means disabling changes nothing that is drawn.
    button.resize(button.sizeHint());
    QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    EXPECT_EQ(button.grab().toImage(), enabled);
}

TEST(CustomButtonStyleTest, CircleBorderOnlyIsClearInsideWithItsOutline) {
    QColor ring(200, 0, 0);
    StyledButton button({Style::ButtonSize::toolbar, Type::borderOnly(ring), ShapeType::circle()});
    button.resize(40, 40);
    QImage picture = button.grab().toImage();
    // Inside and outside the circle only the window's own background shows.
    QColor background = picture.pixelColor(0, 0);
    EXPECT_EQ(picture.pixelColor(20, 20), background);
    EXPECT_EQ(picture.pixelColor(39, 39), background);
    // (20,0) is the top of the circle's outline, where the red ring must exceed green by more than
    // 60.
    QColor edge = picture.pixelColor(20, 0);
    EXPECT_GT(edge.red(), edge.green() + 60);
}

TEST(CustomToggleTest, OnlyTheTrackFlipsAndTheThumbTravelsTenEachSide) {
    CustomToggle toggle({Qt::green, Qt::gray, Qt::white});
    toggle.setText("Record video");
    // The click at (5,15) lands outside the track and must not toggle. Only the click at the
    // track's centre checks the box.
    toggle.resize(toggle.sizeHint().width() + 50, 30);
    // Off, the thumb sits 10 left of centre. A click animates it to +10, so the test waits for
    // that value instead of reading it at once.
    EXPECT_DOUBLE_EQ(toggle.thumbOffset(), -10);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 15));
    EXPECT_FALSE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.thumbOffset() == 10; }));
    toggle.setChecked(false);  // set by a binding: no animation
    EXPECT_DOUBLE_EQ(toggle.thumbOffset(), -10);
}

TEST(AssetsTest, EveryNamedAssetResolvesAndAMissingOneFallsBackWithoutACrash) {
    for (const char* name : {"BrandDefault", "BrandWeaker", "DangerDefault", "DangerStrong", "InkDefault", "InkStrong",
                             "InkStronger", "InkWeak", "InkWeaker", "InkWeakest", "ScreenshotArea", "ScreenshotBorder",
                             "Success", "Typo"}) {
        // Every listed colour name must resolve in the catalogue.
        EXPECT_TRUE(Assets::hasColor(name)) << name;
    }
    for (const char* name : {"Stars", "ellipsis", "LargeIcon", "MenuBarIcon"}) {
        EXPECT_TRUE(Assets::hasImage(name)) << name;
        // Asking for 32x32 at scale 2.0 gives a 64x64 pixel image. Its centre (32,32) must not be
        // the missing-asset colour.
        QImage image = Assets::image(name, {32, 32}, 2.0).toImage();
        EXPECT_EQ(image.size(), QSize(64, 64));
        EXPECT_NE(image.pixelColor(32, 32), Assets::missingColor()) << name;
    }
    // Unknown names fall back to missingColor without failing. A name with a path component such
    // as "../Colors" is not reported as an image.
    EXPECT_EQ(Assets::color("NoSuchColour"), Assets::missingColor());
    EXPECT_FALSE(Assets::hasImage("../Colors"));
    EXPECT_EQ(Assets::image("NoSuchImage", {8, 8}).toImage().pixelColor(4, 4), Assets::missingColor());
}

TEST(SymbolImageTest, EverySymbolTheScreensNameDrawsSomething) {
    for (const char* name : {"gear", "slowmo", "rays", "arrow.backward", "xmark.circle", "checkmark.circle.fill",
                             "circle.fill", "display", "macwindow", "house.fill", "questionmark.circle.fill",
                             "pause.circle.fill", "record.circle.fill", "stop.circle.fill", "pause.fill", "play.fill",
                             "number"}) {
        // Renders each symbol in black at 24 pixels and counts every pixel with non-zero alpha.
        QImage image = SymbolImage::pixmap(name, Qt::black, 24).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += qAlpha(image.pixel(x, y)) > 0;
            }
        }
        // More than the small dot an unknown name gets.
        EXPECT_GT(inked, 40) << name;
    }
}

TEST(FontsTest, BrandFaceIsTheBundledSerifAndSizesArePixels) {
    QFont brand = Font::brand(30, QFont::DemiBold);
    // Sizes are in pixels, and 14.5 rounds to 15. The brand face resolves to a family other than
    // the content face's, and the content face uses the application's default family.
    EXPECT_EQ(brand.pixelSize(), 30);
    EXPECT_NE(QFontInfo(brand).family(), QFontInfo(Font::content(30)).family());
    EXPECT_EQ(Font::content(14.5, QFont::Bold).pixelSize(), 15);
    EXPECT_EQ(Font::content(13).family(), QGuiApplication::font().family());
}

TEST(PulseViewTest, CoreFlipsOffOnAppearanceAndBackOnTheNextTurn) {
    PulseView pulse(Qt::red);
    EXPECT_TRUE(pulse.isPulsing());
    // The view reports pulsing before it is shown, stops at the moment it appears, and resumes on
    // a later event-loop turn. The final wait checks that the animation has advanced to a scale
    // above 1.5 and an opacity below 0.9.
    pulse.show();
    EXPECT_FALSE(pulse.isPulsing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.isPulsing(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.scale() > 1.5 && pulse.opacity() < 0.9; }));
}

// The catalogue belongs to the bundle in use, whichever bundle was read first
// in the process: a bare bundle has no assets, one of a test folder its own.
TEST(AssetsTest, EachBundleHasItsOwnCatalogueWhicheverIsReadFirst) {
    {
        // A bundle made from an empty JSON object has no assets. Leaving the block ends the
        // ScopedBundle, and the checks after it show that the earlier catalogue is back.
        testing_support::ScopedBundle bare{nlohmann::json::object()};
        EXPECT_FALSE(Assets::hasColor("BrandDefault"));
        EXPECT_FALSE(Assets::hasImage("Stars"));
    }
    EXPECT_TRUE(Assets::hasColor("BrandDefault"));
    EXPECT_TRUE(Assets::hasImage("Stars"));
    QColor brand = Assets::color("BrandDefault");

    testing_support::ScratchDir dir;
    // The folder holds only Colors.json with one entry, #10203080, which the check reads as red
    // 0x10, green 0x20, blue 0x30 and alpha 0x80. InkDefault is absent there, so it is unknown.
    std::ofstream(dir.path() / "Colors.json") << R"({"BrandDefault": "#10203080"})";
    // install returns the bundle it replaces. That bundle is kept so it can be put back, and
    // putting it back brings the original BrandDefault colour with it.
    auto previous = platform::Bundle::install(
        std::make_shared<platform::Bundle>(nlohmann::json::object(), std::map<std::string, std::string>{}, dir.path()));
    EXPECT_EQ(Assets::color("BrandDefault"), QColor(0x10, 0x20, 0x30, 0x80));
    EXPECT_FALSE(Assets::hasColor("InkDefault"));
    platform::Bundle::install(previous);
    EXPECT_EQ(Assets::color("BrandDefault"), brand);
}

/*
 * Builds one white page of the style catalogue and saves it once as "styles-gallery". The page
 * holds a title in the brand font, a grid of button styles by size, a toolbar row of symbol
 * buttons, toggles, symbols, images and two pulse views. Every widget is parented through the
 * page's nested layouts, so all of them are destroyed with the stack-allocated page when the
 * function returns.
 */
#include "Preview.h"

#include "Styles/Assets.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/Fonts.h"
#include "Styles/PulseView.h"
#include "Styles/SymbolView.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

void stylesGallery(PreviewContext& context) {
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* title = new QLabel("Quorvane");
    title->setFont(Font::brand(30, QFont::DemiBold));
    // The colour is applied through a style sheet using the colour's name string.
    title->setStyleSheet(QString("color: %1").arg(ColorResource::typo().name()));
    column->addWidget(title);

    using Style = CustomButtonStyle;
    using Type = Style::ButtonStyleType;
    auto* grid = new QGridLayout;
    int row = 0;
    // Rows are the sizes large, medium and small, and columns are the five types, which gives a
    // 3×5 grid of "Button" labels.
    for (auto size : {Style::ButtonSize::large, Style::ButtonSize::medium, Style::ButtonSize::small}) {
        int col = 0;
        for (auto type : {Type::special(), Type::danger(), Type::plain(), Type::naked(ColorResource::inkWeakest()),
                          Type::borderOnly(ColorResource::brandDefault())}) {
            auto* button = new StyledButton({size, type, ShapeType::rectangle(8)}, "Button");
            // Border-only buttons have their label colour set by hand to the brand colour.
            if (type.kind() == Type::Kind::borderOnly) {
                button->label()->setStyleSheet(QString("color: %1").arg(ColorResource::brandDefault().name()));
            }
            grid->addWidget(button, row, col++);
        }
        ++row;
    }
    auto* toolbar = new QHBoxLayout;
    for (const char* symbol : {"house.fill", "questionmark.circle.fill", "gear", "arrow.backward"}) {
        // Toolbar buttons are naked with white and show a 15 px symbol.
        auto* button = new StyledButton({Style::ButtonSize::toolbar, Type::naked(Qt::white), ShapeType::rectangle(8)});
        button->setSymbol(symbol, 15);
        toolbar->addWidget(button);
    }
    // Two more toolbar buttons: a border-only back arrow whose symbol is recoloured to strong ink,
    // and a circle-shaped stop button in the danger colour with an 18 px symbol.
    auto* back = new StyledButton({Style::ButtonSize::toolbar, Type::borderOnly(ColorResource::inkWeaker()),
                                   ShapeType::rectangle(8)});
    back->setSymbol("arrow.backward", 15);
    back->symbolView()->setColor(ColorResource::inkStrong());
    toolbar->addWidget(back);
    auto* circle = new StyledButton({Style::ButtonSize::toolbar, Type::borderOnly(ColorResource::dangerStrong()),
                                     ShapeType::circle()});
    circle->setSymbol("stop.circle.fill", 18);
    circle->symbolView()->setColor(ColorResource::dangerStrong());
    toolbar->addWidget(circle);
    // The stretch keeps the buttons packed to the left at the page's width.
    toolbar->addStretch();
    column->addLayout(grid);
    column->addLayout(toolbar);

    auto* toggles = new QHBoxLayout;
    // One toggle on and one off. The third colour is white when on and the weakest ink when off.
    for (bool on : {true, false}) {
        auto* toggle = new CustomToggle({ColorResource::brandDefault(), ColorResource::inkWeaker(),
                                         on ? QColor(Qt::white) : ColorResource::inkWeakest()});
        toggle->setChecked(on);
        toggles->addWidget(toggle);
    }
    auto* rays = new SymbolView("rays", ColorResource::inkDefault(), 20);
    rays->setEffect(SymbolView::Effect::variableColor);
    toggles->addWidget(rays);
    auto* gear = new SymbolView("gear", Qt::black, 18);
    gear->setEffect(SymbolView::Effect::rotate);
    toggles->addWidget(gear);
    for (const char* name : {"checkmark.circle.fill", "xmark.circle", "slowmo", "display", "macwindow",
                             "record.circle.fill", "pause.circle.fill", "play.fill", "pause.fill"}) {
        toggles->addWidget(new SymbolView(name, ColorResource::inkStrong(), 20));
    }
    auto* stars = new QLabel;
    // Pixmaps are requested at 24×24 with a scale factor of 2.0.
    stars->setPixmap(ImageResource::stars({24, 24}, 2.0));
    toggles->addWidget(stars);
    auto* ellipsis = new QLabel;
    ellipsis->setPixmap(ImageResource::ellipsis({24, 24}, 2.0));
    toggles->addWidget(ellipsis);
    auto* large = new QLabel;
    // The asset images are looked up by name, at 64 and 22 px.
    large->setPixmap(Assets::image("LargeIcon", {64, 64}, 2.0));
    toggles->addWidget(large);
    auto* tray = new QLabel;
    tray->setPixmap(Assets::image("MenuBarIcon", {22, 22}, 2.0));
    toggles->addWidget(tray);
    toggles->addStretch();
    column->addLayout(toggles);

    auto* pulses = new QHBoxLayout;
    pulses->addWidget(new PulseView(ColorResource::dangerStrong()));
    pulses->addWidget(new PulseView(ColorResource::brandDefault()));
    pulses->addStretch();
    column->addLayout(pulses);
    // Width 0 sizes the page from its size hint. The 400 ms settle gives timers and queued work
    // longer than the default before the grab.
    context.save(page, "styles-gallery", 0, 400);
}

PreviewRegistration registration("styles", stylesGallery);

} // namespace

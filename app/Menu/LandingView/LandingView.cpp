/*
 * Builds the landing screen shown before sign-in and keeps it in step with its view model. The
 * constructor stacks a title, a heading and a divider above either a waiting row or the login and
 * signup buttons, with a notice line below. It then subscribes to three model values. Polling
 * switches between the waiting row and the buttons. The notice key feeds the notice line. A new
 * profile opens the permissions window when needed, then navigation's home screen. Destruction
 * drops the subscriptions before calling the model's leave.
 */
#include "Menu/LandingView/LandingView.h"

#include "Menu/MenuBarItemNavigation.h"
#include "Shared/WindowLookup.h"
#include "Styles/Assets.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"
#include "Styles/ScreenParts.h"
#include "Styles/SymbolView.h"

#include "platform/Bundle/Bundle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Looks the key up in the main bundle's localized strings.
QString text(const char* key) { return QString::fromStdString(platform::Bundle::main().localizedString(key)); }

QLabel* makeLabel(const QString& content, const QFont& font, const QColor& color) {
    auto* label = new QLabel(content);
    label->setFont(font);
    // HexArgb writes the colour as #AARRGGBB, so a translucent colour keeps its alpha in the style
    // sheet.
    label->setStyleSheet(QString("color: %1").arg(color.name(QColor::HexArgb)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

LandingView::LandingView(const ScreenEnvironment& environment, QWidget* parent, double containerPadding,
                         double dividerWidth)
    : LandingView(environment, LandingViewModel::make(), parent, containerPadding, dividerWidth) {}

LandingView::LandingView(const ScreenEnvironment& environment, std::shared_ptr<LandingViewModel> viewModel,
                         QWidget* parent, double containerPadding, double dividerWidth)
    : QWidget(parent), environment_(environment), viewModel_(std::move(viewModel)) {
    setFixedHeight(height);
    auto* column = new QVBoxLayout(this);
    // The cast truncates, so a padding of 12.7 gives 12-pixel side margins. There is no top or
    // bottom margin; the stretches added first and last centre the content vertically.
    int padding = static_cast<int>(containerPadding);
    column->setContentsMargins(padding, 0, padding, 0);
    column->setSpacing(7);
    column->addStretch(1);

    auto* title = makeLabel(text("quorvane"), Font::brand(30, QFont::DemiBold), ColorResource::typo());
    title->setObjectName("title");
    column->addWidget(title);
    auto* heading = makeLabel(text("landing.heading.2"), Font::content(14.5), ColorResource::inkDefault());
    heading->setObjectName("heading");
    heading->setWordWrap(true);
    column->addWidget(heading);

    column->addSpacing(20);
    auto* divider = new QWidget;
    divider->setObjectName("divider");
    // One pixel tall and dividerWidth truncated to whole pixels wide; the colour is set on the
    // palette's Window role, which autoFillBackground paints.
    divider->setFixedSize(static_cast<int>(dividerWidth), 1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, ColorResource::typo());
    divider->setPalette(dividerPalette);
    column->addWidget(divider, 0, Qt::AlignHCenter);

    // The waiting row.
    waitingRow_ = new QWidget;
    waitingRow_->setObjectName("waitingRow");
    auto* waiting = new QHBoxLayout(waitingRow_);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->addStretch(1);
    waitingSymbol_ = new SymbolView("slowmo", ColorResource::inkDefault(), 18, waitingRow_);
    waiting->addWidget(waitingSymbol_);
    waiting->addWidget(makeLabel(text("auth.loading.text"), Font::content(14.5, QFont::Bold),
                                 ColorResource::inkDefault()));
    waiting->addStretch(1);
    column->addWidget(waitingRow_);

    // The buttons.
    using Style = CustomButtonStyle;
    buttons_ = new QWidget;
    buttons_->setObjectName("buttons");
    auto* stack = new QVBoxLayout(buttons_);
    stack->setContentsMargins(0, 20, 0, 0);
    stack->setSpacing(4);
    loginButton_ = new StyledButton({Style::ButtonSize::large, Style::ButtonStyleType::special(),
                                     ShapeType::rectangle(8)},
                                    text("landing.login.cta"));
    loginButton_->setObjectName("landing.login.cta");
    loginButton_->setLabelFont(Font::content(14, QFont::Medium));
    signupButton_ = new StyledButton({Style::ButtonSize::medium, Style::ButtonStyleType::naked(Qt::transparent),
                                      ShapeType::rectangle(8)},
                                     text("landing.signup.cta"));
    signupButton_->setObjectName("landing.signup.cta");
    signupButton_->setLabelFont(Font::content(13, QFont::DemiBold));
    signupButton_->label()->setStyleSheet(QString("color: %1").arg(ColorResource::brandDefault().name()));
    // Both buttons take the full width at a fixed height, and they get focus by tab but not by
    // click.
    for (auto* button : {loginButton_, signupButton_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::TabFocus);
        stack->addWidget(button);
    }
    column->addWidget(buttons_);
    noticeLine_ = new NoticeLine("landing.notice");
    column->addWidget(noticeLine_);
    column->addStretch(1);

    connect(loginButton_, &QAbstractButton::clicked, this, [this] { start(LandingViewModel::AuthFlows::login); });
    connect(signupButton_, &QAbstractButton::clicked, this, [this] { start(LandingViewModel::AuthFlows::signup); });

    // Seeding lastProfile_ with the current profile means profileChanged acts only on a profile
    // that differs from the one present at construction. A profile already there triggers no
    // navigation from this screen.
    lastProfile_ = viewModel_->userProfile().get();
    subscriptions_.push_back(viewModel_->shouldContinuePolling().subscribe([this](bool waiting) { showWaiting(waiting); }));
    subscriptions_.push_back(viewModel_->userProfile().subscribe(
        [this](const std::optional<ProfileResponse>& profile) { profileChanged(profile); }));
    // The current notice and waiting state are applied directly, so the screen is correct before
    // the model publishes any change.
    noticeLine_->showNotice(viewModel_->notice().get());
    subscriptions_.push_back(viewModel_->notice().subscribe(
        [this](const std::optional<std::string>& key) { noticeLine_->showNotice(key); }));
    showWaiting(viewModel_->shouldContinuePolling().get());
}

LandingView::~LandingView() {
    subscriptions_.clear();
    // Answers that arrive after the screen went away change nothing.
    viewModel_->leave();
}

void LandingView::start(LandingViewModel::AuthFlows flow) {
    // The chosen flow is written to the model before startAuthFlow is called, so the start runs
    // with the pressed button's flow.
    viewModel_->startingAuthFlow = flow;
    viewModel_->startAuthFlow();
}

void LandingView::showWaiting(bool waiting) {
    // Exactly one of the buttons and the waiting row is visible at a time.
    buttons_->setVisible(!waiting);
    waitingRow_->setVisible(waiting);
    // Coming on screen sets the waiting symbol going.
    waitingSymbol_->setEffect(waiting ? SymbolView::Effect::variableColor : SymbolView::Effect::none);
}

void LandingView::profileChanged(const std::optional<ProfileResponse>& profile) {
    // Example: going from no profile to a profile, or from one profile to a different one, counts
    // as a change, while the same profile again does not. A change to no profile is recorded, but
    // nothing happens.
    bool changed = profile.has_value() != lastProfile_.has_value() || (profile && !(*profile == *lastProfile_));
    lastProfile_ = profile;
    if (!changed || !profile) {
        return;
    }
    auto permissions = environment_.permissionManager;
    // The permission window opens if there is no permission manager or if either accessibility or
    // screen capture is not trusted. Navigation to home follows in either case.
    if (!(permissions && permissions->isAccessibilityTrusted().get() && permissions->isCaptureScreenTrusted().get())) {
        environment_.open(WindowIdentifier::permission);
    }
    if (environment_.navigation) {
        environment_.navigation->onHome(profile->name);
    }
}

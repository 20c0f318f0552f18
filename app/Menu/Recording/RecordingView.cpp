/*
 * Builds the recording screen's widgets and keeps them in step with the view model. Observers on
 * the step count, paused and stopping values call refresh, which redraws the counter and the pause
 * button and swaps the controls for the loading row. The buttons call the model's stop, pause and
 * cancel. After a stop's completion, a cancel, or a changed Home or Auth route from the model, the
 * navigation is told the recording ended. Callbacks hold the view through a QPointer and the
 * navigation weakly or by copy, since they can run after the view is gone.
 */
#include "Menu/Recording/RecordingView.h"

#include "Logging/Logger.h"
#include "Shared/ScreenEnvironment.h"
#include "Shared/Settings.h"
#include "Styles/Assets.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"
#include "Styles/PulseView.h"
#include "Styles/ScreenParts.h"
#include "Styles/SymbolView.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Bundle/BundleTranslator.h"
#include "platform/Dispatch/AssertMain.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Reads the key from the main bundle's strings; the English fallback is handed to that lookup.
QString text(const char* key, const char* fallback) {
    return QString::fromStdString(platform::Bundle::main().localizedString(key, fallback));
}

// A wide row button: a fill, a label colour, 46 high, rounded by 8.
StyledButton* rowButton(const QColor& fill, const QColor& labelColor, const std::string& symbol, const QString& title) {
    auto* button = new StyledButton(
        {CustomButtonStyle::ButtonSize::small, CustomButtonStyle::ButtonStyleType::naked(fill), ShapeType::rectangle(8)},
        title);
    button->setSymbol(symbol, 16);
    button->symbolView()->setColor(labelColor);
    button->label()->setStyleSheet(QString("color: %1").arg(labelColor.name()));
    button->setLabelFont(Font::content(14, QFont::DemiBold));
    button->setFixedHeight(46);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// After a stop or a cancel: home with the stored profile's name. Without a
// readable profile the failure is reported and the popover goes to sign-in:
// the recording has ended, and its panel would offer nothing that works.
void returnHomeWith(const std::shared_ptr<MenuBarItemNavigation>& navigation) {
    // A profile read that throws leaves the name empty, and onRecordingEnded then gets nullopt.
    std::optional<std::string> name;
    try {
        name = Settings::shared().authDataProvider().getProfile().name;
    } catch (const std::exception& error) {
        reportError(error);
    }
    // Without navigation nothing is told, though the profile is still read.
    if (navigation) {
        navigation->onRecordingEnded(name);
    }
}

} // namespace

RecordingView::RecordingView(const ScreenEnvironment& environment, std::shared_ptr<RecordingViewModel> viewModel,
                             QWidget* parent)
    : QWidget(parent), navigation_(environment.navigation), viewModel_(std::move(viewModel)) {
    platform::assertMain();
    // Without navigation the model gets no notice or sending hooks, so no home-screen lines are
    // shown.
    if (navigation_) {
        viewModel_->setNotify(
            [weak = std::weak_ptr<MenuBarItemNavigation>(navigation_)](const std::string& key, int count) {
                if (auto navigation = weak.lock()) {
                    navigation->showHomeNotice(key, count);
                }
            });
        viewModel_->setSending(navigation_->demoSendingReporter());
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    // The links stay active in every state, also while the stop runs.
    auto* header = new ScreenHeader(
        {{"house.fill", "a11y.header.dashboard", [model = viewModel_] { model->openDashboard(); }},
         {"questionmark.circle.fill", "a11y.header.documentation", [model = viewModel_] { model->openDocumentation(); }}});
    // Indices follow the order of the two entries above: dashboard first, documentation second.
    dashboardButton_ = header->buttons()[0];
    documentationButton_ = header->buttons()[1];
    column->addWidget(header);
    column->addSpacing(14);

    // With the spacing above, this leaves 28 between the header and the pulse.
    column->addSpacing(14);
    pulse_ = new PulseView(ColorResource::brandDefault());
    column->addWidget(pulse_, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    // The controls.
    controls_ = new QWidget;
    auto* rows = new QVBoxLayout(controls_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    auto* counter = new QHBoxLayout;
    counter->setSpacing(10);
    counter->setContentsMargins(8, 8, 8, 8);
    counter->addStretch();
    stepLabel_ = new QLabel;
    stepLabel_->setAlignment(Qt::AlignCenter);
    stepLabel_->setFont(Font::content(13, QFont::DemiBold));
    stepLabel_->setMinimumSize(34, 34);
    // A radius of 17 on the 34-by-34 minimum makes a short count a circle; longer counts widen it
    // into a pill with the 8 padding.
    stepLabel_->setStyleSheet(QString("color: %1; background: %2; border-radius: 17px; padding: 0 8px;")
                                  .arg(ColorResource::brandDefault().name(), ColorResource::brandWeaker().name()));
    counter->addWidget(stepLabel_);
    // Its words follow the count: "1 step captured", "2 steps captured".
    stepText_ = new QLabel;
    stepText_->setFont(Font::content(13, QFont::Bold));
    stepText_->setStyleSheet(QString("color: %1").arg(ColorResource::inkWeak().name()));
    counter->addWidget(stepText_);
    counter->addStretch();
    rows->addLayout(counter);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    pauseButton_ = rowButton(ColorResource::inkWeaker(), ColorResource::inkDefault(), "pause.fill",
                             text("recording.cta.pause", "Pause"));
    stopButton_ = rowButton(ColorResource::dangerStrong(), Qt::white, "stop.circle.fill",
                            text("recording.cta.stop", "Stop"));
    actions->addWidget(pauseButton_, 1);
    actions->addWidget(stopButton_, 1);
    rows->addLayout(actions);
    // With this as the context object, the connections end when the view is destroyed.
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { togglePause(); });
    connect(stopButton_, &QAbstractButton::clicked, this, [this] { stop(); });

    cancelButton_ = new StyledButton({CustomButtonStyle::ButtonSize::medium,
                                      CustomButtonStyle::ButtonStyleType::naked(Qt::white), ShapeType::rectangle(8)},
                                     text("recording.cta.cancel", "Cancel recording"));
    cancelButton_->setLabelFont(Font::content(14.5, QFont::Bold));
    cancelButton_->label()->setStyleSheet(QString("color: %1").arg(ColorResource::inkDefault().name()));
    cancelButton_->setFixedHeight(48);
    cancelButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rows->addWidget(cancelButton_);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancel(); });
    column->addWidget(controls_);

    // The loading row, in place of the controls while the stop runs.
    loadingRow_ = new QWidget;
    auto* loading = new QVBoxLayout(loadingRow_);
    loading->setContentsMargins(0, 20, 0, 20);
    auto* pill = new LoadingPill("session.stop.loading.text", "Wrapping up your demo…");
    loadingSymbol_ = pill->symbol();
    loading->addWidget(pill);
    column->addWidget(loadingRow_);
    column->addStretch();

    // The QPointer turns null when the widget is deleted, so a model update arriving later does
    // nothing.
    QPointer<RecordingView> self(this);
    auto redraw = [self](const auto&) {
        if (self) {
            self->refresh();
        }
    };
    // The tokens are kept in observers_ for the view's lifetime.
    observers_.push_back(viewModel_->step().subscribe(redraw));
    observers_.push_back(viewModel_->recordingIsPaused().subscribe(redraw));
    observers_.push_back(viewModel_->isLoadingForStop().subscribe(redraw));
    // From the stop on, quitting asks about a demo being sent, not recorded.
    observers_.push_back(viewModel_->isLoadingForStop().subscribe(
        [navigation = std::weak_ptr<MenuBarItemNavigation>(navigation_)](bool stopping) {
            // Only the switch into stopping is forwarded; false is ignored.
            if (auto held = navigation.lock(); held && stopping) {
                held->onRecordingStopping();
            }
        }));
    // Seeded with the route at construction, so forwardRoute acts only on a route that differs
    // from it.
    lastNavigationRoute_ = viewModel_->navigationRoute().get();
    observers_.push_back(viewModel_->navigationRoute().subscribe([self](const std::optional<MenuRoutes>& route) {
        if (self) {
            self->forwardRoute(route);
        }
    }));
    // Draws the current values once, before any change arrives.
    refresh();
}

RecordingView::~RecordingView() = default;

void RecordingView::refresh() {
    const int step = viewModel_->step().get();
    stepLabel_->setText(QString::number(step));
    stepText_->setText(platform::localizedString("recording.step.counter", step));
    const bool paused = viewModel_->recordingIsPaused().get();
    pauseButton_->setSymbol(paused ? "play.fill" : "pause.fill", 16);
    pauseButton_->symbolView()->setColor(ColorResource::inkDefault());
    pauseButton_->setText(paused ? text("recording.cta.resume", "Resume") : text("recording.cta.pause", "Pause"));
    const bool stopping = viewModel_->isLoadingForStop().get();
    // Exactly one of the two is shown: the controls before the stop, the loading row from then on.
    controls_->setVisible(!stopping);
    loadingRow_->setVisible(stopping);
    if (stopping && !loadingSymbol_->isHidden()) {
        // The row coming on screen starts the symbol's effect.
        stopRecordButtonSymbolLoading_ = !stopRecordButtonSymbolLoading_;
    }
}

void RecordingView::stop() {
    // Flipped at the press, before the model is asked to stop.
    stopRecordButtonSymbolLoading_ = !stopRecordButtonSymbolLoading_;
    // The completion copies the navigation pointer rather than capturing this, so it can run after
    // the view has been destroyed.
    auto navigation = navigation_;
    viewModel_->stopRecording([navigation] { returnHomeWith(navigation); });
}

void RecordingView::togglePause() {
    viewModel_->togglePause();
}

void RecordingView::cancel() {
    // The popover goes home right away; the cancel's own work is left to the model.
    viewModel_->cancelRecording();
    returnHome();
}

void RecordingView::returnHome() {
    returnHomeWith(navigation_);
}

void RecordingView::forwardRoute(const std::optional<MenuRoutes>& route) {
    // A change is when one side has a route and the other has none, or both have routes that
    // differ: nullopt then Home is a change, but Home then the same Home is not.
    const bool changed = route.has_value() != lastNavigationRoute_.has_value() ||
                         (route && lastNavigationRoute_ && !(*route == *lastNavigationRoute_));
    lastNavigationRoute_ = route;
    // Only Home and Auth routes end the recording here; any other route is just remembered.
    if (changed && route && navigation_) {
        if (auto home = route->as<MenuRoutes::Home>()) {
            navigation_->onRecordingEnded(home->name);
        } else if (route->is<MenuRoutes::Auth>()) {
            // Auth sends no name, as an unreadable profile does.
            navigation_->onRecordingEnded(std::nullopt);
        }
    }
}

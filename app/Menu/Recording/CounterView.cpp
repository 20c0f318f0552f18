/*
 * Shows the countdown before a recording: a translucent black layer with a numbered circle, a skip
 * button and a line of text, counting down while shown. showEvent starts a once-a-second timer on
 * the main queue whose tick lowers the number. hideEvent and the destructor drop that timer.
 * finish, reached from the last tick or from skip, cancels the timer and calls close_ only once,
 * guarded by closed_.
 */
#include "Menu/Recording/CounterView.h"

#include "Shared/ScreenEnvironment.h"
#include "Styles/Assets.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Looks the key up in the main bundle's strings, falling back to the given English text.
QString text(const char* key, const char* fallback) {
    return QString::fromStdString(platform::Bundle::main().localizedString(key, fallback));
}

// The number in its circle: 56-point bold digits of equal width, 32 points
// of padding, on "BrandWeaker".
class NumberCircle : public QLabel {
public:
    NumberCircle() {
        QFont font = Font::content(56, QFont::Bold);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QString("color: %1").arg(ColorResource::brandDefault().name()));
        const QFontMetrics metrics(font);
        // Sized from the wider of two digits and the line height, plus 32 on each side, and made
        // square so that the background ellipse is a circle.
        const int side = std::max(metrics.horizontalAdvance("00"), metrics.height()) + 2 * 32;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorResource::brandWeaker());
        painter.drawEllipse(rect());
        // This painter is ended before the label paints its text, since a widget takes only one
        // active painter at a time.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

CounterView::CounterView(const ScreenEnvironment&, std::function<void()> close, int number, QWidget* parent)
    : QWidget(parent), close_(std::move(close)), number_(number) {
    platform::assertMain();
    // Lets the 204/255 (80 %) black drawn in paintEvent show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    numberLabel_ = new NumberCircle;
    numberLabel_->setText(QString::number(number_));
    column->addWidget(numberLabel_, 0, Qt::AlignHCenter);

    skipButton_ = new StyledButton({CustomButtonStyle::ButtonSize::small,
                                    CustomButtonStyle::ButtonStyleType::naked(ColorResource::inkWeaker()),
                                    ShapeType::rectangle(8)},
                                   text("counter.skip.cta", "Skip"));
    skipButton_->setLabelFont(Font::content(14.5, QFont::Bold));
    skipButton_->label()->setStyleSheet(QString("color: %1").arg(ColorResource::inkDefault().name()));
    skipButton_->setFixedHeight(48);
    ButtonPointerHoverModifier::apply(skipButton_);
    connect(skipButton_, &QAbstractButton::clicked, this, [this] { skip(); });
    column->addWidget(skipButton_, 0, Qt::AlignHCenter);

    auto* description = new QLabel(text("counter.desc", "Recording has started, go ahead"));
    description->setFont(Font::content(14.5, QFont::Bold));
    description->setStyleSheet("color: white");
    column->addWidget(description, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch();
}

CounterView::~CounterView() {
    // Leaving the screen before the end stops the count without closing.
    timer_.reset();
}

void CounterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 204));
}

void CounterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A hide drops the timer but keeps number_, so showing the widget again resumes from the
    // number left; once closed, nothing restarts.
    if (!closed_ && !timer_) {
        startTimer();
    }
}

void CounterView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding pauses the count; showEvent resumes it.
    timer_.reset();
}

void CounterView::startTimer() {
    platform::assertMain();
    // A count that starts below 1 has nothing to count: it ends at once
    // instead of counting down past 0 for ever.
    if (number_ < 1) {
        // The close comes from a later turn of the main queue, and QPointer makes that turn do
        // nothing if the widget is gone by then.
        QPointer<CounterView> self(this);
        platform::Dispatch::main().async([self] {
            if (self) {
                self->finish();
            }
        });
        return;
    }
    // Replaces any running timer, so a second call never leaves two counts.
    timer_.reset();
    QPointer<CounterView> self(this);
    // Guarded the same way: a tick reaching a deleted widget does nothing.
    timer_ = platform::Dispatch::main().scheduleRepeating(std::chrono::seconds(1), [self] {
        if (self) {
            self->tick();
        }
    });
}

void CounterView::tick() {
    // Starting from 3, it shows 2 after 1 s, 1 after 2 s, and 0 after 3 s, when it closes.
    number_ -= 1;
    numberLabel_->setText(QString::number(number_));
    if (number_ <= 0) {
        finish();
    }
}

void CounterView::skip() {
    finish();
}

void CounterView::finish() {
    if (timer_) {
        // timer_ is emptied before the cancel, so isCounting() is already false.
        auto stopped = std::move(timer_);
        stopped->cancel();
    }
    // Both the last tick and skip reach this point; only the first one calls close_.
    if (closed_) {
        return;
    }
    closed_ = true;
    if (close_) {
        close_();
    }
}

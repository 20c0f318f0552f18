/*
 * Builds one picker cell: a button that stacks a thumbnail over a caption and draws a selection
 * border above the thumbnail, plus the one-line eliding label and the window caption with its
 * application icon. The border is a separate child widget kept on the thumbnail's geometry by an
 * event filter, and setSelected only changes its colour. WindowCaption fetches its icon on the
 * task pool and applies it back on the main queue, and only if the caption still exists by then.
 */
#include "CaptureTypeSelection/CaptureSourceCell.h"

#include "CaptureTypeSelection/AsyncThumbnail.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

// Draws the selection border over the thumbnail; clicks pass through.
class SelectionBorder : public QWidget {
public:
    // Mouse events pass through to the cell underneath, so a click on the border still reaches the
    // button.
    SelectionBorder(int width, QWidget* parent) : QWidget(parent), width_(width) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

protected:
    // Draws nothing while the colour is fully transparent, which is the unselected state that
    // setSelected sets.
    void paintEvent(QPaintEvent*) override {
        if (color_.alpha() == 0) {
            return;
        }
        QPainter painter(this);
        QPen pen(color_, width_);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // Insets by half the pen width so the whole stroke lies inside the widget. For example,
        // width 5 gives an inset of 2.5, so the stroke covers the outer 5 pixels. The miter join
        // keeps the corners square.
        double inset = width_ / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    int width_;
    QColor color_ = Qt::transparent;
};

} // namespace

CaptureSourceCell::CaptureSourceCell(std::string sourceID, AsyncThumbnail* thumbnail, int borderWidth, QWidget* caption,
                                     QWidget* parent)
    : QAbstractButton(parent),
      sourceID_(std::move(sourceID)),
      thumbnail_(thumbnail),
      caption_(caption),
      borderWidth_(borderWidth) {
    // The thumbnail goes above the caption with 8 pixels between them, and both are centred across
    // the cell's width.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    thumbnail_->setMaximumWidth(ThumbnailPhaseView::widestPicture);
    column->addWidget(thumbnail_, 0, Qt::AlignHCenter);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
    // The border is a child of the cell rather than of the thumbnail. raise() keeps it above the
    // thumbnail, and eventFilter gives it the thumbnail's geometry.
    border_ = new SelectionBorder(borderWidth, this);
    border_->raise();
    thumbnail_->installEventFilter(this);
    // Copied once, from the caption's accessible name at this moment.
    setAccessibleName(caption_->accessibleName());
    ButtonPointerHoverModifier::apply(this);
    // Space or Return selects the cell, as a click does.
    ButtonKeyboardModifier::apply(this);
    // The grid's column decides the width; a long caption is shortened to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QColor CaptureSourceCell::selectionColor() {
    return QColor(0x34, 0xC7, 0x59);
}

void CaptureSourceCell::setSelected(bool selected) {
    selected_ = selected;
    // Selection only recolours the border; a transparent colour makes its paintEvent draw nothing.
    static_cast<SelectionBorder*>(border_)->setColor(selected ? selectionColor() : QColor(Qt::transparent));
}

// Left empty on purpose: QAbstractButton::paintEvent is pure virtual, and the cell's look comes
// entirely from its child widgets.
void CaptureSourceCell::paintEvent(QPaintEvent*) {}

bool CaptureSourceCell::eventFilter(QObject* watched, QEvent* event) {
    // Follows every resize and move of the thumbnail, so the border stays over it as the grid lays
    // out or the picture changes size.
    if (watched == thumbnail_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        border_->setGeometry(thumbnail_->geometry());
    }
    return QAbstractButton::eventFilter(watched, event);
}

OneLineLabel::OneLineLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Routed through setFullText so the tooltip, the accessible name and the first elision are all
    // set here.
    setFullText(text);
}

void OneLineLabel::setFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
    // The size hint depends on the full text, so the layout is told to ask for it again.
    updateGeometry();
}

QSize OneLineLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Asks for the full text's width plus the margins, even when the shown text is shortened, so a
    // layout with room gives the whole text.
    return {fontMetrics().horizontalAdvance(fullText_) + margins.left() + margins.right() + 2 * margin() + 4,
            QLabel::sizeHint().height()};
}

QSize OneLineLabel::minimumSizeHint() const {
    // A 10-pixel minimum lets the layout shrink the label to almost nothing; elide then shortens
    // the text to fit.
    return {10, QLabel::minimumSizeHint().height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Re-elides after every resize, because the shortened text depends on the width that was just
    // given.
    elide();
}

void OneLineLabel::elide() {
    // A label with no width yet elides against 10000 pixels, so it keeps its whole text until its
    // first real resize.
    int available = width() > 0 ? width() : 10000;
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, available));
}

WindowCaption::WindowCaption(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Until setIcon succeeds, the icon is a 10-by-10 square filled with the palette's window-text
    // colour.
    icon_ = new QLabel;
    icon_->setFixedSize(10, 10);
    icon_->setStyleSheet("background: palette(window-text)");
    label_ = new OneLineLabel(text);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    // Stretch 1 gives the label all the width the icon does not use; the label elides to whatever
    // that width is.
    row->addWidget(label_, 1, Qt::AlignVCenter);
    setAccessibleName(text);
}

void WindowCaption::setIcon(const platform::WindowIcon& icon) {
    const qreal ratio = devicePixelRatioF();
    // The icon's side in device pixels. At ratio 2 this is 50, which setDevicePixelRatio below
    // turns back into 25 points.
    const int side = static_cast<int>(std::lround(25 * ratio));
    QPixmap pixmap;
    if (icon.image && !icon.image->isNull()) {
        QImage image(icon.image->width(), icon.image->height(), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            // Copies row by row, width × 4 bytes per row, one 32-bit pixel per 4 bytes, so the two
            // images never have to share a row stride.
            std::memcpy(image.scanLine(y), icon.image->row(y), static_cast<std::size_t>(image.width()) * 4);
        }
        pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else if (icon.iconName && !icon.iconName->empty()) {
        QString name = QString::fromStdString(*icon.iconName);
        // A name starting with a slash is loaded as a file path; any other name is looked up in
        // the icon theme.
        QIcon themed = name.startsWith('/') ? QIcon(name) : QIcon::fromTheme(name);
        if (!themed.isNull()) {
            pixmap = themed.pixmap(QSize(25, 25), ratio);
        }
    }
    // With neither a usable picture nor a theme icon, the placeholder square stays and hasIcon
    // stays false.
    if (pixmap.isNull()) {
        return;
    }
    pixmap.setDevicePixelRatio(ratio);
    icon_->setStyleSheet({});
    icon_->setFixedSize(25, 25);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setPixmap(pixmap);
    auto* shadow = new QGraphicsDropShadowEffect(icon_);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 0);
    icon_->setGraphicsEffect(shadow);
    hasIcon_ = true;
}

void WindowCaption::loadIcon(std::uint32_t windowID) {
    // Computed here on the main thread, because devicePixelRatioF reads the widget, which the pool
    // closure must not do.
    const int side = static_cast<int>(std::lround(25 * devicePixelRatioF()));
    // The QPointer becomes null if the caption is destroyed before the icon arrives, and the
    // main-queue closure then does nothing.
    QPointer<WindowCaption> self(this);
    platform::Dispatch::pool().async([self, windowID, side] {
        platform::WindowIcon icon = platform::ScreenCapture::shared().windowIcon(windowID, side);
        platform::Dispatch::main().async([self, icon = std::move(icon)] {
            if (self) {
                self->setIcon(icon);
            }
        });
    });
}

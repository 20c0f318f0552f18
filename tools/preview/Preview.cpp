/*
 * Runs the registered previews and writes each one as a PNG. Static PreviewRegistration objects
 * append name and function pairs to a shared list before main runs. main creates the output
 * folder, which is the first argument or "previews" by default. It runs every preview, or only the
 * one named by the second argument, prints each written path, and exits with 1 when nothing was
 * written.
 */
#include "Preview.h"

#include "support/TestMainCommon.h"

#include <QApplication>
#include <QLayout>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

std::vector<std::pair<std::string, PreviewFunction>>& previewFunctions() {
    // A function-local static, so registrations made from other files' static objects find the
    // list already built, whatever the order of initialisation.
    static std::vector<std::pair<std::string, PreviewFunction>> functions;
    return functions;
}

PreviewRegistration::PreviewRegistration(std::string name, PreviewFunction function) {
    previewFunctions().emplace_back(std::move(name), std::move(function));
}

void PreviewContext::settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The do-while processes events at least once even for 0 ms. Each pass handles events for at
    // most 10 ms.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

void PreviewContext::settleUntil(const std::function<bool()>& ready) {
    while (!ready()) {
        // WaitForMoreEvents blocks until something arrives instead of spinning. There is no
        // timeout, so a condition that never holds keeps this loop running.
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void PreviewContext::save(QWidget& widget, const QString& name, int width, int settleMs) {
    widget.ensurePolished();
    if (auto* layout = widget.layout()) {
        layout->activate();
    }
    QSize size = widget.sizeHint().expandedTo(widget.minimumSize());
    if (width > 0) {
        // With width 400 and a height-for-width of 430, the size becomes 400×430, unless the
        // minimum height is larger.
        int height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : size.height();
        size = QSize(width, std::max(height, widget.minimumHeight()));
    }
    // Resizes only when the widget is hidden or its size differs.
    if (!widget.isVisible() || widget.size() != size) {
        widget.resize(size);
    }
    widget.show();
    settle(settleMs);
    QString path = QDir(folder_).filePath(name + ".png");
    if (widget.grab().save(path)) {
        written_.push_back(path);
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing_support::prepareProcess();
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("previews");
    QDir().mkpath(folder);
    PreviewContext context(folder);
    QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (auto& [name, function] : previewFunctions()) {
        if (!only.isEmpty() && QString::fromStdString(name) != only) {
            continue;
        }
        function(context);
    }
    for (const auto& path : context.written()) {
        std::printf("%s\n", qPrintable(path));
    }
    testing_support::cleanUpProcess();
    return context.written().empty() ? 1 : 0;
}

#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// A preview draws one area's screens in their main states and saves each
// with save(); it registers itself with a static PreviewRegistration.
class PreviewContext {
public:
    explicit PreviewContext(QString folder) : folder_(std::move(folder)) {}
    // Lays the widget out at its size hint (or the given width), lets queued
    // work and animations settle for `settleMs`, and writes <name>.png.
    void save(QWidget& widget, const QString& name, int width = 0, int settleMs = 50);
    const std::vector<QString>& written() const { return written_; }
    // Runs the event loop for a while (queued work, timers, animations).
    static void settle(int ms);
    // Runs the event loop until `ready` holds (work that a loaded machine
    // may finish late, like a list loaded on the pool).
    static void settleUntil(const std::function<bool()>& ready);

private:
    QString folder_;
    std::vector<QString> written_;
};

using PreviewFunction = std::function<void(PreviewContext&)>;

struct PreviewRegistration {
    PreviewRegistration(std::string name, PreviewFunction function);
};

std::vector<std::pair<std::string, PreviewFunction>>& previewFunctions();

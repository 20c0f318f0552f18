// A deliberate race of ours that passes through a Qt call, for the
// ThreadSanitizer build only: a worker hands memory to Qt (which reads it with
// memcpy from inside the library) while the main thread writes that memory
// with no ordering between the two. The sanitizer must report it with
// tools/tsan.supp in force; if the suppressions ever again ignore every call a
// Qt library makes, the report is gone and the test that runs this fails.
//
// qt_call_race_probe gui   QImage::copy (libQt6Gui) against a pixel write
// qt_call_race_probe core  QByteArray's copy of a buffer (libQt6Core) against
//                          a byte write

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Runs readThroughQt on a worker and write here; the thread start and join
// are the only ordering, so the two are unordered against each other.
void race(const std::function<qsizetype()>& readThroughQt, const std::function<void()>& write) {
    qsizetype copied = 0;
    std::thread worker([&] { copied = readThroughQt(); });
    write();
    worker.join();
    std::printf("copied %lld bytes\n", static_cast<long long>(copied));
}

}  // namespace

int main(int argc, char** argv) {
    const char* which = argc > 1 ? argv[1] : "";
    if (std::strcmp(which, "gui") == 0) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(0);
        uchar* pixels = image.bits();
        race([&image] { return image.copy().sizeInBytes(); }, [pixels] { pixels[100] = 1; });
        return 0;
    }
    if (std::strcmp(which, "core") == 0) {
        char buffer[256] = {};
        race([&buffer] { return QByteArray(buffer, sizeof buffer).size(); }, [&buffer] { buffer[100] = 1; });
        return 0;
    }
    std::fprintf(stderr, "usage: qt_call_race_probe gui|core\n");
    return 2;
}

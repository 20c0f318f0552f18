"""How tools/tsan_reports.py sorts ThreadSanitizer reports: ours, only in
libraries, or Qt's hand-offs to its pooled threads."""

import os
import tempfile
import unittest
import unittest.mock

import tsan_reports

ROOT = "/src/quorvane"
DELETE = "    #0 operator delete(void*, unsigned long) ../../src/libsanitizer/tsan/tsan_new_delete.cpp:150 (libtsan.so.2+0x86c3d)"
NEW = "    #0 operator new(unsigned long) ../../src/libsanitizer/tsan/tsan_new_delete.cpp:64 (libtsan.so.2+0x87323)"
MEMCPY = "    #0 memcpy ../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:827 (libtsan.so.2+0x5dda6)"
QT_GUI = "<null> <null> (libQt6Gui.so.6+0x5343ad)"
QT_COPY = "QImage::copy(QRect const&) const <null> (libQt6Gui.so.6+0x141f67)"
MENU_ICON = "MenuIconView::render(MenuIconState const&, int, int, double) ../../app/Menu/MenuIconView.cpp:132 (unit_tests+0x5c6ab4)"
CAPTURE = "Capture::store() /src/quorvane/app/Capture/Capture.cpp:40 (unit_tests+0x1000)"
WORKER = "operator() /src/quorvane/platform/Dispatch/TaskPool.cpp:77 (unit_tests+0x2000)"
START = "    #0 start_thread ./nptl/pthread_create.c:442 (libc.so.6+0x88fd3)"


def frames(*lines):
    return "\n".join(line if line.startswith("    #0") else f"    #{i} {line}" for i, line in enumerate(lines))


def report(first, previous, threads, title="data race"):
    return (f"WARNING: ThreadSanitizer: {title} (pid=1)\n"
            f"  Write of size 8 at 0x7b08 by {first[0]}:\n{frames(*first[1:])}\n\n"
            f"  Previous write of size 8 at 0x7b08 by {previous[0]}:\n{frames(*previous[1:])}\n\n"
            + "".join(f"  Thread {tid}{name} (tid=9, running) created by main thread at:\n"
                      f"{frames('    #0 pthread_create tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x5e686)', creator, MENU_ICON)}\n\n"
                      for tid, name, creator in threads)
            + "SUMMARY: ThreadSanitizer: data race\n")


POOLED = ("T5", " 'Thread (pooled)'", "QThread::start(QThread::Priority) <null> (libQt6Core.so.6+0x2540e3)")
QT_OTHER = ("T7", " 'QDBusConnection'", POOLED[2])
OUR_THREAD = ("T2", "", "std::thread::_M_start_thread(...) <null> (libstdc++.so.6+0xd4578)")


class ClassifyTest(unittest.TestCase):
    def test_reports_sort_by_who_made_the_two_accesses(self):
        cases = [
            ("Qt's pooled thread frees what Qt allocated on our thread, called from our code",
             report(("thread T5", DELETE, QT_GUI), ("main thread", NEW, QT_GUI, MENU_ICON), [POOLED]),
             (tsan_reports.OURS, ("app/Menu/MenuIconView.cpp:132",))),
            ("Qt's pooled thread frees what Qt allocated, no frame of ours on either access",
             report(("thread T5", DELETE, QT_GUI), ("main thread", NEW, QT_GUI), [POOLED]),
             (tsan_reports.QT_POOL, ())),
            ("our own write against Qt's pooled copy",
             report(("thread T5", MEMCPY, QT_GUI), ("main thread", CAPTURE), [POOLED]),
             (tsan_reports.OURS, ("app/Capture/Capture.cpp:40",))),
            ("a Qt call on our worker against our write",
             report(("thread T2", MEMCPY, QT_COPY, WORKER), ("main thread", CAPTURE), [OUR_THREAD]),
             (tsan_reports.OURS, ("platform/Dispatch/TaskPool.cpp:77", "app/Capture/Capture.cpp:40"))),
            ("Qt calls on two threads of ours",
             report(("thread T2", MEMCPY, QT_COPY, WORKER), ("main thread", DELETE, QT_GUI, MENU_ICON), [OUR_THREAD]),
             (tsan_reports.OURS, ("platform/Dispatch/TaskPool.cpp:77", "app/Menu/MenuIconView.cpp:132"))),
            ("a Qt thread other than the pool's against a Qt call of ours",
             report(("thread T7", DELETE, QT_GUI), ("main thread", NEW, QT_GUI, MENU_ICON), [QT_OTHER]),
             (tsan_reports.OURS, ("app/Menu/MenuIconView.cpp:132",))),
            ("two pooled threads; our code only started them",
             report(("thread T5", DELETE, QT_GUI), ("thread T6", NEW, QT_GUI),
                    [POOLED, ("T6", " 'Thread (pooled)'", POOLED[2])]),
             (tsan_reports.QT_POOL, ())),
            ("a Qt thread other than the pool's against Qt on ours, no frame of ours",
             report(("thread T7", DELETE, QT_GUI), ("main thread", NEW, QT_GUI), [QT_OTHER]),
             (tsan_reports.LIBRARY, ())),
        ]
        project = tsan_reports.project_pattern(ROOT)
        for name, block, expected in cases:
            with self.subTest(name):
                self.assertEqual(tsan_reports.classify(project, block), expected)

    def test_a_report_without_two_accesses_is_ours_by_any_stack(self):
        leak = ("WARNING: ThreadSanitizer: thread leak (pid=1)\n"
                "  Thread T2 (tid=9, finished) created by main thread at:\n"
                f"{frames('    #0 pthread_create (libtsan.so.2+0x5e686)', WORKER)}\n\n")
        project = tsan_reports.project_pattern(ROOT)
        self.assertEqual(tsan_reports.classify(project, leak),
                         (tsan_reports.OURS, ("platform/Dispatch/TaskPool.cpp:77",)))


class MainTest(unittest.TestCase):
    def test_fails_only_for_reports_of_ours_and_counts_the_rest(self):
        ours = report(("thread T5", MEMCPY, QT_GUI), ("main thread", CAPTURE), [POOLED])
        hand_off = report(("thread T5", DELETE, QT_GUI), ("main thread", NEW, QT_GUI), [POOLED])
        matched = "ThreadSanitizer: Matched 3 suppressions (pid=1):\n3 race:QRunnable::create\n"
        with tempfile.TemporaryDirectory() as logs:
            for name, blocks in (("tsan.1", [hand_off]), ("tsan.2", [hand_off, ours])):
                with open(os.path.join(logs, name), "w") as log:
                    log.write("".join(f"==================\n{block}==================\n" for block in blocks) + matched)
            with unittest.mock.patch("sys.stdout") as out:
                self.assertEqual(tsan_reports.main(ROOT, logs), 1)
            printed = "".join(call.args[0] for call in out.write.call_args_list)
            self.assertIn("    app/Capture/Capture.cpp:40\n", printed)
            self.assertIn("1 reports with a project frame (1 distinct); 0 only in libraries; "
                          "2 in Qt's hand-offs to its pooled threads; 6 suppressed", printed)
            os.remove(os.path.join(logs, "tsan.2"))
            with unittest.mock.patch("sys.stdout"):
                self.assertEqual(tsan_reports.main(ROOT, logs), 0)


if __name__ == "__main__":
    unittest.main()

#pragma once

// Qt's application headers declare X11's `Display` at global scope, which
// clashes with the app's own `Display` (a capture source). Tests that drive
// widgets and also see the app's capture types include Qt's test and
// application headers through here, with Qt's name renamed (same type).
#define Display QtX11Display
#include <QApplication>
#include <QTest>
#undef Display

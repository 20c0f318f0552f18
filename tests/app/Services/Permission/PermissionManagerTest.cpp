/*
 * Tests PermissionManager, which keeps an accessibility flag and a screen-capture flag taken from
 * a platform permission probe. Each test installs a fake probe as the global probe, alongside a
 * fake dispatcher and a recording error reporter. Creation reads both permissions without asking
 * the user. Refreshes and requests run off the calling thread and write their answers on the main
 * queue. A refused screen-capture probe produces one error report, and work still queued after the
 * manager is destroyed has no effect.
 */
#include "Services/Permission/PermissionManager.h"
#include "support/TestEnvironment.h"

#include "platform/Permissions/FakePermissionProbe.h"

#include <gtest/gtest.h>

namespace {

class PermissionManagerTest : public ::testing::Test {
protected:
    // install returns the probe it replaces, so the destructor can put that one back and later
    // tests do not see this fake.
    PermissionManagerTest() : probe(std::make_shared<platform::FakePermissionProbe>()) {
        previous = platform::PermissionProbe::install(probe);
    }
    ~PermissionManagerTest() override { platform::PermissionProbe::install(previous); }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedRecordingReporter recording;
    std::shared_ptr<platform::FakePermissionProbe> probe;
    std::shared_ptr<platform::PermissionProbe> previous;
};

} // namespace

TEST_F(PermissionManagerTest, CreationReadsBothPermissionsWithoutAsking) {
    probe->accessibility = true;
    probe->screenCapture = false;
    auto manager = PermissionManager::make();
    EXPECT_TRUE(manager->isAccessibilityTrusted().get());
    EXPECT_FALSE(manager->isCaptureScreenTrusted().get());
    EXPECT_EQ(probe->accessibilityRequests, 0);
    EXPECT_EQ(probe->screenCaptureProbes, 0);
    // Reading a flag never asks the system again.
    probe->accessibility = false;
    // flag returns the value cached at creation; changing the fake afterwards is not seen until a
    // refresh or request runs.
    EXPECT_TRUE(manager->flag(Permission::accessibility));
}

TEST_F(PermissionManagerTest, RefreshWritesOnTheMainQueueEvenAnUnchangedValue) {
    auto manager = PermissionManager::make();
    std::vector<bool> writes;
    bool onMain = true;
    // Records every value written and whether each write happened while the main queue was the
    // current one.
    auto token = manager->isAccessibilityTrusted().subscribe([&](bool value) {
        onMain = onMain && dispatch.main().isCurrent();
        writes.push_back(value);
    });
    manager->refreshAccessibility();
    // The second call finds the first check still pending, so only one check runs and one value is
    // written.
    manager->refreshAccessibility();  // skipped: one check is still running
    dispatch.drain();
    // The unchanged false is still delivered to subscribers, so observers hear every refresh
    // result.
    EXPECT_EQ(writes, (std::vector<bool>{false}));
    probe->accessibility = true;  // granted in the desktop's settings meanwhile
    manager->refreshAccessibility();
    dispatch.drain();
    EXPECT_EQ(writes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(onMain);
    // One check at creation plus one for each refresh that actually ran: the skipped call adds
    // none, giving 3.
    EXPECT_EQ(probe->accessibilityChecks, 3);  // creation and two re-checks
    // Refreshing accessibility leaves the screen-capture flag as created.
    EXPECT_FALSE(manager->isCaptureScreenTrusted().get());
}

TEST_F(PermissionManagerTest, RequestAccessibilityStoresTheAnswerOnTheMainQueue) {
    auto manager = PermissionManager::make();
    probe->accessibilityAfterRequest = true;
    manager->requestAccessibility();
    // The request is queued rather than asked at once; the count only rises when the dispatcher
    // runs it.
    EXPECT_EQ(probe->accessibilityRequests, 0);  // nothing asked on the calling thread
    dispatch.drain();
    EXPECT_TRUE(manager->isAccessibilityTrusted().get());
    probe->accessibilityAfterRequest = false;
    manager->requestAccessibility();
    dispatch.drain();
    EXPECT_FALSE(manager->isAccessibilityTrusted().get());
    // Both requests reached the probe, and the second answer overwrote the first, since the stored
    // flag follows the latest answer.
    EXPECT_EQ(probe->accessibilityRequests, 2);
}

TEST_F(PermissionManagerTest, ScreenCaptureProbeSetsTheFlagOnTheMainQueue) {
    auto manager = PermissionManager::make();
    manager->requestScreenCapture();
    EXPECT_FALSE(manager->isCaptureScreenTrusted().get());
    // Running only the main queue is enough for the probe result to land in the flag here.
    dispatch.main().runUntilIdle();
    EXPECT_TRUE(manager->isCaptureScreenTrusted().get());
    EXPECT_TRUE(recording.reporter().reports().empty());

    // A refused probe clears the flag and produces exactly one report, tagged with the manager's
    // source file.
    probe->screenCaptureProbeSucceeds = false;
    manager->requestScreenCapture();
    dispatch.main().runUntilIdle();
    EXPECT_FALSE(manager->isCaptureScreenTrusted().get());
    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].extras["file"], "Services/Permission/PermissionManager");
    EXPECT_EQ(reports[0].error.description, "screen capture refused");
}

TEST_F(PermissionManagerTest, UpdatesForAGoneManagerDoNothing) {
    auto manager = PermissionManager::make();
    manager->refreshAccessibility();
    manager->requestScreenCapture();
    // Destroying the manager while a refresh and a probe are still queued; draining afterwards
    // must neither crash nor write anywhere.
    manager.reset();
    dispatch.drain();  // no crash, nothing to write to
    SUCCEED();
}

TEST(PermissionTest, RawValuesAndKeys) {
    EXPECT_EQ(permissionFromRawValue("screenCapture"), Permission::screenCapture);
    EXPECT_EQ(permissionFromRawValue("accessibility"), Permission::accessibility);
    // Matching is exact: a different case, an empty string, or a trailing space all give no
    // permission.
    for (const char* other : {"ScreenCapture", "", "accessibility "}) {
        EXPECT_EQ(permissionFromRawValue(other), std::nullopt) << other;
    }
    EXPECT_EQ(titleKey(Permission::accessibility), "accessibility.title");
    EXPECT_EQ(subtitleKey(Permission::screenCapture), "screenCapture.subtitle");
    // allPermissions lists accessibility first.
    EXPECT_EQ(allPermissions()[0], Permission::accessibility);
}

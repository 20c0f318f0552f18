#include "platform/Workspace/FakeWorkspace.h"

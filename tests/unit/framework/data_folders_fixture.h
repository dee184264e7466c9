// The application handle whose data folders the data_roots tests of each platform read.
#pragma once

#include <gtest/gtest.h>

#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"

namespace quorbel::test {

class DataFolders : public ::testing::Test {
 protected:
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
};

}  // namespace quorbel::test

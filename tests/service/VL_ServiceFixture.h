#pragma once
// A fresh program folder and the shared state at its defaults for each test of the remote link;
// afterwards the upload threads are stopped and the client's state forgotten.

#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "service/VL_CorvaneServer.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

namespace vl::test {

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_base_path(dir_.path());
        reset_corvane_client_state();
    }

    void TearDown() override {
        G_StopAllThreads.set(true);
        EXPECT_TRUE(join_corvane_upload_threads(5.0)) << "upload threads did not end on the stop flag";
        set_corvane_hooks({});
        reset_corvane_client_state();
        reset_globals_to_defaults();
        set_base_path({});
    }

    TempDir dir_;
};

}  // namespace vl::test

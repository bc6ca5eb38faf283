// A gtest fixture whose tests each run with their own platform root and object namespace.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing/temp_root.h"

namespace qtest {

class IsolatedTest : public ::testing::Test {
protected:
    void SetUp() override { isolation_ = std::make_unique<ScopedIsolation>(); }
    void TearDown() override { isolation_.reset(); }
    const std::string& root() const { return isolation_->root(); }
    const std::string& objectNamespace() const { return isolation_->objectNamespace(); }

private:
    std::unique_ptr<ScopedIsolation> isolation_;
};

}  // namespace qtest
